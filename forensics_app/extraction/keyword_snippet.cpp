#include "extraction/keyword_snippet.h"

#include <algorithm>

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

namespace {

// How far one window reaches back into the previous one: an occurrence that a window's end cuts
// lies whole in the next window.
std::size_t overlap_for(const std::vector<std::string>& needles) {
    std::size_t longest = 0;
    for (const std::string& needle : needles) {
        longest = std::max(longest, needle.size());
    }
    return 4 * longest + 16;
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
    std::vector<std::string> needles;
    for (const std::string& keyword : keywords) {
        needles.push_back(ut::to_lower(keyword));
    }
    std::vector<bool> done(keywords.size(), false);
    std::size_t left = keywords.size();
    const std::size_t overlap = overlap_for(needles);
    // The text is lower-cased a window at a time into one buffer, and the walk stops once every
    // keyword has its snippet: a text costs a window's memory, and usually a window's time.
    std::string lowered;
    for (std::size_t from = 0; from < text.size() && left > 0;) {
        const std::size_t begin =
            from == 0 ? 0 : ut::lower_case_cut(text, from > overlap ? from - overlap : 0);
        const std::size_t end = ut::lower_case_cut(text, std::min(text.size(), from + kWindow));
        const std::size_t length = ut::lower_into(text.substr(begin, end - begin), lowered, 0);
        const std::string_view window(lowered.data(), length);
        // Where lower-casing kept every byte in place, offsets and the snippet are the text's.
        const bool in_place = length == end - begin;
        for (std::size_t k = 0; k < needles.size(); ++k) {
            if (done[k] || needles[k].empty()) {
                continue;
            }
            for (std::size_t at = window.find(needles[k]); at != std::string_view::npos;
                 at = window.find(needles[k], at + 1)) {
                const std::size_t stop = at + needles[k].size();
                const bool alone = in_place
                                       ? stands_alone(text, begin + at, begin + stop, needles[k])
                                       : stands_alone(window, at, stop, needles[k]);
                if (!alone) {
                    continue;
                }
                const std::string_view shown = in_place ? text : window;
                const std::size_t hit = in_place ? begin + at : at;
                const std::size_t hit_end = in_place ? begin + stop : stop;
                snippets.push_back(
                    {std::string(), keywords[k],
                     one_line(shown, hit > kSnippetContext ? hit - kSnippetContext : 0,
                              std::min(shown.size(), hit_end + kSnippetContext))});
                done[k] = true;
                --left;
                break;
            }
        }
        if (end == text.size()) {
            break;
        }
        from = end;
    }
    // In the order of `keywords`, as the counts are.
    std::vector<KeywordSnippet> ordered;
    for (const std::string& keyword : keywords) {
        for (KeywordSnippet& snippet : snippets) {
            if (snippet.keyword == keyword && !snippet.text.empty()) {
                ordered.push_back(std::move(snippet));
                snippet.text.clear();
                break;
            }
        }
    }
    return ordered;
}
