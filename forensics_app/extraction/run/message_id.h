#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// A Message-ID as a run compares it: surrounding white space trimmed, then every '<' and '>' at
// either end removed, then lower-cased with the full Unicode mapping.
std::string normalize_message_id(std::string_view text);

// The lines of the identifier box, as typed (split at CR, LF or CR LF).
std::vector<std::string> message_id_lines(const std::string& text);
// Cleans a list of identifiers: each normalized; empty results dropped, duplicates merged.
std::set<std::string> clean_message_id_list(const std::vector<std::string>& identifiers);
// clean_message_id_list of the identifier box's lines.
std::set<std::string> clean_message_ids(const std::string& text);

// The log lines that announce the identifiers of a run.
std::vector<std::string> message_id_log_lines(const std::set<std::string>& ids);
