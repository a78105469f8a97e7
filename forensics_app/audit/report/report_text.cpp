/*
 * Turns doubles into the values and text the report shows. round_half_even_2 rounds by writing
 * two-place fixed text with to_chars and reading it back. shortest_repr takes to_chars' shortest
 * round-trip scientific text and lays its digits out in positional or exponent form.
 */
#include "audit/report/report_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

double round_half_even_2(double value) {
    // to_chars rounds the exact binary value correctly (ties to even); reading the two-place
    // text back gives the nearest double.
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    // If formatting fails, the value comes back unrounded.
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
    // Scientific form with no precision gives the fewest digits that still read back as the value.
    // For example, 66.67 gives "6.667e+01" and 100.0 gives "1e+02".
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
    // atoi reads the signed exponent after 'e', as in "+01" or "-05".
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    std::string out = negative ? "-" : "";
    // Exponent form pads the exponent to two digits. For example, 1.5e-05 has digits "15" and
    // exponent -5, giving "1.5e-05".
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
