/*
 * Escapes text for HTML element text, attribute values, JSON literals and single-quoted script
 * literals. Both escapers copy the input in runs: they scan for characters that need replacing,
 * append the untouched stretch before each one, then its replacement, and at the end the tail.
 * Text with nothing to escape is therefore appended in one piece. The HTML variants differ only in
 * the apostrophe reference they pass down. The JSON and script variants share append_literal_chars
 * and differ in their quote, whether '<' is escaped and the form of character codes.
 */
#include "common/html_escape.h"

namespace {

// `replacement` returns an empty view for a character that stays; `start` marks the first input
// byte not yet appended.
template <typename Replacement>
void append_replaced(std::string& out, std::string_view text, Replacement replacement) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view with = replacement(text[i]);
        if (!with.empty()) {
            out.append(text.data() + start, i - start);
            out += with;
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
}

// Apostrophe::hex, and any value outside the enum, reach the final return and give &#x27;.
std::string_view apostrophe_reference(Apostrophe form) {
    switch (form) {
        case Apostrophe::hex:
            break;
        case Apostrophe::decimal:
            return "&#39;";
        case Apostrophe::padded_decimal:
            return "&#039;";
    }
    return "&#x27;";
}

// An empty result means the character is copied unchanged.
std::string_view markup_reference(char c, std::string_view apostrophe) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return apostrophe;
        default:
            return {};
    }
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text, Apostrophe apostrophe) {
    const std::string_view reference = apostrophe_reference(apostrophe);
    append_replaced(out, text, [reference](char c) { return markup_reference(c, reference); });
}

std::string html_escaped(std::string_view text, Apostrophe apostrophe) {
    std::string out;
    // Reserving the input's size is enough when nothing needs escaping.
    out.reserve(text.size());
    append_html_escaped(out, text, apostrophe);
    return out;
}

void append_html_text(std::string& out, std::string_view text) {
    append_html_escaped(out, text, Apostrophe::hex);
}

void append_html_attribute(std::string& out, std::string_view text) {
    append_html_escaped(out, text, Apostrophe::decimal);
}

void append_json_string(std::string& out, std::string_view text, bool for_script) {
    out += '"';
    append_json_chars(out, text, for_script);
    out += '"';
}

namespace {

// The characters of a quoted string literal: `quote` and '\' behind a backslash, line ends and
// tabs by their letters, other control characters (and '<' when `escape_lt`) by their code, as
// \u00XX (JSON) or the shorter \xXX (a script's own string).
void append_literal_chars(std::string& out, std::string_view text, char quote, bool escape_lt,
                          bool short_codes) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Compared as unsigned, so bytes from 0x80 up, such as UTF-8 sequences, count as printable
        // and pass through unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != static_cast<unsigned char>(quote) && c != '\\' &&
            !(escape_lt && c == '<')) {
            continue;
        }
        out.append(text.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c == static_cast<unsigned char>(quote)) {
                    out += '\\';
                    out += quote;
                    break;
                }
                out += short_codes ? "\\x" : "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + start, text.size() - start);
}

}  // namespace

void append_json_chars(std::string& out, std::string_view text, bool for_script) {
    append_literal_chars(out, text, '"', for_script, false);
}

void append_script_string(std::string& out, std::string_view text) {
    out += '\'';
    // Only the single quote is escaped as the delimiter, so double quotes stay as they are.
    append_literal_chars(out, text, '\'', true, true);
    out += '\'';
}

std::string html_text(std::string_view text) {
    std::string out;
    append_html_text(out, text);
    return out;
}

std::string html_attribute(std::string_view text) {
    std::string out;
    append_html_attribute(out, text);
    return out;
}

std::string json_string(std::string_view text, bool for_script) {
    std::string out;
    append_json_string(out, text, for_script);
    return out;
}
