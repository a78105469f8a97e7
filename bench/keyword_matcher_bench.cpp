// Keyword matcher throughput on English-like text with 10, 100 and 1,000 keywords.
// The text size is QUELVANE_BENCH_MB megabytes (default 200).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "extraction/keyword_matcher.h"

namespace {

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
    EnglishLikeText() : rng_(42) {
        for (const char* word : kCommon) {
            vocabulary_.emplace_back(word);
        }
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
        double total = 0;
        for (std::size_t rank = 1; rank <= vocabulary_.size(); ++rank) {
            total += 1.0 / static_cast<double>(rank);
            cumulative_.push_back(total);
        }
    }

    const std::string& word(std::size_t rank) const { return vocabulary_[rank]; }

    std::string generate(std::size_t bytes) {
        std::string text;
        text.reserve(bytes + 64);
        std::uniform_real_distribution<double> u(0.0, cumulative_.back());
        std::size_t sentence = 0;
        while (text.size() < bytes) {
            const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u(rng_));
            std::string w = vocabulary_[static_cast<std::size_t>(it - cumulative_.begin())];
            if (sentence == 0 || rng_() % 50 == 0) {
                w[0] = static_cast<char>(w[0] - 'a' + 'A');
            }
            text += w;
            ++sentence;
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

EnglishLikeText& generator() {
    static EnglishLikeText instance;
    return instance;
}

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
    std::mt19937 rng(static_cast<unsigned>(count));
    std::vector<std::string> keywords;
    const std::size_t first_business = 50;  // kCommon[50..] are business words
    std::uniform_int_distribution<std::size_t> rank(200, 19999);
    while (keywords.size() < count) {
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

BENCHMARK(BM_KeywordMatcher)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Text with non-ASCII characters takes the full Unicode lower-casing path.
void BM_KeywordMatcherUnicode(benchmark::State& state) {
    static const std::string text = [] {
        std::string t = corpus().substr(0, corpus().size() / 10);
        for (std::size_t i = 1000; i < t.size(); i += 1000) {
            if (t[i] == ' ') {
                t.replace(i, 1, " \xc3\x89t\xc3\xa9 ");
            }
        }
        return t;
    }();
    const KeywordMatcher matcher(keyword_list(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(matcher.count(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_KeywordMatcherUnicode)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
