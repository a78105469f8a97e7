// Keyword matcher throughput with 10, 100 and 1,000 keywords.
//
// First a table, one row per list: real text against an ASCII-only copy of it, in one run. The
// real text is about QUELVANE_BENCH_MB megabytes (default 200) of lines from this machine's
// documentation (/usr/share/doc), fortunes (/usr/share/games/fortunes, when installed) and the
// project's real mail (tests/data/real/mail; run from the project root or set
// QUELVANE_SOURCE_DIR), arranged so that one line in eight holds a non-ASCII letter. The copy has
// every non-ASCII character replaced by ASCII letters of the same byte length. Times are the best
// of three scans in thread CPU time; the counts on the first megabyte are checked against the
// reference search of the tests, and the memory that a scan allocates on top of the text is
// shown. Then the Google Benchmark cases on generated English-like text.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/unicode_text.h"
#include "extraction/keyword_matcher.h"
#include "support/keyword_reference.h"

// Allocation accounting for the table: bytes live now and the most live at once since the last
// reset, so that a scan's own memory shows apart from the text's.
namespace {
// Bytes currently held through the replaced global operators, counted with malloc_usable_size
// rather than the requested size, so the figure includes the allocator's rounding.
std::size_t g_live = 0;
// Highest g_live since time_scans last set it to the live count; time_scans subtracts the live
// count at the start of a scan to get that scan's own extra memory.
std::size_t g_peak = 0;

// Every replaced new and new[] comes here. A zero-byte request still gets a distinct one-byte
// block, and a failed malloc throws std::bad_alloc, as operator new must, instead of returning
// null.
void* counted_allocation(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    // Adding the usable size, not size, keeps the books balanced with counted_release, which can
    // only ask a block for its usable size.
    g_live += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_live);
    return p;
}

// Shared by every replaced delete. Null is ignored, as deleting a null pointer must be, and the
// sized forms drop their size argument because the usable size is what was added.
void counted_release(void* p) {
    if (p != nullptr) {
        g_live -= malloc_usable_size(p);
        std::free(p);
    }
}
}  // namespace

// Replacing the global operators routes the matcher's and the containers' allocations through the
// counter, so a scan's memory can be measured without changing KeywordMatcher.
void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
void operator delete(void* p) noexcept {
    counted_release(p);
}
void operator delete[](void* p) noexcept {
    counted_release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_release(p);
}

namespace {

// Common words take the top Zipf ranks, so "the" at index 0 is the most frequent. There are 68 in
// all, and indices 50 to 67, "meeting" to "trading", are the business words.
const char* const kCommon[] = {
    "the",   "of",      "and",     "to",      "a",        "in",     "is",       "that",
    "for",   "it",      "as",      "was",     "with",     "be",     "by",       "on",
    "not",   "he",      "this",    "are",     "or",       "his",    "from",     "at",
    "which", "but",     "have",    "an",      "had",      "they",   "you",      "were",
    "their", "one",     "all",     "we",      "can",      "her",    "has",      "there",
    "been",  "if",      "more",    "when",    "will",     "would",  "who",      "so",
    "no",    "please",  "meeting", "report",  "account",  "bank",   "payment",  "invoice",
    "team",  "project", "thanks",  "regards", "attached", "review", "contract", "price",
    "gas",   "power",   "deal",    "trading"};

// A vocabulary of common words followed by generated ones, drawn with a Zipf law.
class EnglishLikeText {
  public:
    // The fixed seed 42 makes the vocabulary and every generated text the same from run to run, so
    // throughput figures compare across builds.
    EnglishLikeText() : rng_(42) {
        for (const char* word : kCommon) {
            vocabulary_.emplace_back(word);
        }
        // Generated words are one to four syllables of onset, vowel and coda. The empty coda is
        // listed twice, so open syllables come up more often.
        const char* onsets[] = {"b", "c", "d", "f",  "g",  "h",  "l",  "m",  "n",  "p",  "r", "s",
                                "t", "v", "w", "br", "cr", "st", "tr", "pl", "sh", "ch", "th"};
        const char* vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "io"};
        const char* codas[] = {"", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "ck", "m"};
        std::uniform_int_distribution<int> syllables(1, 4);
        while (vocabulary_.size() < 20000) {
            std::string word;
            for (int s = syllables(rng_); s > 0; --s) {
                word += onsets[rng_() % std::size(onsets)];
                word += vowels[rng_() % std::size(vowels)];
                word += codas[rng_() % std::size(codas)];
            }
            vocabulary_.push_back(word);
        }
        // cumulative_[r-1] holds the harmonic sum 1 + 1/2 + ... + 1/r, so rank r weighs 1/r: "the"
        // is drawn twice as often as rank 2 and 100 times as often as rank 100.
        double total = 0;
        for (std::size_t rank = 1; rank <= vocabulary_.size(); ++rank) {
            total += 1.0 / static_cast<double>(rank);
            cumulative_.push_back(total);
        }
    }

