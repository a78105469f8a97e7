#include "extraction/keyword_matcher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

#include "common/unicode_text.h"

namespace {

constexpr std::uint32_t kMatch = 0x80000000u;  // flag on an encoded state: it has output
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Checks 64 bytes at a time and stops at the first group with a byte above 0x7F.
bool all_ascii(std::string_view text) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 64 <= text.size(); i += 64) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i + k, 8);
            bits |= word;
        }
        if ((bits & kHigh) != 0) {
            return false;
        }
    }
    std::uint64_t bits = 0;
    for (; i < text.size(); ++i) {
        bits |= static_cast<unsigned char>(text[i]);
    }
    return (bits & kHigh) == 0;
}

constexpr bool ascii_word(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <bool Ascii>
bool word_before(std::string_view text, std::size_t pos) {
    if (pos == 0) {
        return false;
    }
    const auto c = static_cast<unsigned char>(text[pos - 1]);
    if (Ascii || c < 0x80) {
        return ascii_word(c);
    }
    return unicode_text::is_word_char(unicode_text::decode_before(text, pos));
}

template <bool Ascii>
bool word_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return false;
    }
    const auto c = static_cast<unsigned char>(text[pos]);
    if (Ascii || c < 0x80) {
        return ascii_word(c);
    }
    return unicode_text::is_word_char(unicode_text::decode_at(text, pos));
}

}  // namespace

// Offsets in the whole lower-cased text ("text offsets") locate occurrences across blocks.
struct KeywordMatcher::Scan {
    struct Candidate {
        std::uint64_t end;  // text offset
        std::uint32_t pattern;
    };
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> next_allowed;  // earliest start of the next counted occurrence
    std::vector<Candidate> pending;           // boundary-checked, not yet checked for overlap
};

// One block as the automaton walks it: text[begin, end) in lower-case form (ASCII letters may
// keep their case: the byte classes fold them). Around it lie at least the bytes that the word
// boundaries of its occurrences need: from one character before the longest keyword's length
// ahead of `begin`, or else from the start of the text, up to the character at `end`, or else to
// the end of the text.
struct KeywordMatcher::Window {
    std::string_view text;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t base = 0;  // text offset of text[0], modulo 2^64
};

KeywordMatcher::KeywordMatcher(std::vector<std::string> keywords, const Layout& layout)
    : keywords_(std::move(keywords)), block_bytes_(std::max<std::size_t>(1, layout.block_bytes)) {
    std::unordered_map<std::string, std::uint32_t> index;
    std::vector<std::string> lowered;
    pattern_of_keyword_.reserve(keywords_.size());
    for (const auto& keyword : keywords_) {
        std::string lower = unicode_text::to_lower(keyword);
        auto [it, inserted] = index.emplace(lower, static_cast<std::uint32_t>(lowered.size()));
        if (inserted) {
            lowered.push_back(std::move(lower));
        }
        pattern_of_keyword_.push_back(it->second);
    }
    build(lowered, layout);
}

