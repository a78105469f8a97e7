#include "audit/audit_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "common/unicode_text.h"

namespace {

// The code unit of a "\uXXXX" escape at `pos`, or -1.
int escape_unit(std::string_view text, size_t pos) {
    // Needs all six characters; the result lies between 0 and 0xFFFF.
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (size_t i = 2; i < 6; ++i) {
        const int digit = unicode_text::hex_digit_value(text[pos + i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_number_char(char c) {
    // This is loose, so a token may gather characters that do not form a number; append_number
    // passes such tokens through unchanged.
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether an integer token (optional minus, digits) fits a 64-bit integer as the parser reads it.
bool integer_fits(std::string_view token) {
    // A negative token must fit int64 and any other token uint64. For example,
    // 18446744073709551615 fits, but 18446744073709551616 and -9223372036854775809 do not.
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) {
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        return ec == std::errc() && end == token.data() + token.size();
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
}

// For a number out of the floating-point range: whether it is too large (not too small).
bool overflows(std::string_view token) {
    const size_t e = token.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = token.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        // At most nine exponent digits are read, so `exponent` cannot overflow a long.
        for (char c : digits.substr(0, 9)) {
            exponent = exponent * 10 + (c - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    // The place of the first significant digit of the mantissa.
    const std::string_view mantissa = token.substr(0, e);
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    // A mantissa with no nonzero digit is zero, which cannot overflow.
    if (first == std::string_view::npos) {
        return false;
    }
    // The sum is the decimal place of the value's leading digit. For "5e308", place 1 plus 308
    // gives 309 > 0, an overflow; for "1e-400", 1 - 400 gives -399, an underflow.
    const long place =
        first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point);
    return exponent + place > 0;
}

// Appends a number token, rewritten when the parser could not read it as it stands.
void append_number(std::string_view token, std::string& out, bool& changed) {
    // A token with no '.', 'e' or 'E' counts as an integer.
    const bool integer = token.find_first_of(".eE") == std::string_view::npos;
    if (integer && integer_fits(token)) {
        out.append(token);
        return;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // For example, "1-2" stops early and is passed through unchanged.
    if (end != token.data() + token.size()) {
        out.append(token);  // not a number after all: leave it for the parser to refuse
        return;
    }
    if (ec == std::errc::result_out_of_range && !overflows(token)) {
        out.append(token);  // underflow reads as zero
        return;
    }
    // An overflow or a non-finite value becomes null, which the parser accepts.
    if (ec != std::errc() || !std::isfinite(value)) {
        out.append("null");
        changed = true;
        return;
    }
    out.append(token);
    // An integer too large for 64 bits but within double range gains ".0", for example
    // 18446744073709551616 becomes 18446744073709551616.0, so the parser reads it as a double.
    if (integer) {
        out.append(".0");
        changed = true;
    }
}

}  // namespace

// `out` is always rebuilt; the return value tells whether anything differs from `text`.
bool normalize_json_text(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + 16);
    bool changed = false;
    bool in_string = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (in_string) {
            if (c == '"') {
                in_string = false;
            } else if (c == '\\') {
                const int unit = escape_unit(text, pos);
                // A high surrogate followed by a low-surrogate escape is a valid pair and is
                // copied as is (12 characters).
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const int next = escape_unit(text, pos + 6);
                    if (next >= 0xDC00 && next <= 0xDFFF) {
                        out.append(text.substr(pos, 12));
                        pos += 12;
                        continue;
                    }
                }
                // A lone surrogate of either kind becomes the replacement character.
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    out.append("\\uFFFD");
                    changed = true;
                    pos += 6;
                    continue;
                }
                const size_t length = unit >= 0 ? 6 : 2;
                out.append(text.substr(pos, length));
                pos += length;
                continue;
            }
            out.push_back(c);
            ++pos;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = pos + 1;
            while (end < text.size() && is_number_char(text[end])) {
                ++end;
            }
            append_number(text.substr(pos, end - pos), out, changed);
            pos = end;
            continue;
        }
        out.push_back(c);
        ++pos;
    }
    return changed;
}

simdjson::error_code parse_audit_json(simdjson::dom::parser& parser, std::string_view padded_text,
                                      simdjson::dom::element& document) {
    // The first attempt parses the caller's text in place without copying, so it relies on the
    // padding already being there.
    simdjson::error_code error =
        parser.parse(padded_text.data(), padded_text.size(), false).get(document);
    // Out of memory is thrown as std::bad_alloc so that the import's catch turns it into an
    // out-of-memory result.
    if (error == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    }
    // Only string and number errors can be helped by normalization; every other error is returned
    // as is.
    if (error != simdjson::STRING_ERROR && error != simdjson::NUMBER_ERROR) {
        return error;
    }
    std::string normalized;
    // When the rewrite changes nothing, the first error is returned without a second parse.
    if (!normalize_json_text(padded_text, normalized)) {
        return error;
    }
    // The document's strings live in the parser, so the copy may go once parsed.
    error = parser.parse(normalized).get(document);
    if (error == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    }
    return error;
}

simdjson::error_code parse_audit_json_text(simdjson::dom::parser& parser, std::string_view text,
                                           simdjson::dom::element& document) {
    // padded_string copies the text and adds the padding that simdjson needs.
    const simdjson::padded_string padded(text);
    return parse_audit_json(parser, std::string_view(padded.data(), padded.size()), document);
}

simdjson::error_code AuditJsonReader::parse(std::string_view text, std::string& buffer,
                                            simdjson::dom::element& document) {
    // When `text` starts at the buffer's data, the buffer's spare capacity is grown to hold the
    // padding and `text` is pointed at its data again, since reserve may have moved it. Any other
    // text is copied into padded_, followed by zero bytes.
    if (!text.empty() && text.data() == buffer.data()) {
        if (buffer.capacity() - buffer.size() < simdjson::SIMDJSON_PADDING) {
            buffer.reserve(buffer.size() + simdjson::SIMDJSON_PADDING);
        }
        text = std::string_view(buffer.data(), text.size());
    } else {
        padded_.assign(text);
        padded_.append(simdjson::SIMDJSON_PADDING, '\0');
        text = std::string_view(padded_.data(), text.size());
    }
    return parse_audit_json(parser_, text, document);
}