    // Zero-based: word(0) is "the", while the weights count ranks from 1.
    const std::string& word(std::size_t rank) const { return vocabulary_[rank]; }

    // Generation stops at the first word boundary at or past bytes, so the text can overrun by one
    // word and its separator; the 64 bytes of slack in reserve cover that.
    std::string generate(std::size_t bytes) {
        std::string text;
        text.reserve(bytes + 64);
        std::uniform_real_distribution<double> u(0.0, cumulative_.back());
        std::size_t sentence = 0;
        while (text.size() < bytes) {
            // Inverse-CDF sampling: lower_bound finds the first rank whose cumulative weight
            // reaches the draw. A draw of 1.2 lands on index 1 ("of"), because 1.0 < 1.2 ≤ 1.5.
            const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u(rng_));
            std::string w = vocabulary_[static_cast<std::size_t>(it - cumulative_.begin())];
            // The first word of a sentence, and one word in fifty elsewhere, is capitalised. Every
            // vocabulary word starts with a lowercase ASCII letter, so the arithmetic maps
            // 'a'..'z' onto 'A'..'Z'.
            if (sentence == 0 || rng_() % 50 == 0) {
                w[0] = static_cast<char>(w[0] - 'a' + 'A');
            }
            text += w;
            ++sentence;
            // One draw picks the separator. After at least nine words, r below 12 ends the
            // sentence, and r of 0 or 1 also ends the line. Otherwise r below 18 gives a comma: 6%
            // of the time after nine words, 18% before.
            const unsigned r = rng_() % 100;
            if (sentence > 8 && r < 12) {
                text += r < 2 ? ".\n" : ". ";
                sentence = 0;
            } else if (r < 18) {
                text += ", ";
            } else {
                text += ' ';
            }
        }
        return text;
    }

  private:
    std::mt19937_64 rng_;
    std::vector<std::string> vocabulary_;
    std::vector<double> cumulative_;
};

// One shared generator builds the Zipf vocabulary once, and keyword_list draws its words from the
// same ranks the corpus uses.
EnglishLikeText& generator() {
    static EnglishLikeText instance;
    return instance;
}

// Built once, on first use. QUELVANE_BENCH_MB sets the size in decimal megabytes (default 200,
// giving 200,000,000 bytes), and every benchmark case scans this same string.
const std::string& corpus() {
    static const std::string text = [] {
        const char* mb = std::getenv("QUELVANE_BENCH_MB");
        const std::size_t size = (mb ? std::strtoul(mb, nullptr, 10) : 200) * 1000 * 1000;
        return generator().generate(size);
    }();
    return text;
}

// Keyword lists like an analyst's: mostly rarer terms, some frequent business words (never
// function words such as "the"), some two-word phrases.
std::vector<std::string> keyword_list(std::size_t count) {
    // Seeding with count makes each list size reproducible, and lists of different sizes differ.
    std::mt19937 rng(static_cast<unsigned>(count));
    std::vector<std::string> keywords;
    const std::size_t first_business = 50;  // kCommon[50..] are business words
    // Ranks 200 to 19,999 skip all 68 common words and the most frequent generated ones.
    std::uniform_int_distribution<std::size_t> rank(200, 19999);
    while (keywords.size() < count) {
        // One draw in ten is a business word from indices 50 to 67, one in ten a rarer word
        // followed by any common word, and the rest a rarer word with a capital.
        const unsigned kind = rng() % 10;
        if (kind == 0) {
            keywords.push_back(
                generator().word(first_business + rng() % (std::size(kCommon) - first_business)));
        } else if (kind == 1) {
            keywords.push_back(generator().word(rank(rng)) + " " +
                               generator().word(rng() % std::size(kCommon)));
        } else {
            std::string word = generator().word(rank(rng));
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
            keywords.push_back(word);
        }
    }
    return keywords;
}

