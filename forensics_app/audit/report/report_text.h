#pragma once

#include <string>

// Text forms used by the audit HTML report: the shared escapers, and numbers as the report
// writes them.
#include "common/html_escape.h"

// `value` rounded to two decimal places, an exact half (in binary) going to the even digit.
double round_half_even_2(double value);
// The shortest decimal text that reads back as `value`, with at least one digit after the point
// ("100.0", "66.67"); exponent form below 1e-4 and from 1e16 on.
std::string shortest_repr(double value);
