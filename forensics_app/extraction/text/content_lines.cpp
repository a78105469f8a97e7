/*
 * Turns iCalendar, vCalendar and vCard bytes into readable lines. The input is first freed of a
 * byte-order mark, with UTF-16 decoded, and split into physical lines. Folded and quoted-printable
 * continuation lines are then joined into logical lines, and each logical line is parsed into a
 * Property (name, parameters, raw value). Each Property is rendered as one output line. Values are
 * decoded through their CHARSET parameter, then as UTF-8, then as windows-1252, and the finished
 * text has invalid UTF-8 removed.
 */
#include "extraction/text/content_lines.h"

#include <optional>
#include <vector>

#include "common/unicode_text.h"
#include "extraction/text/code_page.h"

namespace text {

namespace {

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// The file's characters: UTF-16 with a byte-order mark is decoded; everything else stays bytes,
// to be decoded per value.
std::string without_byte_order_mark(std::string_view bytes) {
    // A UTF-8 mark is only stripped, and the bytes after it are left undecoded like any other
    // input. A UTF-16 input is decoded whole, and a failed decode leaves nothing to parse.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool little = bytes[0] == '\xFF';
        return decode_named_charset(bytes.substr(2), little ? "UTF-16LE" : "UTF-16BE")
            .value_or(std::string());
    }
    return std::string(bytes);
}

// The views point into `text`, so the caller must keep that string alive while it uses them. CR,
// LF and CRLF each end one line, and a final line break adds no empty line. For example,
// "A\r\n\r\nB" gives "A", "", "B".
std::vector<std::string_view> physical_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        // A CR directly followed by LF is consumed as one break. Without this, CRLF files would
        // get an empty line after every line, which would also break the unfolding check that
        // looks at the following line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

// One parameter of a content line. A bare parameter such as "WORK" has an empty value.
struct Parameter {
    std::string name;   // upper-cased
    std::string value;  // quotes removed
};

struct Property {
    std::string name;  // upper-cased, group removed
    std::vector<Parameter> parameters;
    std::string value;  // raw

    // Returns the value of the first parameter with this (already upper-cased) name, or an empty
    // string if there is none. An empty result cannot be told apart from an explicitly empty
    // value.
    std::string parameter(std::string_view wanted) const {
        for (const Parameter& p : parameters) {
            if (p.name == wanted) {
                return p.value;
            }
        }
        return {};
    }
    // vCard 2.1 also writes bare parameters: "TEL;WORK;QUOTED-PRINTABLE:".
    bool has_bare(std::string_view wanted) const {
        for (const Parameter& p : parameters) {
            if (p.value.empty() && p.name == wanted) {
                return true;
            }
        }
        return false;
    }
};

// NAME *(";" PARAM ["=" VALUE]) ":" VALUE; nothing when the line has no name and colon.
std::optional<Property> parse_line(std::string_view line) {
    // The name runs to the first ";" or ":". A line that starts with either character, or has
    // neither, is not a property.
    const size_t name_end = line.find_first_of(";:");
    if (name_end == std::string_view::npos || name_end == 0) {
        return std::nullopt;
    }
    Property property;
    std::string_view name = line.substr(0, name_end);
    // Only the part after the last dot is kept, so "item1.TEL" becomes "TEL".
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name.remove_prefix(dot + 1);
    }
    property.name = upper_ascii(name);
    size_t at = name_end;
    // Each pass reads one parameter. Inside double quotes, ";" and ":" belong to the value and the
    // quotes themselves are dropped. For example, TYPE="work,voice" gives TYPE with the value
    // work,voice.
    while (at < line.size() && line[at] == ';') {
        ++at;
        Parameter parameter;
        const size_t stop = line.find_first_of("=;:", at);
        const size_t name_stop = stop == std::string_view::npos ? line.size() : stop;
        parameter.name = upper_ascii(line.substr(at, name_stop - at));
        at = name_stop;
        if (at < line.size() && line[at] == '=') {
            ++at;
            bool quoted = false;
            while (at < line.size() && (quoted || (line[at] != ';' && line[at] != ':'))) {
                if (line[at] == '"') {
                    quoted = !quoted;
                } else {
                    parameter.value += line[at];
                }
                ++at;
            }
        }
        property.parameters.push_back(std::move(parameter));
    }
    // The parameter list must end at a colon. A line that ends inside the parameters is not a
    // property.
    if (at >= line.size() || line[at] != ':') {
        return std::nullopt;
    }
    property.value = std::string(line.substr(at + 1));
    return property;
}

bool is_quoted_printable(const Property& property) {
    return upper_ascii(property.parameter("ENCODING")) == "QUOTED-PRINTABLE" ||
           property.has_bare("QUOTED-PRINTABLE");
}