// found adds up across all iterations and is divided by the iteration count, so the matches
// counter is the total of one scan.
void BM_KeywordMatcher(benchmark::State& state) {
    const std::string& text = corpus();
    const KeywordMatcher matcher(keyword_list(static_cast<std::size_t>(state.range(0))));
    std::uint64_t found = 0;
    for (auto _ : state) {
        const KeywordCounts counts = matcher.count(text);
        for (const auto& entry : counts) {
            found += entry.count;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["states"] = static_cast<double>(matcher.state_count());
    state.counters["matches"] = static_cast<double>(found / state.iterations());
}

// Three fixed iterations per list size, since each iteration scans the whole corpus, 200 MB by
// default.
BENCHMARK(BM_KeywordMatcher)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Real text: lines of this machine's documentation, fortunes and the project's real mail.
namespace fs = std::filesystem;

// tests/data/real/mail is looked for under QUELVANE_SOURCE_DIR, or under the working directory
// when that is unset.
fs::path source_dir() {
    const char* dir = std::getenv("QUELVANE_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::current_path();
}

// Steps through the line one character at a time. ASCII bytes advance by one without decoding, and
// a lead byte is decoded, with decode_at giving the sequence length. Only letters count, so a line
// whose only non-ASCII characters are symbols stays in the ASCII pool.
bool has_non_ascii_letter(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 1;
        if (static_cast<unsigned char>(line[i]) >= 0x80) {
            if (u_isalpha(static_cast<UChar32>(unicode_text::decode_at(line, i, &length)))) {
                return true;
            }
        }
        i += length;
    }
    return false;
}

struct LinePools {
    std::vector<std::string> ascii;  // lines without a non-ASCII letter
    std::vector<std::string> other;  // lines with one
    std::size_t files = 0;
};

// Every regular, valid UTF-8 text file below the roots (compressed and binary files left out),
// in path order, cut into lines.
LinePools read_line_pools() {
    // Missing roots are skipped, and filesystem errors are reported through error instead of
    // thrown, so an unreadable tree doesn't stop the benchmark.
    std::vector<fs::path> paths;
    for (const fs::path& root : {fs::path("/usr/share/doc"), fs::path("/usr/share/games/fortunes"),
                                 source_dir() / "tests/data/real/mail"}) {
        std::error_code error;
        if (!fs::is_directory(root, error)) {
            continue;
        }
        for (fs::recursive_directory_iterator it(root, error), end; it != end;
             it.increment(error)) {
            // Keeps regular files that are not symlinks and not .gz, and that are under 16 MiB
            // (16u << 20 = 16,777,216 bytes).
            if (it->is_regular_file(error) && !it->is_symlink(error) &&
                it->path().extension() != ".gz" && it->file_size(error) < (16u << 20)) {
                paths.push_back(it->path());
            }
        }
    }
    // Sorting makes the pools, and so the corpus, identical on every run over the same files,
    // whatever order the iteration yields.
    std::sort(paths.begin(), paths.end());
    LinePools pools;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        // A NUL byte marks a binary file, and invalid UTF-8 would upset later decoding. Such files
        // are dropped whole and are not counted in files.
        if (text.find('\0') != std::string::npos || !unicode_text::is_valid_utf8(text)) {
            continue;
        }
        ++pools.files;
        // Each line keeps its newline, and a last line without one gets one added, so lines joined
        // later never run together.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            if (line.back() != '\n') {
                line += '\n';
            }
            (has_non_ascii_letter(line) ? pools.other : pools.ascii).push_back(std::move(line));
            at = end;
        }
    }
    return pools;
}

struct MixedCorpus {
    std::string real;   // every eighth line holds a non-ASCII letter
    std::string ascii;  // the same text, every non-ASCII character replaced by ASCII letters
    std::size_t files = 0;
    std::size_t lines = 0;
    std::size_t non_ascii_lines = 0;
};

