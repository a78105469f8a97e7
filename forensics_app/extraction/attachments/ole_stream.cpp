// OLE2 compound documents (the container of legacy Office files) through libgsf.

#include "extraction/attachments/ole_stream.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

// GObjectPtr owns one GObject reference and drops it with g_object_unref.
struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

}  // namespace

// GLib is set up once per process; call_once makes concurrent first calls wait for it. Only the
// libgsf:msole log domain is silenced.
void ensure_gsf() {
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        gsf_init();
        // libgsf reports damaged containers as GLib warnings and critical messages on stderr;
        // the failure itself comes back as an error.
        g_log_set_handler(
            "libgsf:msole",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

// Takes ownership of `error`, frees it and returns its message. A null error, or one without a
// message, gives "unknown error".
std::string take_gerror(GError* error) {
    std::string message =
        error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return message;
}

// Returns the bytes of the first stream of `names`, in the order given, that the container holds.
std::string read_ole_stream(const std::string& path,
                            std::initializer_list<std::string_view> names) {
    ensure_gsf();

    GError* error = nullptr;
    GObjectPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    if (!input) {
        throw ReadError("cannot open " + path + ": " + take_gerror(error));
    }
    // `container` is declared after `input`, so it is released first.
    GObjectPtr<GsfInfile> container(gsf_infile_msole_new(input.get(), &error));
    if (!container) {
        throw ReadError(path + " is not an OLE2 compound document: " + take_gerror(error));
    }
    GObjectPtr<GsfInput> stream;
    for (const auto name : names) {
        stream.reset(gsf_infile_child_by_name(container.get(), std::string(name).c_str()));
        if (stream) {
            break;
        }
    }
    if (!stream) {
        // Example: names "A" and "B", both absent, give "has no A or B stream".
        std::string wanted;
        for (const auto name : names) {
            wanted += (wanted.empty() ? "" : " or ") + std::string(name);
        }
        throw ReadError(path + " has no " + wanted + " stream");
    }
    const gsf_off_t size = gsf_input_size(stream.get());
    std::string bytes;
    gsf_off_t done = 0;
    while (done < size) {
        // The stream is read in pieces of at most 64 KiB. Example: 150000 bytes are read as 65536,
        // 65536 and 18928.
        const size_t chunk = static_cast<size_t>(std::min<gsf_off_t>(size - done, 1 << 16));
        // With no buffer passed, libgsf returns its own buffer, which is valid only until the next
        // read. That is why the bytes are appended right away.
        const guint8* data = gsf_input_read(stream.get(), chunk, nullptr);
        if (data == nullptr) {
            // The message gives the offset at which reading stopped.
            throw ReadError("cannot read the stream of " + path + " at byte " +
                            std::to_string(done));
        }
        bytes.append(reinterpret_cast<const char*>(data), chunk);
        done += static_cast<gsf_off_t>(chunk);
    }
    return bytes;
}

}  // namespace attachment_readers
