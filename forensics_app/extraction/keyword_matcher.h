#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One keyword and its number of whole-word, case-insensitive occurrences in a text.
struct KeywordCount {
    std::string keyword;
    std::uint64_t count = 0;

    bool operator==(const KeywordCount&) const = default;
};

// The counts of one scan: only keywords found at least once, in the order of the keyword list.
using KeywordCounts = std::vector<KeywordCount>;

// Counts whole-word, case-insensitive occurrences of many keywords in one pass over a text.
//
// Built once per keyword list: one Aho-Corasick automaton over the lower-cased keywords, with
// byte classes and a dense transition table for the shallow (hot) states. ASCII upper-case
// letters share the class of their lower-case form, so ASCII text is walked where it stands. A
// scan goes through the text in blocks: a block that is ASCII (with the few bytes around it) is
// walked in place, and any other block is first given its full Unicode lower-case form in a
// buffer of about a block's size, which is walked instead. The automaton's state, the offsets of
// occurrences and the characters around a block's edges carry from block to block, so the counts
// are those of walking the whole lower-cased text at once: per keyword, occurrences taken left to
// right without overlap, and only where a word boundary lies at both ends, as when searching for
// each keyword on its own.
//
// A matcher does not change after construction: one instance may serve several threads at once.
class KeywordMatcher {
  public:
    // How the automaton is laid out; the counts never depend on it.
    struct Layout {
        // At most this many entries in the dense table; deeper states keep sparse edges and
        // fall back along their failure links.
        std::size_t max_dense_entries = std::size_t{4} << 20;
        // Use 16-bit state ids when every state is dense and there are fewer than 32768.
        bool narrow_ids = true;
        // A scan goes through the text in blocks of about this many bytes (cut where the
        // lower-case form allows).
        std::size_t block_bytes = std::size_t{64} << 10;
    };

    explicit KeywordMatcher(std::vector<std::string> keywords = {})
        : KeywordMatcher(std::move(keywords), Layout{}) {}
    KeywordMatcher(std::vector<std::string> keywords, const Layout& layout);

    const std::vector<std::string>& keywords() const { return keywords_; }
    bool empty() const { return keywords_.empty(); }

    KeywordCounts count(std::string_view text) const;

    // Size of the automaton, for diagnostics and benchmarks.
    std::size_t state_count() const { return fail_.size(); }
    std::size_t dense_state_count() const { return dense_states_; }

  private:
    struct Pattern {
        std::uint32_t length = 0;  // bytes of the lower-cased keyword
        bool first_is_word = false;
        bool last_is_word = false;
    };
    struct SparseEdge {
        std::uint32_t byte_class;
        std::uint32_t target;  // encoded state, match flag included
    };
    struct Scan;
    struct Window;

    void build(const std::vector<std::string>& lowered, const Layout& layout);
    std::uint32_t sparse_step(std::uint32_t state, std::uint32_t byte_class) const;
    std::uint32_t state_id(std::uint32_t encoded) const;
    // Goes through the text block by block and hands each block's window to `run`.
    template <typename Run>
    void walk(std::string_view text, Scan& scan, const Run& run_window) const;
    // Walk one window from `state` and return the state after it.
    template <bool AllDense, bool Ascii>
    std::uint32_t run(const Window& window, std::uint32_t state, Scan& scan) const;
    template <bool Ascii>
    std::uint32_t run_narrow(const Window& window, std::uint32_t state, Scan& scan) const;
    // Handles the keywords that end at window position `end` in state `id`: checks the word
    // boundaries, then counts the occurrence at once, or (Deferred) queues it for accept().
    template <bool Ascii, bool Deferred>
    void report(std::uint32_t id, std::size_t end, const Window& window, Scan& scan) const;
    void accept(std::uint32_t pattern, std::uint64_t end, Scan& scan) const;

    std::vector<std::string> keywords_;
    std::vector<std::uint32_t> pattern_of_keyword_;
    std::vector<Pattern> patterns_;
    std::size_t max_pattern_bytes_ = 0;
    std::size_t block_bytes_ = 0;

    std::uint8_t byte_class_[256] = {};
    std::uint32_t stride_shift_ = 0;  // row stride is 1 << stride_shift_
    std::size_t dense_states_ = 0;
    std::uint32_t dense_limit_ = 0;  // encoded values below this are dense rows
    std::vector<std::uint32_t> dense_;
    // The same table with 16-bit state ids (bit 15: has output), when every state is dense and
    // there are fewer than 32768: half the cache footprint for lists of a few thousand keywords.
    std::vector<std::uint16_t> narrow_;

    // Per state (in breadth-first order).
    std::vector<std::uint32_t> fail_;
    std::vector<std::int32_t> own_pattern_;
    std::vector<std::uint32_t> dict_link_;       // next state on the fail chain with a pattern
    std::vector<std::uint8_t> all_end_in_word_;  // every keyword ending here ends in a word char
    std::vector<std::uint32_t> sparse_begin_;    // edges of state i (sparse states only)
    std::vector<SparseEdge> sparse_edges_;
};

// The keyword counts of one text and the status-log line for them
// ("Found {total} keyword matches in {source_name}"), present only when something was found.
struct KeywordScan {
    KeywordCounts counts;
    std::optional<std::string> log_line;
};

KeywordScan scan_text_for_keywords(const KeywordMatcher& matcher, std::string_view text,
                                   std::string_view source_name);