void KeywordMatcher::build(const std::vector<std::string>& lowered, const Layout& layout) {
    // Byte classes: one per byte that occurs in a keyword, class 0 for all others. ASCII
    // upper-case letters share the class of their lower-case form, which folds the ASCII part
    // of the lower-case mapping into the scan.
    bool used[256] = {};
    for (const auto& pattern : lowered) {
        for (char c : pattern) {
            used[static_cast<unsigned char>(c)] = true;
        }
    }
    std::uint32_t classes = 1;
    for (int b = 0; b < 256; ++b) {
        byte_class_[b] = used[b] ? static_cast<std::uint8_t>(classes++) : 0;
    }
    for (int b = 'A'; b <= 'Z'; ++b) {
        byte_class_[b] = byte_class_[b + ('a' - 'A')];
    }
    stride_shift_ = 0;
    while ((1u << stride_shift_) < classes) {
        ++stride_shift_;
    }

    // The trie, in insertion order.
    struct Node {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> children;  // class, node
        std::int32_t pattern = -1;
    };
    std::vector<Node> trie(1);
    patterns_.assign(lowered.size(), Pattern{});
    for (std::size_t p = 0; p < lowered.size(); ++p) {
        const std::string& text = lowered[p];
        if (text.empty()) {
            continue;  // never counted
        }
        std::uint32_t node = 0;
        for (char c : text) {
            const std::uint32_t cls = byte_class_[static_cast<unsigned char>(c)];
            auto& children = trie[node].children;
            auto it = std::find_if(children.begin(), children.end(),
                                   [cls](const auto& edge) { return edge.first == cls; });
            if (it != children.end()) {
                node = it->second;
            } else {
                const auto next = static_cast<std::uint32_t>(trie.size());
                trie[node].children.emplace_back(cls, next);
                trie.emplace_back();
                node = next;
            }
        }
        trie[node].pattern = static_cast<std::int32_t>(p);
        patterns_[p].length = static_cast<std::uint32_t>(text.size());
        max_pattern_bytes_ = std::max(max_pattern_bytes_, text.size());
        patterns_[p].first_is_word = unicode_text::is_word_char(unicode_text::decode_at(text, 0));
        patterns_[p].last_is_word =
            unicode_text::is_word_char(unicode_text::decode_before(text, text.size()));
    }

    // Breadth-first numbering: shallow states get the small ids and the dense rows.
    const std::size_t n = trie.size();
    std::vector<std::uint32_t> order;
    order.reserve(n);
    order.push_back(0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto& children = trie[order[i]].children;
        std::sort(children.begin(), children.end());
        for (const auto& edge : children) {
            order.push_back(edge.second);
        }
    }
    std::vector<std::uint32_t> new_id(n);
    for (std::size_t i = 0; i < n; ++i) {
        new_id[order[i]] = static_cast<std::uint32_t>(i);
    }
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> children(n);
    own_pattern_.assign(n, -1);
    for (std::size_t old = 0; old < n; ++old) {
        const std::uint32_t id = new_id[old];
        own_pattern_[id] = trie[old].pattern;
        for (const auto& edge : trie[old].children) {
            children[id].emplace_back(edge.first, new_id[edge.second]);
        }
    }
    trie.clear();

    auto child = [&](std::uint32_t state, std::uint32_t cls) -> std::uint32_t {
        for (const auto& edge : children[state]) {
            if (edge.first == cls) {
                return edge.second;
            }
        }
        return kNone;
    };

    // Failure and dictionary links, in breadth-first order.
    fail_.assign(n, 0);
    dict_link_.assign(n, kNone);
    for (std::uint32_t u = 0; u < n; ++u) {
        for (const auto& [cls, c] : children[u]) {
            std::uint32_t f = 0;
            if (u != 0) {
                std::uint32_t s = fail_[u];
                for (;;) {
                    const std::uint32_t next = child(s, cls);
                    if (next != kNone) {
                        f = next;
                        break;
                    }
                    if (s == 0) {
                        break;
                    }
                    s = fail_[s];
                }
            }
            fail_[c] = f;
            dict_link_[c] = own_pattern_[f] >= 0 ? f : dict_link_[f];
        }
    }
    all_end_in_word_.assign(n, 1);
    for (std::uint32_t u = 1; u < n; ++u) {
        const bool own = own_pattern_[u] < 0 ||
                         patterns_[static_cast<std::size_t>(own_pattern_[u])].last_is_word;
        const bool rest = dict_link_[u] == kNone || all_end_in_word_[dict_link_[u]] != 0;
        all_end_in_word_[u] = own && rest ? 1 : 0;
    }

    // Encoding: dense state i is its row offset i << shift; sparse state i is
    // dense_limit_ + (i - dense_states_). States with output carry kMatch.
    const std::size_t row = std::size_t{1} << stride_shift_;
    dense_states_ =
        std::min<std::size_t>(n, std::max<std::size_t>(1, layout.max_dense_entries / row));
    dense_limit_ = static_cast<std::uint32_t>(dense_states_ << stride_shift_);
    if (dense_limit_ + (n - dense_states_) >= kMatch) {
        throw std::length_error("keyword list too large for the matcher");
    }
    auto encode = [&](std::uint32_t id) -> std::uint32_t {
        const std::uint32_t value =
            id < dense_states_ ? id << stride_shift_
                               : dense_limit_ + static_cast<std::uint32_t>(id - dense_states_);
        const bool output = own_pattern_[id] >= 0 || dict_link_[id] != kNone;
        return output ? value | kMatch : value;
    };

    dense_.assign(dense_states_ << stride_shift_, 0);
    for (std::uint32_t u = 0; u < dense_states_; ++u) {
        std::uint32_t* out = dense_.data() + (std::size_t{u} << stride_shift_);
        if (u == 0) {
            std::fill(out, out + row, encode(0));
        } else {
            // fail_[u] < u, so its row is complete.
            const std::uint32_t* from = dense_.data() + (std::size_t{fail_[u]} << stride_shift_);
            std::copy(from, from + row, out);
        }
        for (const auto& [cls, c] : children[u]) {
            out[cls] = encode(c);
        }
    }

    narrow_.clear();
    if (layout.narrow_ids && dense_states_ == n && n < 0x8000) {
        narrow_.resize(dense_.size());
        for (std::size_t i = 0; i < dense_.size(); ++i) {
            const std::uint32_t value = dense_[i];
            const auto id = static_cast<std::uint16_t>((value & ~kMatch) >> stride_shift_);
            narrow_[i] = static_cast<std::uint16_t>((value & kMatch) ? id | 0x8000u : id);
        }
    }

    sparse_begin_.assign(n - dense_states_ + 1, 0);
    sparse_edges_.clear();
    for (std::size_t u = dense_states_; u < n; ++u) {
        sparse_begin_[u - dense_states_] = static_cast<std::uint32_t>(sparse_edges_.size());
        for (const auto& [cls, c] : children[u]) {
            sparse_edges_.push_back({cls, encode(c)});
        }
    }
    sparse_begin_[n - dense_states_] = static_cast<std::uint32_t>(sparse_edges_.size());
}