// Lines with indices 7, 15, 23 and so on come from the non-ASCII pool, and the other seven of
// every eight from the ASCII pool. Each pool restarts from its beginning when used up, so a small
// pool repeats. Building stops after the line that takes real past bytes.
MixedCorpus build_mixed_corpus(std::size_t bytes) {
    const LinePools pools = read_line_pools();
    MixedCorpus corpus;
    corpus.files = pools.files;
    // Both pools are needed for the one-in-eight pattern. If either is empty, real stays empty and
    // print_mixed_table prints its message.
    if (pools.ascii.empty() || pools.other.empty()) {
        return corpus;
    }
    corpus.real.reserve(bytes + 4096);
    std::size_t next_ascii = 0;
    std::size_t next_other = 0;
    while (corpus.real.size() < bytes) {
        if (corpus.lines % 8 == 7) {
            corpus.real += pools.other[next_other++ % pools.other.size()];
            ++corpus.non_ascii_lines;
        } else {
            corpus.real += pools.ascii[next_ascii++ % pools.ascii.size()];
        }
        ++corpus.lines;
    }
    // The copy keeps every byte offset and line length of real: each non-ASCII sequence of n bytes
    // becomes n copies of one letter, 'a' + code point mod 26. For example, é (U+00E9 = 233, two
    // bytes) becomes "zz", since 233 mod 26 = 25.
    corpus.ascii = corpus.real;
    for (std::size_t i = 0; i < corpus.ascii.size();) {
        if (static_cast<unsigned char>(corpus.ascii[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        const char32_t c = unicode_text::decode_at(corpus.ascii, i, &length);
        for (std::size_t k = 0; k < length; ++k) {
            corpus.ascii[i + k] = static_cast<char>('a' + c % 26);
        }
        i += length;
    }
    return corpus;
}

// Lists like an analyst's, drawn from the text's own words: mostly rarer terms (a third of them
// with a non-ASCII letter), some capitalised, some two-word phrases.
std::vector<std::string> mixed_keyword_list(const std::string& text, std::size_t count) {
    // Frequencies come from at most the first 20 MiB of the text. A word is a run of is_word_char
    // characters at least three bytes long. The loop runs one step past the end, so a word that
    // reaches the end of the sample is still counted.
    std::unordered_map<std::string, std::size_t> frequency;
    const std::string_view sample(text.data(), std::min<std::size_t>(text.size(), 20u << 20));
    std::size_t word_start = std::string::npos;
    for (std::size_t i = 0; i <= sample.size();) {
        std::size_t length = 1;
        const bool word = i < sample.size() &&
                          unicode_text::is_word_char(unicode_text::decode_at(sample, i, &length));
        if (word && word_start == std::string::npos) {
            word_start = i;
        } else if (!word && word_start != std::string::npos) {
            if (i - word_start >= 3) {
                ++frequency[std::string(sample.substr(word_start, i - word_start))];
            }
            word_start = std::string::npos;
        }
        i += length;
    }
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (auto& [word, n] : frequency) {
        ranked.emplace_back(n, word);
    }
    // Sorted by descending count, with ties broken by descending word, so the ranking is
    // reproducible.
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    std::vector<std::string> plain;
    std::vector<std::string> accented;
    // The hundred most frequent words are not used alone, and ranks from 40,000 on are left out. A
    // word is plain when its code-point count equals its byte count, that is, when it is all
    // ASCII.
    for (std::size_t r = 100; r < ranked.size() && r < 40000; ++r) {
        const std::string& word = ranked[r].second;
        (unicode_text::code_point_count(word) == word.size() ? plain : accented).push_back(word);
    }
    std::mt19937 rng(static_cast<unsigned>(count));
    std::vector<std::string> keywords;
    // Three draws in ten are words with a non-ASCII character. One is a plain word followed by one
    // of the hundred most frequent. The other six are plain words, and for kind 4 the word is
    // lowercased and its first byte uppercased. Repeats are skipped, and the loop stops at once if
    // either pool is empty.
    while (keywords.size() < count && !plain.empty() && !accented.empty()) {
        const unsigned kind = rng() % 10;
        std::string keyword;
        if (kind < 3) {
            keyword = accented[rng() % accented.size()];
        } else if (kind == 3) {
            keyword = plain[rng() % plain.size()] + " " + ranked[rng() % 100].second;
        } else {
            keyword = plain[rng() % plain.size()];
            if (kind == 4) {
                keyword = unicode_text::to_lower(keyword);
                keyword[0] =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(keyword[0])));
            }
        }
        if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) {
            keywords.push_back(std::move(keyword));
        }
    }
    return keywords;
}

