/*
 * Turns HTML into plain text and decodes HTML byte streams to UTF-8. HtmlReader walks the input
 * once with a single cursor, sending character runs, decoded character references and tag events
 * to a TextBuilder. The TextBuilder collapses white space and turns block, cell and line-break
 * tags into deferred line ends and tabs, which are written only when more text follows. Script and
 * style content is skipped, and title and textarea content is shown as text. html_bytes_to_utf8
 * picks the input encoding from a byte-order mark or a meta charset declaration.
 */
#include "extraction/text/html_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/unicode_text.h"
#include "extraction/text/code_page.h"

namespace text {

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view characters;
};

// find_named_reference binary-searches this table by name, so the entries must stay sorted in
// std::string_view order.
constexpr NamedReference kNamedReferences[] = {
#include "extraction/text/html_entities.inc"
};

const NamedReference* find_named_reference(std::string_view name) {
    const auto* end = std::end(kNamedReferences);
    const auto* found = std::lower_bound(
        std::begin(kNamedReferences), end, name,
        [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
    return found != end && found->name == name ? found : nullptr;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_alnum(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A numeric reference's code point as HTML reads it: the C1 range means windows-1252, and what
// is no character at all becomes U+FFFD.
char32_t numeric_reference_character(char32_t value) {
    // Indexed by the code point minus 0x80, which covers 0x80 through 0x9F.
    static constexpr std::array<char32_t, 32> kWindows1252 = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Zero, values above the Unicode range and surrogate code points are not characters.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0xFFFD;
    }
    if (value >= 0x80 && value <= 0x9F) {
        return kWindows1252[value - 0x80];
    }
    return value;
}

size_t decode_numeric_reference(std::string_view html, size_t at, std::string& out) {
    // Returns the number of bytes consumed from `at`, or 0 when no digits follow, in which case
    // the caller shows the "&" literally. For example, "&#x41;" consumes 6 bytes and writes "A",
    // and "&#;" gives 0.
    size_t i = at + 2;  // behind "&#"
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) {
        ++i;
    }
    const size_t digits_start = i;
    char32_t value = 0;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            break;
        }
        // Anything past U+10FFFF is out of range however long it goes on.
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (i == digits_start) {
        return 0;
    }
    // The closing ";" is optional and is consumed only when present.
    if (i < html.size() && html[i] == ';') {
        ++i;
    }
    unicode_text::append_utf8(out, numeric_reference_character(value));
    return i - at;
}

// The longest name that the table knows is tried first with its ";", then the legacy names
// that stand without one, longest first.
size_t decode_named_reference(std::string_view html, size_t at, std::string& out) {
    // At most 32 letters and digits after "&" are scanned; a longer name is cut off and is then
    // matched only by its prefixes.
    constexpr size_t kLongestName = 32;
    size_t end = at + 1;
    while (end < html.size() && end - at - 1 < kLongestName && is_ascii_alnum(html[end])) {
        ++end;
    }
    if (end == at + 1) {
        return 0;
    }
    if (end < html.size() && html[end] == ';') {
        // This key includes the ";", so it matches the table's entries that end in ";". A legacy
        // entry without ";" is found by the prefix loop below, which then leaves the ";"
        // unconsumed.
        if (const auto* entry = find_named_reference(html.substr(at + 1, end - at))) {
            out += entry->characters;
            return end + 1 - at;
        }
    }
    // Tries ever shorter prefixes without ";". For example, in "&ampx" the longest prefix the
    // table knows is returned, if there is one, and the rest is read as text.
    for (size_t length = end - at - 1; length > 0; --length) {
        if (const auto* entry = find_named_reference(html.substr(at + 1, length))) {
            out += entry->characters;
            return length + 1;
        }
    }
    return 0;
}

// Collects the shown text: collapses white space, and turns block boundaries into line ends. A
// block boundary or a cell boundary is written only once more text follows it, so the text
// neither starts nor ends with one, and nested blocks give a single line end.
class TextBuilder {
  public:
    // Outside preformatted content, each white-space character only marks a pending space, and the
    // space is written before the next visible character. For example, "a \n  b" gives "a b", and
    // leading white space on an empty line is dropped.
    void characters(std::string_view chars) {
        for (size_t i = 0; i < chars.size(); ++i) {
            const char c = chars[i];
            // Inside pre and similar elements, characters are copied as they are. CRLF and lone CR
            // become "\n", and each such break starts a new line for the pending logic.
            if (preformatted_ > 0) {
                write_pending();
                if (c == '\r' || c == '\n') {
                    if (c == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') {
                        ++i;
                    }
                    out_ += '\n';
                    line_has_text_ = false;
                } else {
                    out_ += c;
                    line_has_text_ = true;
                }
                continue;
            }
            if (is_html_space(c)) {
                // No space is marked after a pending line end or tab, so white space between
                // blocks does not add a space at the start of the next line.
                space_pending_ = line_has_text_ && pending_ == Pending::nothing;
                continue;
            }
            write_pending();
            if (space_pending_) {
                out_ += ' ';
                space_pending_ = false;
            }
            out_ += c;
            line_has_text_ = true;
        }
    }
    // The end or start of a block: a line end, unless the line is still empty.
    void block_boundary() {
        // Nested or repeated block tags only set the same pending line end once. For example,
        // "<div><p>x</p></div>" gives just "x".
        if (line_has_text_) {
            pending_ = Pending::line_end;
        }
        space_pending_ = false;
    }
    // A forced line end (br), even on an empty line.
    void line_break() {
        write_pending();
        out_ += '\n';
        line_has_text_ = false;
        space_pending_ = false;
    }
    // A new table cell: a tab, unless the line is still empty.
    void cell_boundary() {
        // A pending line end takes priority over a tab. For example, "<td>x</td><td>y</td>" gives
        // "x\ty", while the first cell of a row adds nothing.
        if (line_has_text_ && pending_ == Pending::nothing) {
            pending_ = Pending::tab;
        }
        space_pending_ = false;
    }
    void enter_preformatted() { ++preformatted_; }
    // The counter allows nested preformatted elements and never goes below zero on a stray end
    // tag.
    void leave_preformatted() { preformatted_ = preformatted_ > 0 ? preformatted_ - 1 : 0; }

    std::string take() { return std::move(out_); }

  private:
    enum class Pending { nothing, line_end, tab };

    void write_pending() {
        if (pending_ == Pending::line_end) {
            out_ += '\n';
            line_has_text_ = false;
        } else if (pending_ == Pending::tab) {
            out_ += '\t';
        }
        pending_ = Pending::nothing;
    }

    std::string out_;
    bool line_has_text_ = false;
    bool space_pending_ = false;
    Pending pending_ = Pending::nothing;
    int preformatted_ = 0;
};

enum class TagKind { inline_element, block, line_break, cell, preformatted, raw_text, rcdata };

// Tag names arrive lower-cased from tag_name, and any name not listed here is treated as inline
// and shows only its content.
TagKind kind_of(std::string_view name) {
    static constexpr std::string_view kBlocks[] = {
        "address",  "article",    "aside",  "blockquote", "body",    "caption",  "center",
        "dd",       "details",    "dialog", "dir",        "div",     "dl",       "dt",
        "fieldset", "figcaption", "figure", "footer",     "form",    "frameset", "h1",
        "h2",       "h3",         "h4",     "h5",         "h6",      "header",   "hgroup",
        "hr",       "html",       "legend", "li",         "main",    "menu",     "nav",
        "ol",       "optgroup",   "option", "p",          "section", "summary",  "table",
        "tbody",    "tfoot",      "thead",  "tr",         "ul"};
    if (name == "br") {
        return TagKind::line_break;
    }
    if (name == "td" || name == "th") {
        return TagKind::cell;
    }
    if (name == "pre" || name == "listing" || name == "xmp" || name == "plaintext") {
        return TagKind::preformatted;
    }
    if (name == "script" || name == "style") {
        return TagKind::raw_text;
    }
    if (name == "title" || name == "textarea") {
        return TagKind::rcdata;
    }
    for (const std::string_view block : kBlocks) {
        if (name == block) {
            return TagKind::block;
        }
    }
    return TagKind::inline_element;
}

// The input must outlive the reader, because html_ is a view. Scanning byte by byte is fine for
// UTF-8 because "<", "&" and ">" never occur inside a multi-byte sequence.
class HtmlReader {
  public:
    explicit HtmlReader(std::string_view html) : html_(html) {}

    std::string read() {
        while (at_ < html_.size()) {
            const char c = html_[at_];
            if (c == '<') {
                markup();
            } else if (c == '&') {
                reference();
            } else {
                // Plain text runs up to the next markup or reference, and is handed over as one
                // piece so that white-space state carries across it.
                const size_t next = html_.find_first_of("<&", at_);
                const size_t end = next == std::string_view::npos ? html_.size() : next;
                builder_.characters(html_.substr(at_, end - at_));
                at_ = end;
            }
        }
        return builder_.take();
    }

  private:
    void reference() {
        std::string decoded;
        const size_t length = decode_character_reference(html_, at_, decoded);
        // An "&" that starts no known reference is shown literally and scanning resumes right
        // after it.
        if (length == 0) {
            builder_.characters("&");
            ++at_;
            return;
        }
        builder_.characters(decoded);
        at_ += length;
    }

    // Moves behind the next `>` (or to the end).
    void skip_past(char close) {
        const size_t end = html_.find(close, at_);
        at_ = end == std::string_view::npos ? html_.size() : end + 1;
    }

    void markup() {
        const size_t next = at_ + 1;
        const char c = next < html_.size() ? html_[next] : '\0';
        if (c == '!') {
            if (html_.substr(next, 3) == "!--") {
                comment();
            } else {
                skip_past('>');  // doctype, CDATA section or a conditional marker
            }
        } else if (c == '?') {
            skip_past('>');
        } else if (c == '/') {
            const char after = next + 1 < html_.size() ? html_[next + 1] : '\0';
            // An end tag needs a letter after "</". Other forms are skipped up to the next ">".
            if (is_ascii_letter(after)) {
                at_ = next + 1;
                end_tag(tag_name());
            } else {
                skip_past('>');  // "</>" and bogus end tags show nothing
            }
        } else if (is_ascii_letter(c)) {
            at_ = next;
            start_tag(tag_name());
        } else {
            // A "<" that cannot start markup, such as in "a < b", is ordinary text.
            builder_.characters("<");
            ++at_;
        }
    }

    // "<!--" up to "-->" or "--!>"; "<!-->" is an empty comment.
    void comment() {
        // Searching from two bytes after "<" lets "<!-->" and "<!--->" end at their own dashes.
        // Whichever of the two closing forms comes first wins, and an unclosed comment hides the
        // rest of the input.
        const size_t from = at_ + 2;
        const size_t close = html_.find("-->", from);
        const size_t bang_close = html_.find("--!>", from);
        if (close == std::string_view::npos && bang_close == std::string_view::npos) {
            at_ = html_.size();
        } else if (bang_close < close) {
            at_ = bang_close + 4;
        } else {
            at_ = close + 3;
        }
    }

    // Reads up to white space, "/" or ">", lower-casing as it goes, and leaves the cursor on that
    // delimiter for skip_attributes.
    std::string tag_name() {
        std::string name;
        while (at_ < html_.size() && !is_html_space(html_[at_]) && html_[at_] != '/' &&
               html_[at_] != '>') {
            name += lower_ascii(html_[at_++]);
        }
        return name;
    }

    // Skips the attributes up to and including the closing ">"; quoted values may hold ">".
    void skip_attributes() {
        // Only a quote that directly follows "=" (after white space) opens a quoted value. Its
        // content is skipped up to the matching quote, so a ">" inside it does not end the tag.
        while (at_ < html_.size()) {
            const char c = html_[at_++];
            if (c == '>') {
                return;
            }
            if (c != '=') {
                continue;
            }
            while (at_ < html_.size() && is_html_space(html_[at_])) {
                ++at_;
            }
            if (at_ < html_.size() && (html_[at_] == '"' || html_[at_] == '\'')) {
                const char quote = html_[at_++];
                skip_past(quote);
            }
        }
    }

    // The position of the end tag "</name" that closes raw text, or the end of the input.
    size_t raw_text_end(std::string_view name) const {
        // Matches "</" plus the element name without regard to case, followed by white space, "/",
        // ">" or the end of input. So "</scriptx" does not end a script, while "</SCRIPT >" does.
        // The returned position is the "<", so the end tag is then parsed normally.
        for (size_t at = html_.find("</", at_); at != std::string_view::npos;
             at = html_.find("</", at + 2)) {
            size_t i = 0;
            while (i < name.size() && at + 2 + i < html_.size() &&
                   lower_ascii(html_[at + 2 + i]) == name[i]) {
                ++i;
            }
            const size_t after = at + 2 + i;
            if (i == name.size() && (after == html_.size() || is_html_space(html_[after]) ||
                                     html_[after] == '/' || html_[after] == '>')) {
                return at;
            }
        }
        return html_.size();
    }

    // Attributes are skipped first, so the cursor is past ">" before the content handling below
    // runs.
    void start_tag(const std::string& name) {
        skip_attributes();
        switch (kind_of(name)) {
            case TagKind::block:
                builder_.block_boundary();
                break;
            case TagKind::line_break:
                builder_.line_break();
                break;
            case TagKind::cell:
                builder_.cell_boundary();
                break;
            case TagKind::preformatted:
                builder_.block_boundary();
                builder_.enter_preformatted();
                // A line end right after the start tag is not part of the content.
                if (html_.substr(at_, 2) == "\r\n") {
                    at_ += 2;
                } else if (at_ < html_.size() && (html_[at_] == '\n' || html_[at_] == '\r')) {
                    ++at_;
                }
                break;
            // Script and style content is skipped entirely. The cursor lands on the closing tag,
            // which end_tag then ignores.
            case TagKind::raw_text:
                at_ = raw_text_end(name);
                break;
            // Title and textarea content is shown as its own block. References in it are decoded,
            // but tags in it are not interpreted.
            case TagKind::rcdata: {
                const size_t end = raw_text_end(name);
                builder_.block_boundary();
                const std::string_view content = html_.substr(at_, end - at_);
                builder_.characters(decode_references(content));
                builder_.block_boundary();
                at_ = end;
                break;
            }
            case TagKind::inline_element:
                break;
        }
    }

    void end_tag(const std::string& name) {
        skip_attributes();
        switch (kind_of(name)) {
            case TagKind::block:
            case TagKind::rcdata:
                builder_.block_boundary();
                break;
            case TagKind::line_break:
                builder_.line_break();  // "</br>" breaks the line as "<br>" does
                break;
            case TagKind::preformatted:
                builder_.leave_preformatted();
                builder_.block_boundary();
                break;
            case TagKind::cell:
            case TagKind::raw_text:
            case TagKind::inline_element:
                break;
        }
    }

    // Decodes references without treating "<" as markup, for rcdata content. Invalid references
    // stay as written.
    static std::string decode_references(std::string_view content) {
        std::string out;
        for (size_t i = 0; i < content.size();) {
            if (content[i] == '&') {
                const size_t length = decode_character_reference(content, i, out);
                if (length > 0) {
                    i += length;
                    continue;
                }
            }
            out += content[i++];
        }
        return out;
    }

    std::string_view html_;
    size_t at_ = 0;
    TextBuilder builder_;
};

}  // namespace

