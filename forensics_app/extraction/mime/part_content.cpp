/*
 * Streams one GMime leaf part's content back out with its transfer encoding undone. The
 * constructor takes a reference of its own only when the part has content, and the shared_ptr
 * gives it back through unref, so copies share that one reference. read wraps the part's content
 * stream in a filter stream, adds a basic decoder only for base64, quoted-printable and uuencode,
 * and hands each piece read to the callback. read_all reserves the encoded length and collects
 * those same pieces.
 */
#include "extraction/mime/part_content.h"

#include <gmime/gmime.h>

#include <stdexcept>

namespace {

// The shared_ptr deleter: drops the one reference that the constructor took.
void unref(GMimePart* part) {
    g_object_unref(part);
}

// Owns one reference to a stream.
struct StreamRef {
    GMimeStream* ptr;
    explicit StreamRef(GMimeStream* stream) : ptr(stream) {}
    // Runs when read returns and also when it throws, including when `take` throws, so the filter
    // stream is given back either way.
    ~StreamRef() { g_object_unref(ptr); }
    StreamRef(const StreamRef&) = delete;
    StreamRef& operator=(const StreamRef&) = delete;
};

}  // namespace

PartContent::PartContent(GMimePart* part) {
    if (part != nullptr && g_mime_part_get_content(part) != nullptr) {
        // The caller keeps its own reference; this object adds one, and the deleter releases only
        // that one.
        g_object_ref(part);
        part_ = std::shared_ptr<GMimePart>(part, unref);
    }
}

void PartContent::read(const std::function<void(std::string_view)>& take) const {
    if (!part_) {
        return;
    }
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part_.get());
    GMimeStream* source = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    // Rewinding first makes every read start at the beginning of the content, so read_all after an
    // earlier read still gets everything; -1 means the stream could not be rewound.
    if (source == nullptr || g_mime_stream_reset(source) == -1) {
        throw std::runtime_error("the part's content cannot be read");
    }
    // The same decoding as writing the part's content out: the transfer encodings that GMime
    // decodes, anything else as it stands.
    StreamRef decoded(g_mime_stream_filter_new(source));
    switch (g_mime_data_wrapper_get_encoding(wrapper)) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        // Every other encoding (7bit, 8bit, binary, none) adds no filter, so its bytes pass
        // through unchanged.
        case GMIME_CONTENT_ENCODING_UUENCODE: {
            GMimeFilter* filter =
                g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(wrapper), FALSE);
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.ptr), filter);
            g_object_unref(filter);
            break;
        }
        default:
            break;
    }
    // Stack buffer of 65536 bytes; it sets the 64 KiB upper bound on each piece.
    char piece[1 << 16];
    while (!g_mime_stream_eos(decoded.ptr)) {
        const ssize_t got = g_mime_stream_read(decoded.ptr, piece, sizeof piece);
        if (got < 0) {
            throw std::runtime_error("the part's content cannot be read");
        }
        // A zero-byte read is skipped, so `take` never receives an empty piece.
        if (got > 0) {
            take(std::string_view(piece, static_cast<size_t>(got)));
        }
    }
}

std::string PartContent::read_all() const {
    std::string all;
    // Decoding never makes the content larger than it is encoded, so one allocation holds it.
    if (part_) {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(part_.get());
        GMimeStream* source = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
        // The length is only a reserve hint; an unknown length (-1) or zero reserves nothing.
        const gint64 encoded = source ? g_mime_stream_length(source) : -1;
        if (encoded > 0) {
            all.reserve(static_cast<size_t>(encoded));
        }
    }
    read([&all](std::string_view piece) { all.append(piece); });
    return all;
}
