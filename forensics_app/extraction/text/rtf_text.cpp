/*
 * Turns RTF into UTF-8 text in one forward pass of RtfReader over the input. Braces push and pop a
 * GroupState. Control words and symbols either change that state or emit characters. Plain bytes
 * are gathered and decoded in the code page of the current font. Font table entries go into fonts_
 * as the \fonttbl group is read, so a font's code page is known only for text read after its
 * entry. After \fromhtml, the collected output is HTML source, which html_to_text turns into text
 * once the pass ends.
 */
#include "extraction/text/rtf_text.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "common/unicode_text.h"
#include "extraction/text/code_page.h"
#include "extraction/text/html_text.h"

namespace text {

namespace {

// The Windows code page of a font character set (\fcharsetN); ANSI, default and symbol fonts
// follow the document's code page.
int code_page_of_charset(int charset, int document_code_page) {
    // A font entry that never got \fcharset keeps charset -1, which falls to the default case here
    // and so uses the document's code page.
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 254:
            return 437;
        case 255:
            return 850;
        default:
            return document_code_page;
    }
}

// Groups whose content is not document text.
bool is_skipped_destination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "colortbl",  "stylesheet",   "info",       "pict",
        "objdata",   "objclass",     "themedata",  "colorschememapping",
        "datastore", "latentstyles", "listtable",  "listoverridetable",
        "revtbl",    "rsidtbl",      "xmlnstbl",   "filetbl",
        "fldinst",   "pgdsctbl",     "generator",  "mmathPr",
        "bkmkstart", "bkmkend",      "nonshppict", "private",
        "fldtype",   "userprops",    "mhtmltag"};
    // The check is an exact, case-sensitive match, so "mmathPr" must be written as it appears in
    // the RTF.
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Control words that stand for one character.
char32_t special_character(std::string_view word) {
    struct Special {
        std::string_view word;
        char32_t character;
    };
    static constexpr Special kSpecials[] = {
        {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
        {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"zwbo", 0x200B}};
    // A linear scan is used, and 0 means no match. This is why none of the table's characters may
    // be 0.
    for (const Special& special : kSpecials) {
        if (special.word == word) {
            return special.character;
        }
    }
    return 0;
}

bool is_line_end(std::string_view word) {
    return word == "par" || word == "line" || word == "sect" || word == "page" || word == "row" ||
           word == "nestrow";
}

bool is_tab(std::string_view word) {
    return word == "tab" || word == "cell" || word == "nestcell";
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

enum class Destination { text, skipped, font_table, html_tag };

struct GroupState {
    Destination destination = Destination::text;
    int unicode_skip = 1;     // \ucN: fallback characters after each \uN
    int font = -1;            // \fN; -1 is the default font
    bool html_rtf = false;    // inside an RTF-only part of encapsulated HTML
    bool group_start = true;  // nothing but \* has been read in this group yet
};

struct Font {
    int charset = -1;
    int code_page = 0;  // \cpgN, which wins over the character set
};

class RtfReader {
  public:
    explicit RtfReader(std::string_view rtf) : rtf_(rtf) {}

    // The text before the first "{" is ignored. Reading stops at the "}" that closes the outermost
    // group, so anything after it is never read. For example, "{\rtf1 a}b" gives "a".
    std::string read() {
        bool started = false;
        while (at_ < rtf_.size()) {
            const char c = rtf_[at_];
            if (c == '{') {
                ++at_;
                open_group();
                started = true;
            } else if (c == '}') {
                ++at_;
                if (!close_group()) {
                    break;  // the document's own group has ended
                }
            } else if (!started) {
                ++at_;  // white space before the document
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                ++at_;  // line ends in RTF source are not text
            } else {
                ++at_;
                state_.group_start = false;
                ignorable_ = false;
                if (consume_fallback()) {
                    continue;
                }
                if (c == '\t') {
                    emit_text("\t");
                } else {
                    emit_byte(c);
                }
            }
        }
        flush();
        // In HTML mode, out_ holds HTML source taken from the text outside \htmlrtf parts and from
        // the htmltag groups, and it is converted only once the whole document has been read.
        return html_ ? html_to_text(out_) : std::move(out_);
    }

  private:
    void open_group() {
        skip_ = 0;
        ignorable_ = false;
        groups_.push_back(state_);
        state_.group_start = true;
    }

    // This returns false both for a stray "}" with no open group and for the "}" that empties the
    // stack, and read() stops on either one.
    bool close_group() {
        skip_ = 0;
        ignorable_ = false;
        if (groups_.empty()) {
            return false;
        }
        state_ = groups_.back();
        groups_.pop_back();
        return !groups_.empty();
    }

    // After \uN, the next `skip_` characters are the fallback for readers without Unicode.
    bool consume_fallback() {
        if (skip_ == 0) {
            return false;
        }
        --skip_;
        return true;
    }

    bool emitting() const {
        switch (state_.destination) {
            case Destination::text:
                // In an encapsulated HTML document, the RTF-only parts marked by \htmlrtf are not
                // part of the HTML and are dropped.
                return !(html_ && state_.html_rtf);
            case Destination::html_tag:
                return true;
            case Destination::skipped:
            case Destination::font_table:
                break;
        }
        return false;
    }

    int current_code_page() const {
        // A group without its own \f uses the \deff font. A font that is missing from the table,
        // or a -1 default, falls back to the document code page.
        const int font = state_.font >= 0 ? state_.font : default_font_;
        const auto found = fonts_.find(font);
        if (found == fonts_.end()) {
            return document_code_page_;
        }
        if (found->second.code_page > 0) {
            return found->second.code_page;
        }
        return code_page_of_charset(found->second.charset, document_code_page_);
    }

    // Bytes are gathered and decoded together, so that a double-byte character written as two
    // \'hh escapes stays whole.
    void emit_byte(char byte) {
        if (!emitting()) {
            return;
        }
        const int code_page = current_code_page();
        // A run is decoded with a single code page, so a change of font to another code page first
        // decodes the bytes gathered so far.
        if (!bytes_.empty() && code_page != bytes_code_page_) {
            flush();
        }
        bytes_ += byte;
        bytes_code_page_ = code_page;
    }

    void flush() {
        if (!bytes_.empty()) {
            out_ += decoder_.decode(bytes_, bytes_code_page_);
            bytes_.clear();
        }
    }

    void emit_text(std::string_view text) {
        if (emitting()) {
            // Pending bytes are decoded before the new text is appended, so the output keeps the
            // order of the source.
            flush();
            out_ += text;
        }
    }

    void emit_character(char32_t character) {
        if (emitting()) {
            flush();
            unicode_text::append_utf8(out_, character);
        }
    }

    void line_end() { emit_text("\n"); }

    void unicode(long value) {
        if (value < 0) {
            value += 65536;
        }
        skip_ = state_.unicode_skip;
        if (value < 0 || value > 0xFFFF) {
            return;
        }
        const auto unit = static_cast<char32_t>(value);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_surrogate_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_surrogate_ != 0) {
                emit_character(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            }
            high_surrogate_ = 0;
            return;
        }
        // A high surrogate that is not directly followed by a low one is dropped.
        high_surrogate_ = 0;
        emit_character(unit);
    }

    void control() {
        ++at_;  // the backslash
        if (at_ >= rtf_.size()) {
            return;
        }
        const char c = rtf_[at_];
        if (is_letter(c)) {
            control_word();
            return;
        }
        ++at_;
        const bool group_start = state_.group_start;
        state_.group_start = false;
        // \* only marks the group when it is the first thing read in the group. group_start is put
        // back so that the destination word after it is still seen as the group's start.
        if (c == '*') {
            // An optional destination: a reader that does not know it leaves the group out.
            state_.group_start = group_start;
            ignorable_ = group_start;
            return;
        }
        if (c == '\'') {
            // If the two hex digits are missing or invalid, nothing is consumed or emitted, but
            // the escape still counts as one fallback character.
            int byte = -1;
            if (at_ + 1 < rtf_.size() && unicode_text::hex_digit_value(rtf_[at_]) >= 0 &&
                unicode_text::hex_digit_value(rtf_[at_ + 1]) >= 0) {
                byte = unicode_text::hex_digit_value(rtf_[at_]) * 16 +
                       unicode_text::hex_digit_value(rtf_[at_ + 1]);
                at_ += 2;
            }
            if (!consume_fallback() && byte >= 0) {
                emit_byte(static_cast<char>(byte));
            }
            return;
        }
        if (consume_fallback()) {
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}':
                // Escaped braces and backslashes go through the byte path, so they stay in order
                // with any bytes still pending.
                emit_byte(c);
                break;
            case '~':
                emit_character(0x00A0);
                break;
            case '_':
                emit_character(0x2011);
                break;
            // A backslash followed by a line end in the source acts like \par.
            case '\n':
            case '\r':
                line_end();
                break;
            case '\t':
                emit_text("\t");
                break;
            default:
                break;  // \- (optional hyphen), \: and the like show nothing
        }
    }

    // A destination marked with \* is left out unless it is one that holds document text:
    // footnotes and comments (which some writers star), and the HTML tags of encapsulated HTML.
    void starred_destination(std::string_view word) {
        // Once inside a skipped, font-table or htmltag destination, any starred group nested in it
        // is left out as well.
        if (state_.destination != Destination::text) {
            state_.destination = Destination::skipped;
        } else if (word == "htmltag" && html_) {
            state_.destination = Destination::html_tag;
        } else if (word != "footnote" && word != "annotation") {
            state_.destination = Destination::skipped;
        }
    }

    void control_word() {
        const size_t start = at_;
        while (at_ < rtf_.size() && is_letter(rtf_[at_])) {
            ++at_;
        }
        const std::string_view word = rtf_.substr(start, at_ - start);
        bool has_parameter = false;
        long parameter = 0;
        bool negative = false;
        // A "-" counts as a sign only when a digit follows it, so a bare hyphen after a word is
        // left to be read as text.
        if (at_ < rtf_.size() && rtf_[at_] == '-' && at_ + 1 < rtf_.size() &&
            rtf_[at_ + 1] >= '0' && rtf_[at_ + 1] <= '9') {
            negative = true;
            ++at_;
        }
        while (at_ < rtf_.size() && rtf_[at_] >= '0' && rtf_[at_] <= '9') {
            has_parameter = true;
            if (parameter < std::numeric_limits<int>::max()) {
                parameter = parameter * 10 + (rtf_[at_] - '0');
            }
            ++at_;
        }
        parameter = std::min<long>(parameter, std::numeric_limits<int>::max());
        if (negative) {
            parameter = -parameter;
        }
        // Only a space is swallowed as a delimiter. Any other following character is read next as
        // text or markup.
        if (at_ < rtf_.size() && rtf_[at_] == ' ') {
            ++at_;  // the delimiter belongs to the control word
        }
        const bool group_start = state_.group_start;
        state_.group_start = false;
        // The first control word after a group-start \* names the destination. It is handled only
        // by starred_destination and has no other effect.
        if (ignorable_) {
            ignorable_ = false;
            starred_destination(word);
            return;
        }
        // \bin is handled before any fallback count, and its byte count is limited to the
        // remaining input. For example, \bin5 with three bytes left skips three.
        if (word == "bin") {
            // Binary data follows; it is never text.
            const size_t length =
                has_parameter && parameter > 0 ? static_cast<size_t>(parameter) : 0;
            at_ += std::min(length, rtf_.size() - at_);
            return;
        }
        if (word == "u" && has_parameter) {
            if (!consume_fallback()) {
                unicode(parameter);
            }
            return;
        }
        if (consume_fallback()) {
            return;
        }
        const int value = static_cast<int>(parameter);
        // \fonttbl switches the destination wherever it appears, but the listed skipped
        // destinations take effect only as the first word of their group.
        if (word == "fonttbl") {
            state_.destination = Destination::font_table;
        } else if (group_start && is_skipped_destination(word)) {
            state_.destination = Destination::skipped;
        } else if (word == "f") {
            if (state_.destination == Destination::font_table) {
                table_font_ = value;
                // The entry is created even if no \fcharset or \cpg follows, which makes
                // current_code_page find the font and map its -1 charset to the document page.
                fonts_[value];
            } else {
                state_.font = value;
            }
        } else if (word == "fcharset" && state_.destination == Destination::font_table) {
            fonts_[table_font_].charset = value;
        } else if (word == "cpg" && state_.destination == Destination::font_table) {
            fonts_[table_font_].code_page = value;
        } else if (word == "fromhtml") {
            html_ = true;
        } else if (word == "htmlrtf") {
            // A bare \htmlrtf or \htmlrtf1 turns the mode on, and \htmlrtf0 turns it off. The
            // setting is part of the group state, so a closing brace restores it.
            state_.html_rtf = !has_parameter || value != 0;
        } else if (word == "ansicpg") {
            // A zero or negative \ansicpg leaves the current page unchanged.
            document_code_page_ = value > 0 ? value : document_code_page_;
        } else if (word == "ansi") {
            document_code_page_ = 1252;
        } else if (word == "mac") {
            document_code_page_ = 10000;
        } else if (word == "pc") {
            document_code_page_ = 437;
        } else if (word == "pca") {
            document_code_page_ = 850;
        } else if (word == "deff") {
            default_font_ = value;
        } else if (word == "plain") {
            state_.font = -1;
        } else if (word == "uc") {
            state_.unicode_skip = std::max(0, value);
        } else if (is_line_end(word)) {
            line_end();
        } else if (is_tab(word)) {
            emit_text("\t");
        } else if (const char32_t character = special_character(word); character != 0) {
            emit_character(character);
        }
    }

    std::string_view rtf_;
    size_t at_ = 0;
    std::vector<GroupState> groups_;
    GroupState state_;
    // This is cleared by the next control word, by text, or by any brace.
    bool ignorable_ = false;  // \* was read at the start of the current group
    bool html_ = false;       // the document encapsulates HTML
    int document_code_page_ = 1252;
    int default_font_ = -1;
    int table_font_ = -1;  // the font that the font table is describing
    std::map<int, Font> fonts_;
    // These are undecoded bytes from the text and \'hh escapes, waiting to be decoded as one run
    // in bytes_code_page_.
    std::string out_;  // the text, or the HTML source of an encapsulated HTML document
    std::string bytes_;
    int bytes_code_page_ = 1252;
    int skip_ = 0;
    char32_t high_surrogate_ = 0;
    CodePageDecoder decoder_;
};

}  // namespace

bool looks_like_rtf(std::string_view bytes) {
    size_t at = 0;
    // Only ASCII white space is skipped, so input that begins with a byte-order mark does not
    // match.
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    return bytes.substr(at).starts_with("{\\rtf");
}

std::string rtf_to_text(std::string_view rtf) {
    // Each call uses a new reader, so no font table, code page or group state carries over between
    // documents.
    return RtfReader(rtf).read();
}

}  // namespace text