// Processor time of the calling thread only, so work on other threads doesn't count against the
// scan.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timed {
    double mb_per_second = 0;
    std::size_t extra_bytes = 0;  // most memory the scan held at once
    std::uint64_t found = 0;
};

// The best of three rounds by time. extra_bytes is the largest rise above the live bytes at a
// round's start, covering the returned counts as well as working memory. found comes from the last
// round.
Timed time_scans(const KeywordMatcher& matcher, const std::string& text) {
    Timed timed;
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const std::size_t before = g_live;
        // Resetting the peak to the live count makes g_peak - before the most this round added at
        // once.
        g_peak = g_live;
        const double start = thread_seconds();
        const KeywordCounts counts = matcher.count(text);
        best = std::min(best, thread_seconds() - start);
        timed.extra_bytes = std::max(timed.extra_bytes, g_peak - before);
        timed.found = 0;
        for (const auto& entry : counts) {
            timed.found += entry.count;
        }
    }
    // Decimal megabytes per second: 200,000,000 bytes in 0.5 s gives 400 MB/s.
    timed.mb_per_second = static_cast<double>(text.size()) / 1e6 / best;
    return timed;
}

void print_mixed_table() {
    const char* mb = std::getenv("QUELVANE_BENCH_MB");
    const std::size_t size = (mb ? std::strtoul(mb, nullptr, 10) : 200) * 1000 * 1000;
    const MixedCorpus corpus = build_mixed_corpus(size);
    if (corpus.real.empty()) {
        std::printf("No text files found for the mixed-text table.\n");
        return;
    }
    std::printf(
        "Mixed real text: %.1f MB from %zu files, %zu lines, %zu of them (1 in %.1f) with a "
        "non-ASCII letter\n",
        static_cast<double>(corpus.real.size()) / 1e6, corpus.files, corpus.lines,
        corpus.non_ascii_lines,
        static_cast<double>(corpus.lines) / static_cast<double>(corpus.non_ascii_lines));
    // The check text is the first mebibyte cut back to just after the last newline at or before
    // it, so it ends on whole lines. If there is no newline, rfind gives npos, and adding one
    // wraps it to 0.
    std::size_t prefix = std::min<std::size_t>(corpus.real.size(), 1u << 20);
    prefix = corpus.real.rfind('\n', prefix) + 1;
    const std::string check(corpus.real.substr(0, prefix));
    std::printf("%9s %7s %12s %12s %7s %10s %10s %s\n", "keywords", "states", "ASCII MB/s",
                "real MB/s", "ratio", "scan KiB", "matches", "reference (first MB)");
    for (const std::size_t count : {10, 100, 1000}) {
        const std::vector<std::string> keywords = mixed_keyword_list(corpus.real, count);
        const KeywordMatcher matcher(keywords);
        // Only the prefix is compared with the tests' reference search; the timings use the whole
        // texts.
        const bool agrees = matcher.count(check) == keyword_reference::count(keywords, check);
        const Timed ascii = time_scans(matcher, corpus.ascii);
        const Timed real = time_scans(matcher, corpus.real);
        // A ratio above 1 means the real text scans slower than its ASCII copy. The scan KiB
        // column is the larger extra memory of the two scans.
        std::printf("%9zu %7zu %12.0f %12.0f %7.2f %10zu %10llu %s\n", keywords.size(),
                    matcher.state_count(), ascii.mb_per_second, real.mb_per_second,
                    ascii.mb_per_second / real.mb_per_second,
                    std::max(ascii.extra_bytes, real.extra_bytes) / 1024,
                    static_cast<unsigned long long>(real.found),
                    agrees ? "same counts" : "DIFFERENT COUNTS");
        std::fflush(stdout);
    }
}

}  // namespace

// --mixed-only prints the table alone; other arguments go to Google Benchmark.
int main(int argc, char** argv) {
    // --mixed-only is taken out of the arguments, so Google Benchmark sees only the rest.
    bool mixed_only = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--mixed-only") {
            mixed_only = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    // The mixed table is always printed first, even when benchmark flags filter the Google
    // Benchmark cases.
    print_mixed_table();
    if (mixed_only) {
        return 0;
    }
    int count = static_cast<int>(args.size());
    // Initialize can remove the flags it recognises from args and update count.
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
