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

// The characters of an HTML file's bytes as UTF-8: decoded by its byte-order mark (UTF-8,
// UTF-16), else by the character set that a <meta> element within its first 1024 bytes declares
// (charset="..." or content="...; charset=..."), else as UTF-8 with invalid bytes dropped. A
// declared UTF-16 or a character set that ICU does not know also counts as UTF-8.
std::string html_bytes_to_utf8(std::string_view bytes);

// The characters of the character reference that starts at `html[at]` (an "&"), appended to
// `out`; returns the number of bytes that the reference takes, or 0 when no reference starts
// there (the "&" is then an ordinary character).
size_t decode_character_reference(std::string_view html, size_t at, std::string& out);

}  // namespace text