std::uint32_t KeywordMatcher::state_id(std::uint32_t encoded) const {
    return encoded < dense_limit_
               ? encoded >> stride_shift_
               : static_cast<std::uint32_t>(encoded - dense_limit_ + dense_states_);
}

std::uint32_t KeywordMatcher::sparse_step(std::uint32_t state, std::uint32_t byte_class) const {
    std::uint32_t id = state_id(state);
    for (;;) {
        if (id < dense_states_) {
            return dense_[(std::size_t{id} << stride_shift_) + byte_class];
        }
        const std::size_t k = id - dense_states_;
        for (std::uint32_t e = sparse_begin_[k]; e < sparse_begin_[k + 1]; ++e) {
            if (sparse_edges_[e].byte_class == byte_class) {
                return sparse_edges_[e].target;
            }
        }
        id = fail_[id];
    }
}

template <bool Ascii, bool Deferred>
void KeywordMatcher::report(std::uint32_t id, std::size_t end, const Window& window,
                            Scan& scan) const {
    const std::string_view text = window.text;
    // Most candidates end inside a longer word; when every keyword ending here ends with a word
    // character, one look at the next character rejects them all.
    const bool after = word_at<Ascii>(text, end);
    if (after && all_end_in_word_[id]) {
        return;
    }
    if (own_pattern_[id] < 0) {
        id = dict_link_[id];
    }
    for (; id != kNone; id = dict_link_[id]) {
        const auto p = static_cast<std::uint32_t>(own_pattern_[id]);
        const Pattern& pattern = patterns_[p];
        const std::size_t start = end - pattern.length;
        if (!Deferred && window.base + start < scan.next_allowed[p]) {
            continue;  // overlaps the previous occurrence of this keyword
        }
        if (after == pattern.last_is_word ||
            word_before<Ascii>(text, start) == pattern.first_is_word) {
            continue;
        }
        if constexpr (Deferred) {
            scan.pending.push_back({window.base + end, p});
        } else {
            ++scan.counts[p];
            scan.next_allowed[p] = window.base + end;
        }
    }
}

void KeywordMatcher::accept(std::uint32_t pattern, std::uint64_t end, Scan& scan) const {
    if (end - patterns_[pattern].length >= scan.next_allowed[pattern]) {
        ++scan.counts[pattern];
        scan.next_allowed[pattern] = end;
    }
}

