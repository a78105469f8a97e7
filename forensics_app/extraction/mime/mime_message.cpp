#include "extraction/mime/mime_message.h"

#include <gmime/gmime.h>

#include <fcntl.h>

#include <cstring>
#include <mutex>

#include "common/file_io.h"
#include "common/unicode_text.h"
#include "extraction/mime/message_headers.h"
#include "extraction/text/html_text.h"

namespace {

void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <typename T>
struct Ref {
    T* ptr = nullptr;
    explicit Ref(T* p) : ptr(p) {}
    ~Ref() {
        if (ptr)
            g_object_unref(ptr);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

// The part's decoded content, built piece by piece so it is held once; none when the part has
// no content or cannot be read.
std::optional<std::string> decoded_content(GMimePart* part) {
    const PartContent content(part);
    if (!content) {
        return std::nullopt;
    }
    try {
        return content.read_all();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Converts text from the part's declared character set; anything unusable becomes UTF-8 with
// invalid sequences dropped. Valid UTF-8 is handed back as it came, without a copy.
std::string to_utf8(GMimeObject* object, std::string bytes) {
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    if (charset && *charset && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
        g_ascii_strcasecmp(charset, "us-ascii") != 0) {
        const char* canonical = g_mime_charset_iconv_name(charset);
        gsize written = 0;
        GError* error = nullptr;
        gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                     canonical ? canonical : charset, nullptr, &written, &error);
        if (converted) {
            std::string out(converted, written);
            g_free(converted);
            return unicode_text::drop_invalid_utf8(out);
        }
        if (error)
            g_error_free(error);
    }
    if (unicode_text::is_valid_utf8(bytes)) {
        return bytes;
    }
    return unicode_text::drop_invalid_utf8(bytes);
}

std::optional<std::string> file_name_of(GMimeObject* object) {
    const char* name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name) {
        name = g_mime_object_get_content_type_parameter(object, "name");
    }
    if (!name) {
        return std::nullopt;
    }
    return std::string(name);
}

// The body text of one message as its parts are met: its own text/plain and text/html parts and
// the body texts of the messages attached to it, in depth-first order.
struct BodyPieces {
    enum class Kind { plain, html, attached };
    std::vector<std::pair<Kind, std::string>> pieces;
    bool has_plain = false;

    // Every text/plain piece and attached message's text; the text of the text/html pieces only
    // when the message has no text/plain part. Each HTML part's text ends at a line end: the end
    // of a document is the end of a block.
    // The largest piece becomes the text in place and the others are put around it, so a large
    // text part is never copied.
    std::string join() && {
        std::vector<std::string> shown;
        shown.reserve(pieces.size());
        for (auto& [kind, piece] : pieces) {
            if (kind != Kind::html) {
                shown.push_back(std::move(piece));
            } else if (!has_plain) {
                std::string text = text::html_to_text(piece);
                std::string().swap(piece);
                if (!text.empty() && text.back() != '\n') {
                    text += '\n';
                }
                shown.push_back(std::move(text));
            }
        }
        if (shown.empty()) {
            return {};
        }
        size_t largest = 0;
        size_t total = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            total += shown[i].size();
            if (shown[i].size() > shown[largest].size()) {
                largest = i;
            }
        }
        std::string before;
        std::string after;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i != largest) {
                (i < largest ? before : after) += shown[i];
                std::string().swap(shown[i]);
            }
        }
        std::string text = std::move(shown[largest]);
        text.reserve(total);
        text.insert(0, before);
        text += after;
        return text;
    }
};

void walk(GMimeObject* object, MimeContent& out, BodyPieces& body, int depth) {
    if (!object || depth > 64) {
        return;
    }
    if (auto name = file_name_of(object)) {
        MessageAttachment attachment{*name, PartContent()};
        if (GMIME_IS_PART(object)) {
            attachment.content = PartContent(GMIME_PART(object));
        }
        out.attachments.push_back(std::move(attachment));
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            walk(g_mime_multipart_get_part(multipart, i), out, body, depth + 1);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        // An attached message has a body text of its own, judged by its own parts.
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) {
            BodyPieces inner_body;
            walk(g_mime_message_get_mime_part(inner), out, inner_body, depth + 1);
            body.pieces.emplace_back(BodyPieces::Kind::attached, std::move(inner_body).join());
        }
    } else if (GMIME_IS_PART(object)) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        const bool plain = type && g_mime_content_type_is_type(type, "text", "plain");
        const bool html = type && g_mime_content_type_is_type(type, "text", "html");
        if (plain) {
            body.has_plain = true;
        }
        if (plain || html) {
            if (auto content = decoded_content(GMIME_PART(object))) {
                body.pieces.emplace_back(plain ? BodyPieces::Kind::plain : BodyPieces::Kind::html,
                                         to_utf8(object, std::move(*content)));
            }
        }
    }
}

// The message in `stream`; `whole_message` gives its bytes for the rare text that has no message
// structure at all.
template <typename WholeMessage>
MimeContent parse_stream(GMimeStream* stream, WholeMessage whole_message) {
    MimeContent out;
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.ptr, nullptr));
    GMimeObject* root = parsed.ptr ? g_mime_message_get_mime_part(parsed.ptr) : nullptr;
    if (!root) {
        // No message structure at all: the text after any header block is the body.
        const std::string message = whole_message();
        const auto headers = MessageHeaders::parse(message);
        const size_t start = headers.body_offset().value_or(0);
        out.body_text = unicode_text::drop_invalid_utf8(
            std::string_view(message).substr(std::min(start, message.size())));
        return out;
    }
    if (GMIME_IS_PART(root)) {
        // A single-part message: its whole content, whatever its type.
        if (auto name = file_name_of(root)) {
            out.attachments.push_back({*name, PartContent(GMIME_PART(root))});
        }
        if (auto content = decoded_content(GMIME_PART(root))) {
            out.body_text = to_utf8(root, std::move(*content));
        }
        return out;
    }
    BodyPieces body;
    walk(root, out, body, 0);
    out.body_text = std::move(body).join();
    return out;
}

}  // namespace

MimeContent parse_mime_content(std::string_view message) {
    ensure_gmime();
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    return parse_stream(stream.ptr, [message] { return std::string(message); });
}

MimeContent parse_mime_file(const std::filesystem::path& path) {
    ensure_gmime();
#ifdef O_BINARY
    const int flags = O_RDONLY | O_BINARY;
#else
    const int flags = O_RDONLY;
#endif
    GError* error = nullptr;
    Ref<GMimeStream> stream(g_mime_stream_fs_open(path.string().c_str(), flags, 0, &error));
    if (stream.ptr == nullptr) {
        const int code = error ? error->code : 0;
        if (error)
            g_error_free(error);
        throw file_io::FileError(file_io::FileError::Action::open, path,
                                 code > 0 ? std::strerror(code) : "cannot open", code);
    }
    return parse_stream(stream.ptr, [&path] { return file_io::read_whole_file(path); });
}

std::string decode_header_text(std::string_view raw) {
    ensure_gmime();
    const std::string utf8 = header_bytes_to_utf8(raw);
    char* decoded = g_mime_utils_header_decode_text(nullptr, utf8.c_str());
    if (!decoded) {
        return utf8;
    }
    std::string out = unicode_text::drop_invalid_utf8(decoded);
    g_free(decoded);
    return out;
}
