/*
 * Encodes code points as UTF-8 and filters byte strings down to their well-formed UTF-8 sequences.
 * drop_invalid_utf8 walks the input with valid_sequence_length and copies the valid runs.
 */
#include "extraction/text/utf8_text.h"

namespace text {

// The length depends on the range of cp. For example, U+00E9 takes two bytes: 0xC0 | (0xE9 >> 6) =
// 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none (overlong
// forms, surrogates and values above U+10FFFF are invalid).
size_t valid_sequence_length(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const auto continuation = [&](size_t i) {
        return at + i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0x80 to 0xBF are continuation
    // bytes, so all of them fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        // byte(1) is read only after continuation(1) has shown that it exists. 0xE0 below 0xA0
        // would be overlong, and 0xED above 0x9F would encode a surrogate.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        // 0xF0 below 0x90 would be overlong, and 0xF4 above 0x8F would go beyond U+10FFFF.
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

}  // namespace

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        // Copy the longest run of valid sequences in one go.
        const size_t start = at;
        size_t length = 0;
        while (at < bytes.size() && (length = valid_sequence_length(bytes, at)) != 0) {
            at += length;
        }
        out.append(bytes.substr(start, at - start));
        // Only the one bad byte is dropped before reading resumes. For example, "a\xC3(" becomes
        // "a(", because "(" is not a continuation byte and so starts a new sequence.
        if (at < bytes.size()) {
            ++at;  // an invalid byte
        }
    }
    return out;
}

}  // namespace text
