// Word 97-2003 attachments (.doc): the text of the piece table.
//
// The project reads this format itself. Debian offers no library that fits: libwv is GPL and
// drives its caller through callbacks, and antiword and catdoc are programs, not libraries.
// Reaching the text takes little: the file information block (FIB) at the start of the
// WordDocument stream says where the piece table lies in the table stream, and the piece table
// says where each run of characters lies in the WordDocument stream, as 8-bit Windows-1252 text
// or as UTF-16. The OLE2 container is read by the same stream reader as legacy workbooks.

#include <cstdint>
#include <string_view>
#include <vector>

#include "extraction/attachments/ole_stream.h"
#include "extraction/attachments/readers.h"
#include "extraction/text/code_page.h"

namespace attachment_readers {

namespace {

constexpr uint16_t kWordIdent = 0xA5EC;
constexpr uint16_t kEncryptedFlag = 0x0100;
constexpr uint16_t kTableStreamFlag = 0x0200;
constexpr uint16_t kComplexFlag = 0x0004;
// The first FIB version of Word 97; Word 6 and Word 95 wrote lower ones.
constexpr uint16_t kWord97Fib = 0x00C1;
// Positions in the FIB of Word 97 and later.
constexpr size_t kFibBaseSize = 32;
constexpr size_t kCcpTextIndex = 3;  // in fibRgLw
constexpr size_t kClxIndex = 33;     // fcClx/lcbClx pair in fibRgFcLcb
// Positions in the FIB of Word 6 and Word 95.
constexpr size_t kWord6FcMin = 0x18;
constexpr size_t kWord6FcMac = 0x1C;
constexpr size_t kWord6FcClx = 0x160;

uint16_t u16(std::string_view bytes, size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) {
        throw ReadError("the document is cut off inside its file information block or piece table");
    }
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

uint32_t u32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(u16(bytes, at)) |
           (static_cast<uint32_t>(u16(bytes, at + 2)) << 16);
}

// One run of characters: where it lies in the WordDocument stream and how it is stored.
struct Piece {
    uint32_t characters = 0;
    size_t offset = 0;
    bool eight_bit = false;
};

// The pieces of the piece table (the Pcdt of the CLX at `clx`, `length` bytes of `table`), in
// character order.
std::vector<Piece> read_piece_table(std::string_view table, size_t clx, size_t length,
                                    bool always_eight_bit) {
    if (clx > table.size() || length > table.size() - clx) {
        throw ReadError("the piece table lies beyond the end of its stream");
    }
    const std::string_view area = table.substr(clx, length);
    size_t at = 0;
    // Formatting (Prc) entries come first; the piece table (Pcdt) follows them.
    while (at < area.size() && area[at] == 0x01) {
        at += 3 + u16(area, at + 1);
    }
    if (at >= area.size() || area[at] != 0x02) {
        throw ReadError("the document has no piece table where its header says");
    }
    const uint32_t size = u32(area, at + 1);
    at += 5;
    if (size > area.size() - at || size < 16 || (size - 4) % 12 != 0) {
        throw ReadError("the piece table is damaged");
    }
    const size_t count = (size - 4) / 12;
    std::vector<Piece> pieces;
    pieces.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t first = u32(area, at + 4 * i);
        const uint32_t last = u32(area, at + 4 * (i + 1));
        if (last < first) {
            throw ReadError("the piece table is damaged: its character positions go backwards");
        }
        const uint32_t fc = u32(area, at + 4 * (count + 1) + 8 * i + 2);
        Piece piece;
        piece.characters = last - first;
        piece.eight_bit = always_eight_bit || (fc & 0x40000000U) != 0;
        const uint32_t position = fc & 0x3FFFFFFFU;
        piece.offset = always_eight_bit || !piece.eight_bit ? position : position / 2;
        pieces.push_back(piece);
    }
    return pieces;
}

// The characters of the pieces as UTF-8, control characters still in.
std::string piece_characters(std::string_view word, const std::vector<Piece>& pieces) {
    text::CodePageDecoder windows_1252;
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const size_t width = piece.eight_bit ? 1 : 2;
        const uint64_t bytes = static_cast<uint64_t>(piece.characters) * width;
        if (piece.offset > word.size() || bytes > word.size() - piece.offset) {
            throw ReadError("piece " + std::to_string(i + 1) +
                            " of the text lies beyond the end of the WordDocument stream");
        }
        const std::string_view run = word.substr(piece.offset, static_cast<size_t>(bytes));
        if (piece.eight_bit) {
            out += windows_1252.decode(run, 1252);
            continue;
        }
        for (size_t at = 0; at + 1 < run.size(); at += 2) {
            const char32_t unit = u16(run, at);
            if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < run.size()) {
                const char32_t low = u16(run, at + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    at += 2;
                }
                continue;
            }
            if (unit < 0xD800 || unit > 0xDFFF) {
                append_utf8(out, unit);
            }
        }
    }
    return out;
}