template <bool AllDense, bool Ascii>
std::uint32_t KeywordMatcher::run(const Window& window, std::uint32_t state, Scan& scan) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.text.data());
    const std::uint32_t* dense = dense_.data();
    for (std::size_t i = window.begin; i < window.end; ++i) {
        const std::uint32_t cls = byte_class_[bytes[i]];
        std::uint32_t next;
        if constexpr (AllDense) {
            next = dense[state + cls];
        } else {
            next = state < dense_limit_ ? dense[state + cls] : sparse_step(state, cls);
        }
        if (next & kMatch) [[unlikely]] {
            next &= ~kMatch;
            report<Ascii, false>(state_id(next), i + 1, window, scan);
        }
        state = next;
    }
    return state;
}

// The table walk is bound by the latency of one lookup after the other. To overlap two walks,
// each stretch of a window is cut in two halves that are walked side by side. The second walk
// starts from the root a longest keyword's length before its half, which brings it to the exact
// state by the time its half begins. Its occurrences are queued and checked for overlap once the
// first half is done, so every keyword still takes its occurrences left to right.
template <bool Ascii>
std::uint32_t KeywordMatcher::run_narrow(const Window& window, std::uint32_t state,
                                         Scan& scan) const {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.text.data());
    const std::size_t n = window.end;
    const std::uint16_t* table = narrow_.data();
    const std::uint8_t* classes = byte_class_;
    const std::uint32_t shift = stride_shift_;
    const std::size_t warmup = max_pattern_bytes_;
    auto step = [&](std::uint32_t from, std::size_t i) -> std::uint32_t {
        return table[(from << shift) + classes[bytes[i]]];
    };

    std::size_t pos = window.begin;
    while (pos < n) {
        const std::size_t block_end = std::min(n, pos + kBlock);
        const std::size_t length = block_end - pos;
        if (length < 4 * warmup + 256) {
            for (std::size_t i = pos; i < block_end; ++i) {
                std::uint32_t next = step(state, i);
                if (next & 0x8000u) [[unlikely]] {
                    next &= 0x7FFFu;
                    report<Ascii, false>(next, i + 1, window, scan);
                }
                state = next;
            }
            pos = block_end;
            continue;
        }
        const std::size_t mid = pos + (length + warmup) / 2;
        std::size_t a = pos;
        std::size_t b = mid - warmup;
        std::uint32_t state_a = state;
        std::uint32_t state_b = 0;
        scan.pending.clear();
        auto step_b = [&] {
            std::uint32_t next = step(state_b, b);
            if (next & 0x8000u) [[unlikely]] {
                next &= 0x7FFFu;
                if (b >= mid) {
                    report<Ascii, true>(next, b + 1, window, scan);
                }
            }
            state_b = next;
        };
        const std::size_t both = std::min(mid - a, block_end - b);
        for (std::size_t k = 0; k < both; ++k, ++a, ++b) {
            std::uint32_t next_a = step(state_a, a);
            std::uint32_t next_b = step(state_b, b);
            if ((next_a | next_b) & 0x8000u) [[unlikely]] {
                if (next_a & 0x8000u) {
                    next_a &= 0x7FFFu;
                    report<Ascii, false>(next_a, a + 1, window, scan);
                }
                if (next_b & 0x8000u) {
                    next_b &= 0x7FFFu;
                    if (b >= mid) {
                        report<Ascii, true>(next_b, b + 1, window, scan);
                    }
                }
            }
            state_a = next_a;
            state_b = next_b;
        }
        for (; a < mid; ++a) {
            std::uint32_t next = step(state_a, a);
            if (next & 0x8000u) [[unlikely]] {
                next &= 0x7FFFu;
                report<Ascii, false>(next, a + 1, window, scan);
            }
            state_a = next;
        }
        for (; b < block_end; ++b) {
            step_b();
        }
        for (const auto& candidate : scan.pending) {
            accept(candidate.pattern, candidate.end, scan);
        }
        state = state_b;
        pos = block_end;
    }
    return state;
}

