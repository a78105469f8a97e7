/*
 * Checks that HTML escaping replaces the same four characters in every form and varies only how
 * the apostrophe is spelt. It also checks that the appending variant adds to what the string
 * already holds, and which form html_text and html_attribute use.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/html_escape.h"

namespace {

// The pages spell the apostrophe three ways; the other four characters are the same in each.
TEST(HtmlEscape, EachPageKeepsItsSpellingOfTheApostrophe) {
    const std::string text = "Tom's <b>\"A&B\"</b>";
    const struct {
        Apostrophe form;
        std::string escaped;
    } cases[] = {
        {Apostrophe::hex, "Tom&#x27;s &lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"},
        {Apostrophe::decimal, "Tom&#39;s &lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"},
        {Apostrophe::padded_decimal, "Tom&#039;s &lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_escaped(text, c.form), c.escaped);
        std::string appended = "x";
        append_html_escaped(appended, text, c.form);
        EXPECT_EQ(appended, "x" + c.escaped);
    }
    // html_text uses the hex apostrophe and html_attribute the decimal one.
    EXPECT_EQ(html_text(text), cases[0].escaped);
    EXPECT_EQ(html_attribute(text), cases[1].escaped);
    // Bytes outside ASCII pass through unchanged.
    EXPECT_EQ(html_escaped("no markup \xC3\xA9", Apostrophe::hex), "no markup \xC3\xA9");
}

}  // namespace
