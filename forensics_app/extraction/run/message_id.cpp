/*
 * Turns the identifier box into the set of normalized Message-IDs a run searches for, and into the
 * log lines that announce them. The text is split into lines and each line is normalized; empty
 * results vanish and duplicates merge in the std::set.
 */
#include "extraction/run/message_id.h"

#include "common/unicode_text.h"

std::string normalize_message_id(std::string_view text) {
    text = unicode_text::trim_white_space(text);
    // Brackets are removed after the blanks, so "< a@b >" keeps its inner spaces, while "<<a@b>>"
    // gives "a@b".
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) {
        text.remove_suffix(1);
    }
    return unicode_text::to_lower(text);
}

std::vector<std::string> message_id_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // `<` means a trailing line break adds no empty line; CR LF yields an empty entry between its
    // two characters, which the cleaning step drops.
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.emplace_back(text, pos, end - pos);
        pos = end + 1;
    }
    return lines;
}

std::set<std::string> clean_message_id_list(const std::vector<std::string>& identifiers) {
    std::set<std::string> ids;
    for (const std::string& identifier : identifiers) {
        std::string id = normalize_message_id(identifier);
        if (!id.empty()) {
            ids.insert(std::move(id));
        }
    }
    return ids;
}

std::set<std::string> clean_message_ids(const std::string& text) {
    return clean_message_id_list(message_id_lines(text));
}

std::vector<std::string> message_id_log_lines(const std::set<std::string>& ids) {
    std::vector<std::string> lines{"Input IDs to search for (" + std::to_string(ids.size()) + "):"};
    size_t shown = 0;
    for (const std::string& id : ids) {  // std::set of UTF-8: byte order is code-point order
        // At most five ids are listed, in byte order.
        if (shown++ == 5) {
            break;
        }
        lines.push_back("  - " + id);
    }
    if (ids.size() > 5) {
        lines.push_back("  ... (and more)");
    }
    return lines;
}
