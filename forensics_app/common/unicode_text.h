#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text services on UTF-8 text: well-formedness and its repair, the full lower-case
// mapping, word characters and white space.
namespace unicode_text {

// The full Unicode lower-case mapping (root locale, Final_Sigma included). Invalid UTF-8
// sequences become U+FFFD.
std::string to_lower(std::string_view text);

// Lower-casing a long text piece by piece, into a buffer that is used again and again.
//
// A cut is a place where a text may be split so that the lower-case forms of the pieces, joined,
// are the lower-case form of the whole: the start and the end of the text, and the place just
// after a well-formed character that is neither cased nor case-ignorable (white space, digits,
// most punctuation, ideographs). Only Final_Sigma looks at neighbouring characters, and it looks
// no further than such a character.
//
// The first cut at or after `from` (text.size() when there is none before the end).
std::size_t lower_case_cut(std::string_view text, std::size_t from);

// Writes the lower-case form of `piece`, which begins and ends at cuts of its text, into `out`
// from index `at` on, and returns the index just past it: the bytes written are
// to_lower(piece). `out` is enlarged where needed and never shrunk; what lies beyond the
// returned index is left over from earlier use.
std::size_t lower_into(std::string_view piece, std::string& out, std::size_t at);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts at `pos` (< text.size()), or 0 when
// the byte there starts none.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos);
// `bytes` with every byte that is not part of a well-formed sequence removed.
std::string drop_invalid_utf8(std::string_view bytes);
// `bytes` with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// A word character of the matcher: "_", a letter (Lu, Ll, Lt, Lm, Lo) or a character with a
// numeric value.
bool is_word_char(char32_t c);

// White space as the keyword reader trims it (the Unicode White_Space property).
bool is_white_space(char32_t c);

// Decodes the code point that starts at `pos` of valid UTF-8 text; `length` receives its size.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t* length = nullptr);
// Decodes the code point that ends just before `end` (end > 0) of valid UTF-8 text.
char32_t decode_before(std::string_view text, std::size_t end);

// `text` without surrounding white space.
std::string_view trim_white_space(std::string_view text);

// The value of an ASCII hexadecimal digit, or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace unicode_text
