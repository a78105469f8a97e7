#pragma once

#include <string>
#include <string_view>

// Escaping text for HTML pages: element text, attribute values and JSON literals inside script
// elements.

// The spelling of the apostrophe's character reference; all three read as the same character.
enum class Apostrophe {
    hex,             // &#x27;
    decimal,         // &#39;
    padded_decimal,  // &#039;
};

// & < > " ' become &amp; &lt; &gt; &quot; and the apostrophe reference.
void append_html_escaped(std::string& out, std::string_view text, Apostrophe apostrophe);
std::string html_escaped(std::string_view text, Apostrophe apostrophe);

// Element text: & < > " ' become &amp; &lt; &gt; &quot; &#x27;.
void append_html_text(std::string& out, std::string_view text);
// Attribute values: & < > " ' become &amp; &lt; &gt; &quot; &#39;.
void append_html_attribute(std::string& out, std::string_view text);
std::string html_text(std::string_view text);
std::string html_attribute(std::string_view text);

// A JSON string literal. With `for_script` every '<' is written as \u003c, so that the literal
// can stand inside a script element without ending it.
void append_json_string(std::string& out, std::string_view text, bool for_script);
// The same without the enclosing quotes, for a literal written in pieces.
void append_json_chars(std::string& out, std::string_view text, bool for_script);
std::string json_string(std::string_view text, bool for_script);
// A single-quoted string literal of a page's own script, '<' written as \x3c so that it cannot end
// the script element; shorter than JSON where the text holds double quotes.
void append_script_string(std::string& out, std::string_view text);