template <typename Run>
void KeywordMatcher::walk(std::string_view text, Scan& scan, const Run& run_window) const {
    const std::size_t n = text.size();
    // Bytes kept before a block: one character before the longest keyword, with room to spare
    // for starting that character at a code point.
    const std::size_t context = max_pattern_bytes_ + 8;
    std::string lowered;  // kept bytes, the block's lower-case form, the next character's
    bool last_lowered = false;
    std::size_t lowered_end = 0;  // end of the last lowered block in `lowered`
    std::uint64_t offset = 0;     // text offset of text[pos]
    std::uint32_t state = 0;
    for (std::size_t pos = 0; pos < n;) {
        const std::size_t cut = unicode_text::lower_case_cut(text, pos + block_bytes_);
        const std::size_t from = pos > context ? pos - context : 0;
        if (all_ascii(text.substr(from, std::min(n, cut + 1) - from))) {
            // The block, the bytes before it and the character after it are ASCII: their
            // lower-case form differs only in letter case, which the byte classes fold.
            state = run_window(Window{text, pos, cut, offset - pos}, state, scan, std::true_type{});
            offset += cut - pos;
            last_lowered = false;
        } else {
            std::size_t kept = 0;
            if (last_lowered) {
                std::size_t first = lowered_end > context ? lowered_end - context : 0;
                while (first < lowered_end &&
                       (static_cast<unsigned char>(lowered[first]) & 0xC0) == 0x80) {
                    ++first;
                }
                kept = lowered_end - first;
                std::memmove(lowered.data(), lowered.data() + first, kept);
            } else {
                // After a block walked in place: ASCII, the same as its lower-case form up to
                // letter case.
                kept = pos - from;
                if (lowered.size() < kept) {
                    lowered.resize(kept);
                }
                std::memcpy(lowered.data(), text.data() + from, kept);
            }
            const std::size_t end =
                unicode_text::lower_into(text.substr(pos, cut - pos), lowered, kept);
            std::size_t view_end = end;
            if (cut < n) {
                // The next character, lower-cased on its own, for the word boundary at the
                // block's end. After a cut it begins as it will in the next block: Σ there is
                // never final, and İ begins with i either way.
                const std::size_t length =
                    std::max<std::size_t>(1, unicode_text::valid_sequence_length(text, cut));
                view_end = unicode_text::lower_into(text.substr(cut, length), lowered, end);
            }
            state = run_window(
                Window{std::string_view(lowered.data(), view_end), kept, end, offset - kept}, state,
                scan, std::false_type{});
            offset += end - kept;
            lowered_end = end;
            last_lowered = true;
        }
        pos = cut;
    }
}

KeywordCounts KeywordMatcher::count(std::string_view text) const {
    KeywordCounts result;
    if (keywords_.empty() || text.empty()) {
        return result;
    }
    Scan scan;
    scan.counts.assign(patterns_.size(), 0);
    scan.next_allowed.assign(patterns_.size(), 0);
    if (!narrow_.empty()) {
        walk(text, scan, [this](const Window& window, std::uint32_t state, Scan& s, auto ascii) {
            return run_narrow<decltype(ascii)::value>(window, state, s);
        });
    } else if (dense_states_ == fail_.size()) {
        walk(text, scan, [this](const Window& window, std::uint32_t state, Scan& s, auto ascii) {
            return run<true, decltype(ascii)::value>(window, state, s);
        });
    } else {
        walk(text, scan, [this](const Window& window, std::uint32_t state, Scan& s, auto ascii) {
            return run<false, decltype(ascii)::value>(window, state, s);
        });
    }
    for (std::size_t k = 0; k < keywords_.size(); ++k) {
        const std::uint64_t found = scan.counts[pattern_of_keyword_[k]];
        if (found > 0) {
            result.push_back({keywords_[k], found});
        }
    }
    return result;
}

KeywordScan scan_text_for_keywords(const KeywordMatcher& matcher, std::string_view text,
                                   std::string_view source_name) {
    KeywordScan scan;
    if (matcher.empty() || text.empty()) {
        return scan;
    }
    scan.counts = matcher.count(text);
    if (!scan.counts.empty()) {
        std::uint64_t total = 0;
        for (const auto& entry : scan.counts) {
            total += entry.count;
        }
        scan.log_line =
            "Found " + std::to_string(total) + " keyword matches in " + std::string(source_name);
    }
    return scan;
}
