/*
 * Checks two progress strings. format_progress_text prints current/total with a whole percentage.
 * format_elapsed_line gives no line before sixty seconds and a minutes:seconds line after that.
 */
#include "extraction/progress_format.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, TruncatesThePercentage) {
    // The 29/100 case shows the percentage is cut off, not rounded. A zero total prints 0/0 (0%)
    // even when current is 5, so current is dropped instead of being divided by zero.
    const struct {
        std::int64_t current, total;
        const char* text;
    } cases[] = {
        {29, 100, "29/100 (28%)"},  // 29 / 100 * 100 is just below 29 in double precision
        {1, 3, "1/3 (33%)"},          {2, 3, "2/3 (66%)"}, {0, 7, "0/7 (0%)"},
        {100, 100, "100/100 (100%)"}, {0, 0, "0/0 (0%)"},  {5, 0, "0/0 (0%)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_progress_text(c.current, c.total), c.text) << c.current << "/" << c.total;
    }
}

TEST(ElapsedLine, StartsAfterOneMinuteWithPaddedFields) {
    // Fractions of a second are dropped (61.7 gives 01:01), and minutes never roll into hours, so
    // 6005 seconds prints 100:05.
    const struct {
        double seconds;
        const char* line;  // nullptr: no line
    } cases[] = {
        {0.0, nullptr},
        {59.999, nullptr},
        {60.0, "01:00 - Search in progress..."},
        {61.7, "01:01 - Search in progress..."},
        {210.5, "03:30 - Search in progress..."},
        {6005.0, "100:05 - Search in progress..."},
    };
    for (const auto& c : cases) {
        const auto line = format_elapsed_line(c.seconds);
        if (c.line == nullptr) {
            EXPECT_FALSE(line.has_value()) << c.seconds;
        } else {
            EXPECT_EQ(line, c.line) << c.seconds;
        }
    }
}

}  // namespace
