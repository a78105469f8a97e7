#pragma once

#include <string>
#include <string_view>

// Writes one CSV field (RFC 4180): quoted only when it holds a comma, a quote or a line break,
// a quote inside doubled.
void append_csv_field(std::string& out, std::string_view field);
