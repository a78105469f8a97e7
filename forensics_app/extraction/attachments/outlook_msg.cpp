// Outlook items saved as files (.msg): an OLE2 compound document whose streams hold the item's
// properties, one stream per property ("__substg1.0_" + property id + type), with a storage per
// attachment ("__attach_version1.0_#0000000N") and, for an attached item, a storage of the same
// layout inside the attachment's.

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "extraction/attachments/container_walk.h"
#include "extraction/attachments/ole_stream.h"
#include "extraction/attachments/readers.h"

namespace containers {

namespace {

struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Property streams that are read whole (subject, bodies, names) are at most this long.
constexpr gsf_off_t kMaxPropertyBytes = gsf_off_t{64} << 20;

// Streams and storages of a compound document are both GsfInfile objects; only a storage lists
// children.
bool is_storage(GsfInput* input) {
    return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
}

GObjectPtr<GsfInput> child(GsfInfile* storage, const std::string& name) {
    return GObjectPtr<GsfInput>(gsf_infile_child_by_name(storage, name.c_str()));
}

// Hands a stream's bytes to `take` in blocks.
void read_stream(GsfInput* stream, const ByteSink& take) {
    const gsf_off_t size = gsf_input_size(stream);
    gsf_off_t done = 0;
    while (done < size) {
        const size_t block = static_cast<size_t>(std::min<gsf_off_t>(size - done, 1 << 16));
        const guint8* data = gsf_input_read(stream, block, nullptr);
        if (data == nullptr) {
            throw attachment_readers::ReadError("cannot read a stream of the item at byte " +
                                                std::to_string(done));
        }
        take(std::string_view(reinterpret_cast<const char*>(data), block));
        done += static_cast<gsf_off_t>(block);
    }
}

// The whole stream `name` of `storage`; nothing when there is no such stream.
std::optional<std::string> stream_bytes(GsfInfile* storage, const std::string& name) {
    const GObjectPtr<GsfInput> stream = child(storage, name);
    if (!stream || is_storage(stream.get())) {
        return std::nullopt;
    }
    if (gsf_input_size(stream.get()) > kMaxPropertyBytes) {
        throw attachment_readers::ReadError("the property " + name + " is too large");
    }
    std::string bytes;
    read_stream(stream.get(), [&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

// A string property (id as four hex digits) in its Unicode or 8-bit form.
std::optional<std::string> string_property(GsfInfile* storage, std::string_view id) {
    const std::string stem = "__substg1.0_" + std::string(id);
    if (auto unicode = stream_bytes(storage, stem + "001F")) {
        return utf16le_to_utf8(*unicode);
    }
    if (auto eight_bit = stream_bytes(storage, stem + "001E")) {
        return eight_bit_to_utf8(*eight_bit);
    }
    return std::nullopt;
}

// The body: plain text, else the HTML body, else the compressed RTF body. Outlook often keeps a
// plain body of blank lines beside the RTF one that holds the text.
std::string body_text(GsfInfile* storage) {
    if (auto plain = string_property(storage, "1000"); plain && has_words(*plain)) {
        return *plain;
    }
    if (auto html = stream_bytes(storage, "__substg1.0_10130102")) {
        return html_body_text(*html);
    }
    if (auto html = string_property(storage, "1013")) {
        return html_body_text(*html);
    }
    if (auto rtf = stream_bytes(storage, "__substg1.0_10090102")) {
        return compressed_rtf_text(*rtf);
    }
    return {};
}

void walk_item(GsfInfile* storage, ItemSink& sink);

void walk_attachment(GsfInfile* attachment, std::size_t number, ItemSink& sink) {
    std::string name = string_property(attachment, "3707").value_or("");  // long file name
    if (name.empty()) {
        name = string_property(attachment, "3704").value_or("");  // 8.3 file name
    }
    if (name.empty()) {
        name = string_property(attachment, "3001").value_or("");  // display name
    }
    if (name.empty()) {
        name = "attachment " + std::to_string(number + 1);
    }
    const GObjectPtr<GsfInput> data = child(attachment, "__substg1.0_37010102");
    if (data && !is_storage(data.get())) {
        sink.file(name, [&data](const ByteSink& take) { read_stream(data.get(), take); });
        return;
    }
    const GObjectPtr<GsfInput> object = child(attachment, "__substg1.0_3701000D");
    if (object && is_storage(object.get())) {
        GsfInfile* inner = GSF_INFILE(object.get());
        sink.nested(name, [inner](ItemSink& inner_sink) { walk_item(inner, inner_sink); });
        return;
    }
    sink.unsearched(name, NotSearched::unsupported_type,
                    "attachment without data (a link or an OLE object)");
}

void walk_item(GsfInfile* storage, ItemSink& sink) {
    if (auto subject = string_property(storage, "0037")) {
        sink.text("Subject", std::move(*subject));
    }
    sink.text("Email Body", body_text(storage));
    // Attachment storages in the order of their numbers.
    std::vector<std::string> names;
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(storage, i);
        if (name != nullptr && std::string_view(name).starts_with("__attach_version1.0_#")) {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (sink.full()) {
            sink.items_left();
            return;
        }
        const GObjectPtr<GsfInput> attachment = child(storage, names[i]);
        if (attachment && is_storage(attachment.get())) {
            walk_attachment(GSF_INFILE(attachment.get()), i, sink);
        }
    }
}

}  // namespace

void walk_outlook_msg(const std::string& path, ItemSink& sink) {
    attachment_readers::ensure_gsf();
    GError* error = nullptr;
    const GObjectPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    if (!input) {
        throw attachment_readers::ReadError("cannot open " + path + ": " +
                                            attachment_readers::take_gerror(error));
    }
    const GObjectPtr<GsfInfile> document(gsf_infile_msole_new(input.get(), &error));
    if (!document) {
        throw attachment_readers::ReadError("not an OLE2 compound document: " +
                                            attachment_readers::take_gerror(error));
    }
    walk_item(document.get(), sink);
}

}  // namespace containers
