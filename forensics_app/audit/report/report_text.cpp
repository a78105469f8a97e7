#include "audit/report/report_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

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

void append_html_text(std::string& out, std::string_view text) {
    append_replaced(out, text, [](char c) { return markup_reference(c, "&#x27;"); });
}

void append_html_attribute(std::string& out, std::string_view text) {
    append_replaced(out, text, [](char c) { return markup_reference(c, "&#39;"); });
}

void append_json_string(std::string& out, std::string_view text, bool for_script) {
    out += '"';
    append_json_chars(out, text, for_script);
    out += '"';
}

void append_json_chars(std::string& out, std::string_view text, bool for_script) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && !(for_script && c == '<')) {
            continue;
        }
        out.append(text.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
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
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + start, text.size() - start);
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

double round_half_even_2(double value) {
    // to_chars rounds the exact binary value correctly (ties to even); reading the two-place
    // text back gives the nearest double.
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    double rounded = value;
    if (written.ec == std::errc()) {
        std::from_chars(buffer, written.ptr, rounded);
    }
    return rounded;
}

std::string shortest_repr(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<size_t>(written.ptr - buffer));
    const size_t e_at = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const std::string magnitude = std::to_string(std::abs(exponent));
        if (magnitude.size() < 2) {
            out += '0';
        }
        out += magnitude;
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else if (digits.size() <= static_cast<size_t>(exponent) + 1) {
        out += digits;
        out.append(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<size_t>(exponent) + 1);
        out += '.';
        out += digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
}
