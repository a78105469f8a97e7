#include "extraction/keyword_snippet.h"

#include "common/unicode_text.h"

namespace ut = unicode_text;

namespace {

bool word_at_start(std::string_view text, std::size_t pos) {
    return pos < text.size() && ut::is_word_char(ut::decode_at(text, pos));
}

bool word_before(std::string_view text, std::size_t pos) {
    return pos > 0 && ut::is_word_char(ut::decode_before(text, pos));
}

// Whether a keyword occurrence at [begin, end) stands as the matcher counts it: a word
// character at either end of the keyword must not continue into the text around it.
bool stands_alone(std::string_view text, std::size_t begin, std::size_t end,
                  std::string_view keyword) {
    if (word_at_start(keyword, 0) && word_before(text, begin)) {
        return false;
    }
    if (word_before(keyword, keyword.size()) && word_at_start(text, end)) {
        return false;
    }
    return true;
}

bool continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// `text[begin, end)` on one line, with "…" where it was cut.
std::string one_line(std::string_view text, std::size_t begin, std::size_t end) {
    while (begin > 0 && continuation_byte(text[begin])) {
        --begin;
    }
    while (end < text.size() && continuation_byte(text[end])) {
        ++end;
    }
    std::string line;
    if (begin > 0) {
        line += "…";
    }
    bool blank = false;
    for (std::size_t i = begin; i < end;) {
        std::size_t length = 1;
        const char32_t c = ut::decode_at(text, i, &length);
        if (ut::is_white_space(c) || c < 0x20) {
            blank = !line.empty() && line != "…";
        } else {
            if (blank) {
                line += ' ';
                blank = false;
            }
            line.append(text.substr(i, length));
        }
        i += length;
    }
    if (end < text.size()) {
        line += "…";
    }
    return line;
}

}  // namespace

std::vector<KeywordSnippet> keyword_snippets(std::string_view text,
                                             const std::vector<std::string>& keywords) {
    std::vector<KeywordSnippet> snippets;
    if (keywords.empty() || text.empty()) {
        return snippets;
    }
    std::string valid;
    if (!ut::is_valid_utf8(text)) {
        valid = ut::replace_invalid_utf8(text);
        text = valid;
    }
    const std::string lowered = ut::to_lower(text);
    // Offsets agree only when lower-casing kept every character's length.
    const std::string_view shown = lowered.size() == text.size() ? text : std::string_view(lowered);
    for (const std::string& keyword : keywords) {
        const std::string needle = ut::to_lower(keyword);
        if (needle.empty()) {
            continue;
        }
        for (std::size_t at = lowered.find(needle); at != std::string::npos;
             at = lowered.find(needle, at + 1)) {
            const std::size_t end = at + needle.size();
            if (!stands_alone(lowered, at, end, needle)) {
                continue;
            }
            const std::size_t begin = at > kSnippetContext ? at - kSnippetContext : 0;
            const std::size_t stop = std::min(shown.size(), end + kSnippetContext);
            snippets.push_back({std::string(), keyword, one_line(shown, begin, stop)});
            break;
        }
    }
    return snippets;
}
