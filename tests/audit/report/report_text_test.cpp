/*
 * Checks the report's text helpers: escaping for HTML text and attributes, JSON string literals
 * placed inside script blocks, and how percentage shares are rounded and written. Each test is
 * table-driven, and the value under test is streamed into the failure message so a mismatch names
 * its input.
 */
#include <gtest/gtest.h>

#include <string>

#include "audit/report/report_text.h"

namespace {

// Text and attribute escaping differ only in the apostrophe, which becomes &#x27; in text and
// &#39; in attributes. Non-ASCII UTF-8 bytes pass through both unchanged.
TEST(ReportText, MarkupCharactersBecomeReferencesInTextAndAttributes) {
    const std::string hostile = R"x(<img src=x onerror="alert('1')"> & co)x";
    EXPECT_EQ(html_text(hostile),
              "&lt;img src=x onerror=&quot;alert(&#x27;1&#x27;)&quot;&gt; &amp; co");
    EXPECT_EQ(html_attribute(hostile),
              "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt; &amp; co");
    EXPECT_EQ(html_text("plain \xE6\x9D\xB1\xE4\xBA\xAC text"),
              "plain \xE6\x9D\xB1\xE4\xBA\xAC text");
}

TEST(ReportText, ScriptJsonCannotCloseTheScriptElement) {
    struct Case {
        std::string text;
        bool for_script;
        std::string json;
    };
    const Case cases[] = {
        {"</script><script>alert(1)</script>", true,
         R"("\u003c/script>\u003cscript>alert(1)\u003c/script>")"},
        {"</script>", false, R"("</script>")"},
        {"say \"hi\"\\ now", true, R"("say \"hi\"\\ now")"},
        {std::string("a\nb\r\tc\x01\x1f", 8), true, R"("a\nb\r\tc\u0001\u001f")"},
        {"caf\xC3\xA9", true, "\"caf\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_string(c.text, c.for_script), c.json) << c.text;
    }
}

// Shares go through round_half_even_2 and then shortest_repr, which always keeps at least one
// decimal (50.0 → "50.0"). 0.001 rounds to 0.0 and prints "0.0".
TEST(ReportText, SharesAreRoundedHalfToEvenAndWrittenShortestWithOneDecimal) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {100.0, "100.0"},
        {50.0, "50.0"},
        {2.0 / 3.0 * 100.0, "66.67"},
        {1.0 / 3.0 * 100.0, "33.33"},
        {3.125, "3.12"},  // an exact half goes to the even digit
        {3.135, "3.13"},  // 3.135 is stored below the half
        {0.125, "0.12"},  // where Qt's formatting rounds up
        {0.001, "0.0"},   // one row among 100,000
        {12.5, "12.5"},
        {7.0 / 9.0 * 100.0, "77.78"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortest_repr(round_half_even_2(c.value)), c.text) << c.value;
    }
}

// Fixed notation holds up to 1e15 and switches to an exponent at 1e16; below 1e-4 the exponent
// form has at least two exponent digits (1e-05). Digits are the shortest that read back as the
// same double, so 0.1 + 0.2 keeps all seventeen.
TEST(ReportText, ShortestReprLayout) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-2.5, "-2.5"},
        {20.35928143712575, "20.35928143712575"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortest_repr(c.value), c.text);
    }
}

}  // namespace
