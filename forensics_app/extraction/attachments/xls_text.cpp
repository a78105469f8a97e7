// Legacy Excel workbooks (.xls): the BIFF5/BIFF7 and BIFF8 record streams of Excel 5.0 to 2003.
// Formula cells carry the result that Excel last computed; it is shown like any other value.

#include <unicode/ucnv.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "extraction/attachments/cell_format.h"
#include "extraction/attachments/ole_stream.h"
#include "extraction/attachments/readers.h"
#include "extraction/attachments/sheet_render.h"

namespace attachment_readers {

namespace {

// Record type codes as they appear in the first two bytes of each record header. The switches
// below handle only these types and pass over every other record.
enum RecordType : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// One record with the CONTINUE records that follow it.
struct Record {
    // The type of the first record; a CONTINUE record is never stored as a part of a CONTINUE
    // record.
    uint16_t type = 0;
    // The first record's body, then the body of each CONTINUE record that follows it. These are
    // views into the stream, so the stream's bytes must outlive the Record.
    std::vector<std::string_view> parts;
};

// Walks records laid out as a 4-byte header (little-endian type, then body length) followed by the
// body. It keeps a view, so the bytes it was given must stay alive while it is used.
class RecordStream {
  public:
    // `offset` is where reading starts: 0 for the workbook globals, or a sheet's BOF position
    // taken from its BOUNDSHEET entry.
    RecordStream(std::string_view bytes, size_t offset) : bytes_(bytes), offset_(offset) {}

    // Reads the next record; false at the end of the stream. A record cut off by the end of the
    // stream is an error.
    bool next(Record& record) {
        // Fewer than 4 remaining bytes cannot hold a header, so trailing bytes end the stream
        // quietly instead of raising an error.
        if (offset_ + 4 > bytes_.size()) {
            return false;
        }
        record.type = header(offset_, 0);
        record.parts.clear();
        record.parts.push_back(body());
        // Gathers consecutive CONTINUE records. For example, NUMBER, CONTINUE, CONTINUE gives one
        // Record with three parts. A CONTINUE with nothing before it is returned as its own
        // one-part record.
        while (offset_ + 4 <= bytes_.size() && header(offset_, 0) == kContinue &&
               record.type != kContinue) {
            record.parts.push_back(body());
        }
        return true;
    }

  private:
    // Field 0 is the type and field 1 the body length, each a little-endian 16-bit value. The
    // caller must already know that `at + 4` bytes exist.
    uint16_t header(size_t at, size_t field) const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at + field * 2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    // Returns the body of the record whose header is at offset_ and moves offset_ past it. For
    // example, a header at 100 with length 14 gives bytes 104 to 117 and leaves offset_ at 118.
    std::string_view body() {
        const size_t length = header(offset_, 1);
        if (offset_ + 4 + length > bytes_.size()) {
            throw ReadError("the workbook stream ends inside a record at byte " +
                            std::to_string(offset_));
        }
        const std::string_view out = bytes_.substr(offset_ + 4, length);
        offset_ += 4 + length;
        return out;
    }

