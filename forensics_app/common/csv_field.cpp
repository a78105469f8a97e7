#include "common/csv_field.h"

#include <algorithm>

void append_csv_field(std::string& out, std::string_view field) {
    // One comparison per character (find_first_of searches the set for each one).
    const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}
