#pragma once

#include <string>
#include <string_view>

// Text forms used by the audit HTML report.

// Element text: & < > " ' become &amp; &lt; &gt; &quot; &#x27;.
void append_html_text(std::string& out, std::string_view text);
// Attribute values: & < > " ' become &amp; &lt; &gt; &quot; &#39;.
void append_html_attribute(std::string& out, std::string_view text);
// A JSON string literal. With `for_script` every '<' is written as \u003c, so that the literal
// can stand inside a script element without ending it.
void append_json_string(std::string& out, std::string_view text, bool for_script);
// The same without the enclosing quotes, for a literal written in pieces.
void append_json_chars(std::string& out, std::string_view text, bool for_script);

std::string html_text(std::string_view text);
std::string html_attribute(std::string_view text);
std::string json_string(std::string_view text, bool for_script);

// `value` rounded to two decimal places, an exact half (in binary) going to the even digit.
double round_half_even_2(double value);
// The shortest decimal text that reads back as `value`, with at least one digit after the point
// ("100.0", "66.67"); exponent form below 1e-4 and from 1e16 on.
std::string shortest_repr(double value);