    std::string_view bytes_;
    size_t offset_;
};

// Turns 8-bit text of a BIFF5 workbook into UTF-8 by the workbook's code page.
class CodePage {
  public:
    // The object owns an ICU converter that the destructor closes, so copies are forbidden; a copy
    // would close the same converter twice.
    CodePage() = default;
    ~CodePage() { close(); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // Maps a CODEPAGE record's number to an ICU converter name and replaces any earlier converter.
    // Unlisted numbers become "cp" plus the number, so 1251 becomes "cp1251". If ICU cannot open
    // the name, no converter is kept and decode falls back to byte-per-code-point.
    void set(uint16_t code_page) {
        close();
        std::string name;
        switch (code_page) {
            case 367:
            case 20127:
                name = "US-ASCII";
                break;
            case 1200:
                // Leaves converter_ null, so decode maps each byte to the code point of the same
                // value.
                return;  // BIFF8 text is Unicode; 8-bit pieces of it are Latin-1
            case 10000:
            case 32768:
                name = "macintosh";
                break;
            case 32769:
                name = "windows-1252";
                break;
            default:
                name = "cp" + std::to_string(code_page);
        }
        UErrorCode status = U_ZERO_ERROR;
        converter_ = ucnv_open(name.c_str(), &status);
        // After a failed open, converter_ is null again, so decode takes its byte-per-code-point
        // path rather than using a half-opened converter.
        if (U_FAILURE(status)) {
            converter_ = nullptr;
        }
    }

    // Without a converter, each byte becomes the code point of the same value. With one, ICU first
    // produces UTF-16, and that is re-encoded as UTF-8 here.
    std::string decode(std::string_view bytes) const {
        std::string out;
        if (converter_ == nullptr) {
            for (const char c : bytes) {
                append_utf8(out, static_cast<unsigned char>(c));
            }
            return out;
        }
        // The buffer holds two UTF-16 units per input byte plus two, so a single-byte code page
        // that maps one byte to a surrogate pair still fits.
        std::u16string wide(bytes.size() * 2 + 2, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucnv_toUChars(converter_, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &status);
        // If ICU reports an error, the raw bytes go to drop_invalid_utf8 instead of the partial
        // conversion.
        if (U_FAILURE(status)) {
            return drop_invalid_utf8(bytes);
        }
        for (int32_t i = 0; i < length; ++i) {
            char32_t unit = wide[static_cast<size_t>(i)];
            // A high surrogate takes the next unit as its low half and the two become one code
            // point. For example, 0xD83D then 0xDE00 gives 0x1F600, and the loop then skips the
            // consumed low half.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
                const char32_t low = wide[static_cast<size_t>(i + 1)];
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
            append_utf8(out, unit);
        }
        return out;
    }

  private:
    void close() {
        if (converter_ != nullptr) {
            ucnv_close(converter_);
            converter_ = nullptr;
        }
    }
    UConverter* converter_ = nullptr;
};

// Reads the fields of one record, across its CONTINUE parts.
class Cursor {
  public:
    // Keeps only a reference to the record's parts. The Record must outlive the Cursor and must
    // not be refilled by RecordStream::next while the Cursor is in use.
    explicit Cursor(const Record& record) : parts_(record.parts) {}

    // settle first steps over any exhausted parts, so a field may begin at the start of a CONTINUE
    // part. Reading past the last part throws ReadError.
    uint8_t u8() {
        settle();
        return static_cast<uint8_t>(parts_[part_][at_++]);
    }
    // Built from single-byte reads, so a 16- or 32-bit field split across a CONTINUE boundary
    // still reads correctly, low byte first.
    uint16_t u16() {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    // Eight little-endian bytes are reinterpreted as the bit pattern of an IEEE double.
    double f64() {
        uint64_t bits = u32();
        bits |= static_cast<uint64_t>(u32()) << 32;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Advances across parts in whole-part steps. Zero does nothing, and running out of parts
    // before `count` bytes are skipped throws ReadError.
    void skip(uint64_t count) {
        while (count > 0) {
            settle();
            const size_t step = std::min<uint64_t>(count, parts_[part_].size() - at_);
            at_ += step;
            count -= step;
        }
    }
    // Unlike settle, this never throws. It moves past empty or used-up parts and reports true only
    // when no byte remains in any part.
    bool at_end() {
        while (part_ < parts_.size() && at_ == parts_[part_].size()) {
            ++part_;
            at_ = 0;
        }
        return part_ >= parts_.size();
    }

    // `count` characters of a BIFF8 string whose first option byte said `wide`. A string that
    // goes on in the next CONTINUE part starts that part with a fresh option byte.
    std::string unicode_chars(size_t count, bool wide) {
        std::string out;
        while (count > 0) {
            // A string that crosses into the next CONTINUE part gets a new option byte there, and
            // its bit 0 decides whether the rest of the characters are 16-bit.
            if (at_ == parts_[part_].size()) {
                next_part();
                wide = (u8() & 0x01) != 0;
            }
            const size_t unit = wide ? 2 : 1;
            // Counts only whole characters left in this part. For example, count 5 wide with 6
            // bytes left takes 3 here and reads the other 2 after the next option byte. A part
            // ending in half a 16-bit unit leaves 0 available and throws.
            const size_t available = (parts_[part_].size() - at_) / unit;
            if (available == 0) {
                throw ReadError("a string is cut off inside a record");
            }
            const size_t take = std::min(count, available);
            const auto* p = reinterpret_cast<const unsigned char*>(parts_[part_].data() + at_);
            for (size_t i = 0; i < take; ++i) {
                char32_t unit_value = wide ? static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8))
                                           : static_cast<char32_t>(p[i]);
                // Surrogates are paired only within the current part's chunk. A high surrogate at
                // the chunk's end is not joined with a low half in the next part.
                if (wide && unit_value >= 0xD800 && unit_value <= 0xDBFF && i + 1 < take) {
                    const auto low = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit_value = 0x10000 + ((unit_value - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    }
                }
                // Any surrogate left unpaired is dropped, because it cannot be encoded as UTF-8.
                if (unit_value < 0xD800 || unit_value > 0xDFFF) {
                    append_utf8(out, unit_value);
                }
            }
            at_ += take * unit;
            count -= take;
        }
        return out;
    }

    // Copies raw bytes across parts. It is used for BIFF5 8-bit text, which is decoded by the code
    // page only afterwards.
    std::string bytes(size_t count) {
        std::string out;
        while (count > 0) {
            settle();
            const size_t take = std::min(count, parts_[part_].size() - at_);
            out.append(parts_[part_].substr(at_, take));
            at_ += take;
            count -= take;
        }
        return out;
    }

  private:
    // Loops because CONTINUE parts may be empty. Each step goes through next_part, which throws at
    // the last part.
    void settle() {
        while (at_ == parts_[part_].size()) {
            next_part();
        }
    }
    void next_part() {
        if (part_ + 1 >= parts_.size()) {
            throw ReadError("a record is shorter than its contents");
        }
        ++part_;
        at_ = 0;
    }

    // A reference to Record::parts; see the constructor for the lifetime it needs.
    const std::vector<std::string_view>& parts_;
    size_t part_ = 0;
    size_t at_ = 0;
};

// Maps the BIFF error byte to the text Excel shows. Any other value becomes "#ERR" plus its
// decimal value, so 0x2B gives "#ERR43".
std::string error_text(uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#ERR" + std::to_string(code);
    }
}

// An RK number packs a value in 32 bits. If bit 1 is set, the upper 30 bits are a signed integer,
// taken by arithmetic shift. Otherwise they are the top 30 bits of a double whose low 32 bits are
// zero. Bit 0 divides by 100: 0x0E gives 3 and 0x0F gives 0.03.
double rk_value(uint32_t rk) {
    double value = 0;
    if ((rk & 0x02) != 0) {
        value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) != 0 ? value / 100 : value;
}

// One BOUNDSHEET entry. `offset` is the absolute position of the sheet's BOF record in the
// workbook stream.
struct SheetEntry {
    std::string name;
    uint32_t offset = 0;
    uint8_t kind = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 VB module
};

// Owns the workbook stream bytes, so every RecordStream, Record and Cursor built over stream_
// stays valid for the object's lifetime. The globals must be read before any sheet, because cells
// depend on them.
class BiffWorkbook {
  public:
    BiffWorkbook(std::string stream, std::string path)
        : stream_(std::move(stream)), path_(std::move(path)) {}

    // The globals come first because cell text needs the code page, date mode, formats, XF list
    // and shared strings. Sheets follow in BOUNDSHEET order. Charts and VB modules get a Sheet
    // with no cells, so their heading is still rendered.
    std::string read() {
        read_globals();
        std::vector<Sheet> sheets;
        for (const auto& entry : entries_) {
            Sheet sheet;
            sheet.name = entry.name;
            if (entry.kind == 0 || entry.kind == 1) {
                sheet.cells = read_sheet(entry);
            }
            sheets.push_back(std::move(sheet));
        }
        return render_workbook(std::move(sheets));
    }

  private:
    // read_globals accepts only 0x0500 and 0x0600, so this is true exactly for BIFF8.
    bool biff8() const { return version_ >= 0x0600; }

    // A string with a 16-bit (or, for `short_length`, 8-bit) character count.
    std::string string(Cursor& cursor, bool short_length) {
        // The character count comes first in both versions. Only its width differs, and the caller
        // chooses it through `short_length`.
        const size_t count = short_length ? cursor.u8() : cursor.u16();
        // BIFF5 strings are plain 8-bit bytes with no option byte, decoded by the workbook's code
        // page.
        if (!biff8()) {
            return code_page_.decode(cursor.bytes(count));
        }
        // Option bit 0x01 means 16-bit characters. Bit 0x08 means a run count follows, and bit
        // 0x04 means an extension size follows, read in that order.
        const uint8_t options = cursor.u8();
        uint16_t runs = 0;
        uint32_t extension = 0;
        if ((options & 0x08) != 0) {
            runs = cursor.u16();
        }
        if ((options & 0x04) != 0) {
            extension = cursor.u32();
        }
        std::string out = cursor.unicode_chars(count, (options & 0x01) != 0);
        // The formatting runs (4 bytes each) and the extension block come after the characters.
        // They are skipped so the cursor lands on the next field: 2 runs and a 10-byte extension
        // skip 18 bytes.
        cursor.skip(static_cast<uint64_t>(runs) * 4 + extension);
        return out;
    }

    // Reads the globals substream from the start of the stream up to its first EOF, or to the end
    // of the stream if it has no EOF.
    void read_globals() {
        RecordStream records(stream_, 0);
        Record record;
        // The BOF body must hold at least 4 bytes, and it starts with the version read below.
        if (!records.next(record) || record.type != kBof || record.parts[0].size() < 4) {
            throw ReadError(path_ + " does not start with a BIFF workbook header");
        }
        {
            Cursor cursor(record);
            // The block ends the Cursor's life before `record` is refilled by the next call to
            // next.
            version_ = cursor.u16();
        }
        if (version_ != 0x0500 && version_ != 0x0600) {
            throw ReadError(path_ + " uses an unsupported BIFF version (" +
                            std::to_string(version_) + ")");
        }
        while (records.next(record) && record.type != kEof) {
            Cursor cursor(record);
            switch (record.type) {
                case kFilePass:
                    // FILEPASS means the following records are encrypted, so reading stops with
                    // EncryptedDocument.
                    throw EncryptedDocument(path_ + " is encrypted");
                case kCodePage:
                    code_page_.set(cursor.u16());
                    break;
                case kDateMode:
                    date1904_ = cursor.u16() != 0;
                    break;
                case kFormat: {
                    const uint16_t id = cursor.u16();
                    // The format string has an 8-bit count in BIFF5 and a 16-bit count in BIFF8. A
                    // later FORMAT with the same id replaces the earlier one.
                    formats_[id] = date_format_of_code(string(cursor, !biff8()));
                    break;
                }
                case kXf: {
                    cursor.u16();  // font
                    // XF records are kept in file order, so an XF index from a cell record indexes
                    // xf_formats_ directly. Only the number format id is kept.
                    xf_formats_.push_back(cursor.u16());
                    break;
                }
                case kSst:
                    // The SST usually spans CONTINUE records; the Cursor and unicode_chars follow
                    // it across them.
                    read_shared_strings(cursor);
                    break;
                case kBoundSheet: {
                    SheetEntry entry;
                    entry.offset = cursor.u32();
                    cursor.u8();  // visibility: hidden sheets are read as well
                    entry.kind = cursor.u8();
                    // Sheet names have an 8-bit character count in both BIFF versions.
                    entry.name = string(cursor, true);
                    entries_.push_back(std::move(entry));
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Reads until the declared unique count is reached or the record runs out, whichever comes
    // first. A second SST replaces the first list.
    void read_shared_strings(Cursor& cursor) {
        cursor.u32();  // total references
        const uint32_t unique = cursor.u32();
        shared_strings_.clear();
        for (uint32_t i = 0; i < unique && !cursor.at_end(); ++i) {
            shared_strings_.push_back(string(cursor, false));
        }
    }

    // Follows an XF index to a format id, then to a custom FORMAT if one has that id, and
    // otherwise to builtin_date_format. An XF index beyond the list gives a default DateFormat.
    DateFormat format_of(uint16_t xf) const {
        if (xf >= xf_formats_.size()) {
            return {};
        }
        const uint16_t id = xf_formats_[xf];
        const auto custom = formats_.find(id);
        return custom != formats_.end() ? custom->second : builtin_date_format(id);
    }

    std::string number_text(double value, uint16_t xf) const {
        return format_cell_number(value, format_of(xf), date1904_);
    }

    std::vector<SheetCell> read_sheet(const SheetEntry& entry) {
        // A BOUNDSHEET offset past the end of the stream cannot start a record, so it is reported
        // instead of being read.
        if (entry.offset >= stream_.size()) {
            throw ReadError(path_ + ": the sheet \"" + entry.name + "\" lies outside the workbook");
        }
        std::vector<SheetCell> cells;
        RecordStream records(stream_, entry.offset);
        Record record;
        if (!records.next(record) || record.type != kBof) {
            throw ReadError(path_ + ": the sheet \"" + entry.name + "\" has no header");
        }
        // Embedded charts bring their own BOF ... EOF inside a sheet; only the sheet's own
        // records (depth 1) hold its cells.
        int depth = 1;
        // A formula whose text result follows in a STRING record.
        bool pending_string = false;
        uint16_t pending_row = 0;
        uint16_t pending_column = 0;
        const auto add = [&cells](uint16_t row, uint16_t column, std::string text) {
            cells.push_back({row, column, std::move(text)});
        };
        // Runs until the sheet's own EOF brings depth back to 0. A stream that ends first throws,
        // because the sheet is then unterminated.
        while (depth > 0) {
            if (!records.next(record)) {
                throw ReadError(path_ + ": the sheet \"" + entry.name + "\" has no end");
            }
            if (record.type == kBof) {
                ++depth;
                continue;
            }
            if (record.type == kEof) {
                --depth;
                continue;
            }
            // Records inside a nested BOF ... EOF (an embedded chart) are skipped.
            if (depth != 1) {
                continue;
            }
            Cursor cursor(record);
            switch (record.type) {
                case kNumber: {
                    // The fields are row, column and XF index, then an 8-byte double.
                    const uint16_t row = cursor.u16(), column = cursor.u16(), xf = cursor.u16();
                    add(row, column, number_text(cursor.f64(), xf));
                    break;
                }
                case kRk: {
                    const uint16_t row = cursor.u16(), column = cursor.u16(), xf = cursor.u16();
                    add(row, column, number_text(rk_value(cursor.u32()), xf));
                    break;
                }
                case kMulRk: {
                    const uint16_t row = cursor.u16();
                    uint16_t column = cursor.u16();
                    // MULRK holds row and first column, then a 6-byte pair (XF, RK) per cell, then
                    // the last column. The count comes from the first part's size alone. A 24-byte
                    // body gives (24 - 6) / 6 = 3 cells in consecutive columns.
                    const size_t size = record.parts[0].size();
                    const size_t count = size >= 6 ? (size - 6) / 6 : 0;
                    for (size_t i = 0; i < count; ++i, ++column) {
                        const uint16_t xf = cursor.u16();
                        add(row, column, number_text(rk_value(cursor.u32()), xf));
                    }
                    break;
                }
                case kLabelSst: {
                    const uint16_t row = cursor.u16(), column = cursor.u16();
                    // The XF index is skipped; shared strings are shown as stored.
                    cursor.u16();
                    const uint32_t index = cursor.u32();
                    // An index past the shared string list throws instead of being dropped.
                    if (index >= shared_strings_.size()) {
                        throw ReadError(path_ + ": shared string " + std::to_string(index) +
                                        " does not exist");
                    }
                    add(row, column, shared_strings_[index]);
                    break;
                }
                case kLabel:
                case kRString: {
                    const uint16_t row = cursor.u16(), column = cursor.u16();
                    // The XF index is skipped. For RSTRING, only the string is read; the bytes
                    // after it in the record are left unread.
                    cursor.u16();
                    add(row, column, string(cursor, false));
                    break;
                }
                case kBoolErr: {
                    const uint16_t row = cursor.u16(), column = cursor.u16();
                    cursor.u16();
                    // The value byte comes before the flag. A nonzero flag means the value is an
                    // error code, not a boolean.
                    const uint8_t value = cursor.u8();
                    const bool is_error = cursor.u8() != 0;
                    add(row, column,
                        is_error ? error_text(value) : (value != 0 ? "TRUE" : "FALSE"));
                    break;
                }
                case kFormula: {
                    const uint16_t row = cursor.u16(), column = cursor.u16(), xf = cursor.u16();
                    // The 8-byte result is a double unless bytes 6 and 7 are both 0xFF. In that
                    // case byte 0 picks the kind: 0 means text in the following STRING record, 1 a
                    // boolean in byte 2, and 2 an error code in byte 2. Any other kind adds no
                    // cell.
                    uint8_t result[8];
                    for (auto& byte : result) {
                        byte = cursor.u8();
                    }
                    // Cleared on every formula, so a STRING record after a non-text formula is not
                    // attached to an older text formula's cell.
                    pending_string = false;
                    if (result[6] != 0xFF || result[7] != 0xFF) {
                        double value = 0;
                        std::memcpy(&value, result, sizeof value);
                        add(row, column, number_text(value, xf));
                    } else if (result[0] == 0) {
                        pending_string = true;
                        pending_row = row;
                        pending_column = column;
                    } else if (result[0] == 1) {
                        add(row, column, result[2] != 0 ? "TRUE" : "FALSE");
                    } else if (result[0] == 2) {
                        add(row, column, error_text(result[2]));
                    }
                    break;
                }
                case kString:
                    // A STRING record is used only when the previous formula announced a text
                    // result. It carries a 16-bit count in both versions.
                    if (pending_string) {
                        add(pending_row, pending_column, string(cursor, false));
                        pending_string = false;
                    }
                    break;
                default:
                    break;
            }
        }
        return cells;
    }

    // Owns the bytes that all record views in this object point into.
    std::string stream_;
    std::string path_;
    uint16_t version_ = 0;
    bool date1904_ = false;
    // Set by CODEPAGE. Until then, decode maps each byte to the code point of the same value.
    CodePage code_page_;
    // Custom FORMAT records by format id; format_of falls back to builtin_date_format for ids not
    // found here.
    std::unordered_map<uint16_t, DateFormat> formats_;
    // Format id for each XF index, in XF record order.
    std::vector<uint16_t> xf_formats_;
    std::vector<std::string> shared_strings_;
    std::vector<SheetEntry> entries_;
};

}  // namespace

// The candidate stream names are passed to read_ole_stream, and the stream it returns is moved
// into the workbook, which then owns it.
std::string read_xls_text(const std::string& path) {
    BiffWorkbook workbook(read_ole_stream(path, {"Workbook", "Book", "WORKBOOK", "BOOK"}), path);
    return workbook.read();
}

}  // namespace attachment_readers