size_t decode_character_reference(std::string_view html, size_t at, std::string& out) {
    // The guards keep the html[at + 1] access below in range. Input that does not start with "&",
    // or a trailing "&", gives 0.
    if (at + 1 >= html.size() || html[at] != '&') {
        return 0;
    }
    return html[at + 1] == '#' ? decode_numeric_reference(html, at, out)
                               : decode_named_reference(html, at, out);
}

std::string html_to_text(std::string_view html) {
    // Invalid sequences are removed before parsing, so the text that TextBuilder copies is valid
    // UTF-8.
    const std::string valid = unicode_text::drop_invalid_utf8(html);
    return HtmlReader(valid).read();
}

namespace {

std::string lower_ascii_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The character set that a <meta> element in `head` (lower-cased) declares, or "".
std::string declared_charset(const std::string& head) {
    // Each "<meta" tag is cut at its ">" (or runs to the end of the input) and searched for
    // "charset". This covers both charset="x" and content="text/html; charset=x".
    for (size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 5)) {
        const size_t end = head.find('>', meta);
        const std::string_view tag =
            std::string_view(head).substr(meta, end == std::string::npos ? end : end - meta);
        const size_t at = tag.find("charset");
        if (at == std::string_view::npos) {
            continue;
        }
        // Skips the "=", quotes and spaces between "charset" and the label. In the content form,
        // for example, "charset=iso-8859-1\"" gives "iso-8859-1", which stops at the quote.
        size_t from = at + 7;
        while (from < tag.size() &&
               (tag[from] == ' ' || tag[from] == '=' || tag[from] == '"' || tag[from] == '\'')) {
            ++from;
        }
        size_t to = from;
        while (to < tag.size() && tag[to] != '"' && tag[to] != '\'' && tag[to] != ';' &&
               tag[to] != ' ' && tag[to] != '/' && tag[to] != '>') {
            ++to;
        }
        if (to > from) {
            return std::string(tag.substr(from, to - from));
        }
    }
    return {};
}

}  // namespace

std::string html_bytes_to_utf8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return unicode_text::drop_invalid_utf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool little = bytes[0] == '\xFF';
        return decode_named_charset(bytes.substr(2), little ? "UTF-16LE" : "UTF-16BE")
            .value_or(std::string());
    }
    // Only the first 1024 bytes are searched, lower-cased so that "<META" and "Charset" match too.
    const std::string charset = declared_charset(lower_ascii_copy(bytes.substr(0, 1024)));
    // UTF-8 and UTF-16 labels go straight to the UTF-8 path. A UTF-16 file without a byte-order
    // mark is therefore not decoded as UTF-16.
    if (!charset.empty() && charset != "utf-8" && charset != "utf8" &&
        !charset.starts_with("utf-16")) {
        if (std::optional<std::string> decoded = decode_named_charset(bytes, charset)) {
            return std::move(*decoded);
        }
    }
    // The UTF-8 path is also taken when a declared charset is unknown to ICU.
    return unicode_text::drop_invalid_utf8(bytes);
}

}  // namespace text