// Word's control characters made into text: paragraph, line, page and column breaks end a
// line, cell marks become tabs (the mark that ends a row ends the line), field codes are left
// out and field results kept, and anchors of pictures, footnotes and comments disappear.
std::string readable_text(std::string_view characters) {
    constexpr size_t kMaxFieldDepth = 64;
    std::string out;
    out.reserve(characters.size());
    // Per open field: whether its code (before the separator) is being read.
    std::vector<bool> in_code;
    const auto hidden = [&] {
        for (const bool code : in_code) {
            if (code) {
                return true;
            }
        }
        return false;
    };
    bool hiding = false;
    for (size_t i = 0; i < characters.size(); ++i) {
        const char c = characters[i];
        if (c == 0x13) {  // field begin
            if (in_code.size() < kMaxFieldDepth) {
                in_code.push_back(true);
            }
            hiding = true;
            continue;
        }
        if (c == 0x14 || c == 0x15) {  // field separator, field end
            if (!in_code.empty()) {
                if (c == 0x14) {
                    in_code.back() = false;
                } else {
                    in_code.pop_back();
                }
            }
            hiding = hidden();
            continue;
        }
        if (hiding) {
            continue;
        }
        switch (c) {
            case '\r':
            case 0x0B:  // line break
            case 0x0C:  // page or section break
            case 0x0E:  // column break
                out += '\n';
                break;
            case 0x07:  // end of a cell; a second one right after ends the row
                out += (i > 0 && characters[i - 1] == 0x07 && !out.empty() && out.back() == '\t')
                           ? '\n'
                           : '\t';
                break;
            case '\t':
                out += '\t';
                break;
            case 0x1E:  // non-breaking hyphen
                out += '-';
                break;
            default:
                // Other control characters anchor pictures, footnotes, comments and drawings, or
                // mark an optional hyphen (0x1F).
                if (static_cast<unsigned char>(c) >= 0x20) {
                    out += c;
                }
                break;
        }
    }
    return out;
}

}  // namespace

std::string read_doc_text(const std::string& path) {
    const std::string word = read_ole_stream(path, {"WordDocument"});
    if (word.size() < kFibBaseSize || u16(word, 0) != kWordIdent) {
        throw ReadError(path +
                        " is not a Word document: its WordDocument stream does not begin "
                        "with a Word file information block");
    }
    const uint16_t version = u16(word, 2);
    const uint16_t flags = u16(word, 0x0A);
    if ((flags & kEncryptedFlag) != 0) {
        throw EncryptedDocument("the Word document " + path + " is password-protected");
    }
    std::vector<Piece> pieces;
    if (version < kWord97Fib) {
        // Word 6 and Word 95: one table in the WordDocument stream, 8-bit text only; a document
        // that was never fast-saved holds its text in one run from fcMin to fcMac.
        if ((flags & kComplexFlag) != 0) {
            pieces =
                read_piece_table(word, u32(word, kWord6FcClx), u32(word, kWord6FcClx + 4), true);
        } else {
            const uint32_t first = u32(word, kWord6FcMin);
            const uint32_t last = u32(word, kWord6FcMac);
            if (last < first) {
                throw ReadError("the text range of " + path + " is damaged");
            }
            pieces.push_back({last - first, first, true});
        }
    } else {
        size_t at = kFibBaseSize;
        at += 2 + 2 * static_cast<size_t>(u16(word, at));  // csw, fibRgW
        const uint16_t long_count = u16(word, at);         // cslw, fibRgLw
        at += 2;
        if (long_count <= kCcpTextIndex) {
            throw ReadError("the file information block of " + path + " is too short");
        }
        at += 4 * static_cast<size_t>(long_count);
        const uint16_t pair_count = u16(word, at);  // cbRgFcLcb, fibRgFcLcb
        at += 2;
        if (pair_count <= kClxIndex) {
            throw ReadError("the file information block of " + path + " is too short");
        }
        const uint32_t clx = u32(word, at + 8 * kClxIndex);
        const uint32_t clx_size = u32(word, at + 8 * kClxIndex + 4);
        const std::string table =
            read_ole_stream(path, {(flags & kTableStreamFlag) != 0 ? "1Table" : "0Table"});
        pieces = read_piece_table(table, clx, clx_size, false);
    }
    return readable_text(piece_characters(word, pieces));
}

}  // namespace attachment_readers
