#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text services for keyword loading and matching, on UTF-8 text.
namespace unicode_text {

// The full Unicode lower-case mapping (root locale, Final_Sigma included). Invalid UTF-8
// sequences become U+FFFD.
std::string to_lower(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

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

}  // namespace unicode_text
