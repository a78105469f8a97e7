// HTML to text: line structure, white space, character references, and what is left out.

#include "extraction/text/html_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// label names the generated test; html is the input and text is the exact expected output.
struct HtmlCase {
    const char* label;
    std::string html;
    std::string text;
};

void PrintTo(const HtmlCase& c, std::ostream* os) {
    *os << c.label;
}

class HtmlToText : public testing::TestWithParam<HtmlCase> {};

// The expected strings carry no trailing line end, so html_to_text adds none after the last block.
TEST_P(HtmlToText, ShowsTheTextAsABrowserLaysItOut) {
    EXPECT_EQ(text::html_to_text(GetParam().html), GetParam().text);
}

// Block boundaries that meet count as one line end, so x<div><p>y gives a single break, while each
// <br> adds its own, giving two line ends for <BR/><br >. Table cells join with tabs and rows with
// line ends. White space collapses to one space except inside pre, where the first line end after
// the opening tag is dropped.
INSTANTIATE_TEST_SUITE_P(
    Structure, HtmlToText,
    testing::Values(
        HtmlCase{"Paragraphs", "<p>One</p><p>Two</p>", "One\nTwo"},
        HtmlCase{"NestedBlocksGiveOneLineEnd", "<div>x<div><p>y</p></div></div>z", "x\ny\nz"},
        HtmlCase{"LineBreaksAlwaysBreak", "a<br>b<BR/><br >c", "a\nb\n\nc"},
        HtmlCase{"ListItems", "<ul><li>first</li><li>second</li></ul>after",
                 "first\nsecond\nafter"},
        HtmlCase{"Headings", "<h1>Title</h1>text<h6>small</h6>", "Title\ntext\nsmall"},
        HtmlCase{"TableRowsAndCells",
                 "<table><tr><th>Name</th><th>Card</th></tr>"
                 "<tr><td>Ann</td><td>4111 1111</td></tr></table>",
                 "Name\tCard\nAnn\t4111 1111"},
        HtmlCase{"InlineTagsJoinText", "Wire <b>trans</b><i>fer</i> <span>now</span>",
                 "Wire transfer now"},
        HtmlCase{"WhiteSpaceCollapses", "  Hello \r\n\t  world  <p>  next </p>",
                 "Hello world\nnext"},
        HtmlCase{"PreKeepsWhiteSpace", "<pre>\n  a  b\n c</pre>d", "  a  b\n c\nd"},
        HtmlCase{"QuotedAttributeMayHoldAngleBracket", "<a title=\"x>y\" href='a>b'>link</a>",
                 "link"},
        HtmlCase{"StrayAngleBracketsAreText", "1 < 2 and 3 > 2, <3", "1 < 2 and 3 > 2, <3"},
        HtmlCase{"TitleIsShown", "<html><head><title>Q3 &amp; more</title></head><body>x</body>",
                 "Q3 & more\nx"},
        HtmlCase{"UnknownAndPrefixedTagsAreInline", "<o:p>a</o:p><custom-tag>b</custom-tag>",
                 "ab"}));

// Script and style content is hidden even when it holds markup, and only an end tag with the whole
// name closes it, so </scripty> does not. An unclosed script or comment hides the rest of the
// input. Among comments, <!----> and <!--> are empty and --!> also closes one, giving abcdf.
// Conditional markers of the <![if ...]> form vanish while the text between them stays.
INSTANTIATE_TEST_SUITE_P(
    LeftOut, HtmlToText,
    testing::Values(HtmlCase{"ScriptAndStyle",
                             "<script>var s = '<p>secret</p>';</script>shown"
                             "<STYLE type=\"text/css\">p { color: red }</STYLE >",
                             "shown"},
                    HtmlCase{"ScriptEndNeedsItsWholeName", "<script>a</scripty>b</script>c", "c"},
                    HtmlCase{"UnclosedScriptHidesTheRest", "a<script>b", "a"},
                    HtmlCase{"Comments", "a<!-- hidden <p>x</p> -->b<!---->c<!-->d<!-- e --!>f",
                             "abcdf"},
                    HtmlCase{"UnclosedComment", "a<!-- never closed", "a"},
                    HtmlCase{"OutlookConditionalComments",
                             "<!--[if gte mso 9]><xml><o:shapedefaults/></xml><![endif]-->"
                             "<![if !supportLists]>1.<![endif]> item",
                             "1. item"},
                    HtmlCase{"DoctypeAndProcessingInstructions",
                             "<!DOCTYPE html><?xml version=\"1.0\"?><p>text</p>", "text"},
                    HtmlCase{"InvalidUtf8IsDropped", "caf\xc3\xa9 \xff\xfeok", "caf\xc3\xa9 ok"}));

// Named references are case-sensitive, and a few legacy names work without a semicolon. The
// longest such name wins, so &notit; reads as &not followed by it;. Numbers from 128 to 159 map
// through Windows-1252. Zero, surrogates, values past the Unicode range and overflowing numbers
// give the replacement character. Encoded spaces collapse like literal ones, so references are
// resolved before white space is collapsed.
INSTANTIATE_TEST_SUITE_P(
    References, HtmlToText,
    testing::Values(
        HtmlCase{"CommonNamed", "&lt;b&gt; &amp; &quot;x&quot; &apos;y&apos;", "<b> & \"x\" 'y'"},
        HtmlCase{"LettersAndSymbols", "&eacute;t&eacute; &euro;5 &copy; &mdash; &hellip;",
                 "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"
                 "5 \xc2\xa9 \xe2\x80\x94 \xe2\x80\xa6"},
        HtmlCase{"NoBreakSpaceIsKept", "credit&nbsp;card",
                 "credit\xc2\xa0"
                 "card"},
        HtmlCase{"NamesAreCaseSensitive", "&AMP; &Eacute; &eacute;", "& \xc3\x89 \xc3\xa9"},
        HtmlCase{"LegacyNamesWithoutSemicolon", "&copy2024 &amp AT&T",
                 "\xc2\xa9"
                 "2024 & AT&T"},
        HtmlCase{"LongestLegacyPrefix", "&notit; &notin;", "\xc2\xacit; \xe2\x88\x89"},
        HtmlCase{"UnknownNamesStay", "&bogus; & &;", "&bogus; & &;"},
        HtmlCase{"Decimal", "&#65;&#066;&#67", "ABC"},
        HtmlCase{"Hexadecimal", "&#x41;&#X42;&#x1F600;", "AB\xf0\x9f\x98\x80"},
        HtmlCase{"C1RangeIsWindows1252", "&#128;&#150;&#x92;",
                 "\xe2\x82\xac\xe2\x80\x93\xe2\x80\x99"},
        HtmlCase{"NoCharacterBecomesReplacement", "&#0;&#xD800;&#x110000;&#99999999999999;",
                 "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        HtmlCase{"NumberSignWithoutDigits", "&#; &#x;", "&#; &#x;"},
        HtmlCase{"EncodedSpacesCollapse", "a&#32;&#32;b", "a b"}));

}  // namespace
