#pragma once

#include <string>
#include <string_view>

namespace text {

// The text that an HTML document shows, as UTF-8 lines:
// - block elements (p, div, li, tr, h1-h6, table, blockquote, pre, hr, ...) and br end a line;
//   table cells in a row are separated by a tab;
// - white space collapses to one space as a browser shows it, except inside pre;
// - character references are decoded: every named one of HTML and numeric ones (&#38; &#x26;);
// - the content of script and style, comments, doctypes and processing instructions is left out,
//   and so are tags and their attributes.
// Bytes that are not valid UTF-8 are dropped. Never throws on malformed markup.
std::string html_to_text(std::string_view html);

// The characters of the character reference that starts at `html[at]` (an "&"), appended to
// `out`; returns the number of bytes that the reference takes, or 0 when no reference starts
// there (the "&" is then an ordinary character).
size_t decode_character_reference(std::string_view html, size_t at, std::string& out);

}  // namespace text