// "=XY" with two hex digits becomes that byte, so "=3D" becomes "=". An "=" that is not followed
// by two hex digits is kept as written.
std::string decode_quoted_printable(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '=' && i + 2 < value.size()) {
            const int high = unicode_text::hex_digit_value(value[i + 1]);
            const int low = unicode_text::hex_digit_value(value[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// The number of bytes that base64 `value` decodes to (the data is not needed).
size_t base64_size(std::string_view value) {
    // Only alphabet symbols are counted, so padding and line breaks do not matter. For example,
    // "QUJD" has 4 symbols and gives 3 bytes, and "QUI=" has 3 symbols and gives 9/4 = 2 bytes.
    size_t symbols = 0;
    for (const char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/') {
            ++symbols;
        }
    }
    return symbols * 3 / 4;
}

// An unknown or absent charset falls through to the checks below. Valid UTF-8 is kept unchanged,
// and anything else is read as windows-1252.
std::string value_characters(std::string_view bytes, const std::string& charset) {
    if (!charset.empty()) {
        if (std::optional<std::string> decoded = decode_named_charset(bytes, charset)) {
            return std::move(*decoded);
        }
    }
    if (unicode_text::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return decode_named_charset(bytes, "windows-1252").value_or(std::string());
}

// The value with its escapes undone; in structured values the unescaped ";" separators join
// the non-empty components with ", ".
std::string unescape(std::string_view value, bool structured) {
    // Components are collected separately so that empty ones, such as the trailing empty fields of
    // "Doe;John;;;", are left out. That example gives "Doe, John".
    std::string out;
    std::string component;
    const auto close_component = [&] {
        if (!component.empty()) {
            if (!out.empty()) {
                out += ", ";
            }
            out += component;
            component.clear();
        }
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // An escaped character is added to the component as itself, so "\;" stays inside the
        // component instead of splitting it. "\n" or "\N" becomes a line break, and a lone
        // backslash at the very end is kept.
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            component += (next == 'n' || next == 'N') ? '\n' : next;
        } else if (c == ';' && structured) {
            close_component();
        } else {
            component += c;
        }
    }
    // In an unstructured value, ";" was added to the component, so the whole value is in
    // `component`.
    if (structured) {
        close_component();
        return out;
    }
    return component;
}

std::string render(const Property& property) {
    std::string value;
    const std::string encoding = upper_ascii(property.parameter("ENCODING"));
    // Binary values are recognised by any of the vCard 2.1 and 3.0/4.0 spellings, and only their
    // size is reported, never their bytes.
    const bool binary = encoding == "B" || encoding == "BASE64" || property.has_bare("BASE64") ||
                        upper_ascii(property.parameter("VALUE")) == "BINARY";
    if (binary) {
        value = "(binary data, " + std::to_string(base64_size(property.value)) + " bytes)";
    } else {
        // Quoted-printable is undone before charset decoding and unescaping, because the encoded
        // bytes are in the declared charset and may themselves encode backslash escapes.
        std::string bytes = is_quoted_printable(property) ? decode_quoted_printable(property.value)
                                                          : property.value;
        const bool structured =
            property.name == "N" || property.name == "ADR" || property.name == "ORG";
        value = unescape(value_characters(bytes, property.parameter("CHARSET")), structured);
    }
    std::string shown;
    // The transfer and charset parameters are consumed above and left out of the display. For
    // example, "TEL;TYPE=CELL:123" renders as "TEL (TYPE=CELL): 123".
    for (const Parameter& parameter : property.parameters) {
        if (parameter.name == "ENCODING" || parameter.name == "CHARSET" ||
            parameter.name == "VALUE" || parameter.name == "QUOTED-PRINTABLE" ||
            parameter.name == "BASE64") {
            continue;
        }
        if (!shown.empty()) {
            shown += "; ";
        }
        shown += value_characters(parameter.name, {});
        if (!parameter.value.empty()) {
            // Only CN gets the property's CHARSET, since it is the parameter that carries a
            // person's name. Other parameter values are decoded as UTF-8 or windows-1252.
            shown += "=" + value_characters(parameter.value, parameter.name == "CN"
                                                                 ? property.parameter("CHARSET")
                                                                 : std::string());
        }
    }
    std::string line = value_characters(property.name, {});
    if (!shown.empty()) {
        line += " (" + shown + ")";
    }
    return line + ": " + value;
}

}  // namespace

bool looks_like_content_lines(std::string_view bytes) {
    // Only the first 4096 bytes are examined. Blank lines are skipped, and the answer depends
    // solely on the first non-blank line, compared without regard to case. Empty or all-blank
    // input gives false.
    const std::string text = without_byte_order_mark(bytes.substr(0, 4096));
    for (const std::string_view line : physical_lines(text)) {
        if (unicode_text::trim_white_space(line).empty()) {
            continue;
        }
        return upper_ascii(line.substr(0, 6)) == "BEGIN:";
    }
    return false;
}

std::string content_lines_to_text(std::string_view bytes) {
    const std::string text = without_byte_order_mark(bytes);
    const std::vector<std::string_view> lines = physical_lines(text);
    std::string out;
    std::string logical;
    for (size_t i = 0; i < lines.size(); ++i) {
        logical.assign(lines[i]);
        for (;;) {
            // A continuation line loses only its first blank or tab; any further white space is
            // kept in the value.
            if (i + 1 < lines.size() && !lines[i + 1].empty() &&
                (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t')) {
                logical.append(lines[i + 1].substr(1));
                ++i;
                continue;
            }
            // A quoted-printable soft line break: "=" at the end of the line.
            if (i + 1 < lines.size() && logical.ends_with('=')) {
                // The soft break is honoured only when the line so far is a property marked
                // quoted-printable. Otherwise an ordinary value ending in "=" would swallow the
                // next property. For example, "NOTE;ENCODING=QUOTED-PRINTABLE:a=3D=" followed by
                // "b" joins into "a=3Db" and renders as "NOTE: a=b".
                const std::optional<Property> so_far = parse_line(logical);
                if (so_far && is_quoted_printable(*so_far)) {
                    logical.pop_back();
                    logical.append(lines[i + 1]);
                    ++i;
                    continue;
                }
            }
            break;
        }
        if (unicode_text::trim_white_space(logical).empty()) {
            continue;
        }
        const std::optional<Property> property = parse_line(logical);
        // A non-blank line that is not a property is still shown, decoded as UTF-8 or
        // windows-1252.
        out += property ? render(*property) : value_characters(logical, {});
        out += '\n';
    }
    // Values decoded through a declared charset, or quoted-printable bytes, may leave invalid
    // sequences; this final pass keeps the result valid UTF-8.
    return unicode_text::drop_invalid_utf8(out);
}

}  // namespace text
