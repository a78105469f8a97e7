// PowerPoint 97-2003 attachments (.ppt): the text records of the "PowerPoint Document" stream.
//
// Like legacy Word files, the format is read here rather than through a library (Debian has
// none that fits). The stream is a tree of records, each with an 8-byte header (version and
// instance, type, length); containers hold further records. Slide and notes text lies in
// TextCharsAtom (UTF-16) and TextBytesAtom (8-bit) records, wherever in the tree they are.

#include <cstdint>
#include <string_view>
#include <vector>

#include "extraction/attachments/ole_stream.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

constexpr uint16_t kTextCharsAtom = 0x0FA0;
constexpr uint16_t kTextBytesAtom = 0x0FA8;
constexpr uint16_t kMainMaster = 0x03F8;  // master slides: placeholder texts only
constexpr uint16_t kCryptSession = 0x2F14;
constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxDepth = 64;

uint32_t u32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

uint16_t u16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// A text record's characters, with PowerPoint's paragraph and line breaks as "\n".
void append_record_text(std::string& out, std::string_view body, bool wide) {
    const size_t width = wide ? 2 : 1;
    for (size_t at = 0; at + width <= body.size(); at += width) {
        char32_t c = wide ? u16(body, at) : static_cast<unsigned char>(body[at]);
        if (wide && c >= 0xD800 && c <= 0xDBFF && at + 3 < body.size()) {
            const char32_t low = u16(body, at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
            }
            continue;
        }
        if (c == '\r' || c == 0x0B) {
            out += '\n';
        } else if (c == '\t' || (c >= 0x20 && (c < 0xD800 || c > 0xDFFF))) {
            append_utf8(out, c);
        }
    }
    out += '\n';
}

}  // namespace

std::string read_ppt_text(const std::string& path) {
    // The Current User stream says whether the document is encrypted.
    try {
        const std::string user = read_ole_stream(path, {"Current User"});
        if (user.size() >= 16 && u32(user, 12) == kEncryptedToken) {
            throw EncryptedDocument("the PowerPoint presentation " + path +
                                    " is password-protected");
        }
    } catch (const EncryptedDocument&) {
        throw;
    } catch (const ReadError&) {
        // Without it the document stream is still read.
    }
    const std::string stream = read_ole_stream(path, {"PowerPoint Document"});
    std::string text;
    // The ends of the containers being read, innermost last.
    std::vector<size_t> ends{stream.size()};
    size_t at = 0;
    while (!ends.empty()) {
        if (at >= ends.back()) {
            at = ends.back();
            ends.pop_back();
            continue;
        }
        if (ends.back() - at < kHeaderSize) {
            if (ends.size() == 1) {
                break;  // padding after the last record
            }
            throw ReadError("the presentation stream of " + path + " is cut off at byte " +
                            std::to_string(at));
        }
        const uint16_t version = u16(stream, at) & 0x0F;
        const uint16_t type = u16(stream, at + 2);
        const uint32_t length = u32(stream, at + 4);
        const size_t body = at + kHeaderSize;
        if (length > ends.back() - body) {
            throw ReadError("a record of the presentation stream of " + path +
                            " is longer than its container, at byte " + std::to_string(at));
        }
        if (type == kCryptSession) {
            throw EncryptedDocument("the PowerPoint presentation " + path +
                                    " is password-protected");
        }
        if (version == 0x0F && type != kMainMaster && ends.size() < kMaxDepth) {
            ends.push_back(body + length);
            at = body;
            continue;
        }
        if (type == kTextCharsAtom || type == kTextBytesAtom) {
            std::string record;
            append_record_text(record, std::string_view(stream).substr(body, length),
                               type == kTextCharsAtom);
            // "*" alone stands for a slide number field.
            if (record != "*\n") {
                text += record;
            }
        }
        at = body + length;
    }
    return text;
}

}  // namespace attachment_readers
