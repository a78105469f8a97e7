// RTF to text: groups that hold no text, control words for characters and line ends, Unicode
// and code-page text, and HTML encapsulated in RTF.

#include "extraction/text/rtf_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// label names the generated test; rtf is the input and text is the exact plain text expected.
struct RtfCase {
    const char* label;
    std::string rtf;
    std::string text;
};

void PrintTo(const RtfCase& c, std::ostream* os) {
    *os << c.label;
}

class RtfToText : public testing::TestWithParam<RtfCase> {};

// The expected text uses \par and \line as line ends and \tab as a tab, and carries no formatting.
TEST_P(RtfToText, GivesThePlainText) {
    EXPECT_EQ(text::rtf_to_text(GetParam().rtf), GetParam().text);
}

// Header groups such as fonttbl, colortbl, stylesheet and info yield no text, and neither do
// starred destinations with their nested groups. A field shows only its fldrslt. Each \cell adds a
// tab and \row a line end, so the last cell leaves a tab before the line end. A raw CR LF in the
// source is not text, but a backslash before it is a paragraph break. In \b1 bold the space only
// ends the control word, and in \i-1x the parameter stops at x, which is text.
INSTANTIATE_TEST_SUITE_P(
    Structure, RtfToText,
    testing::Values(
        RtfCase{
            "ParagraphsLinesAndTabs",
            "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 One\\par Two\\line "
            "a\\tab b\\par}",
            "One\nTwo\na\tb\n"},
        RtfCase{"TablesAndSkippedHeaderGroups",
                "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red255\\green0\\blue0;}"
                "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret title}{\\author Bob}}"
                "\\trowd\\cellx1000\\cellx2000 Name\\cell Card\\cell\\row Done}",
                "Name\tCard\t\nDone"},
        RtfCase{"StarredDestinationsAreLeftOut",
                "{\\rtf1{\\*\\generator Riched20 10.0;}{\\*\\unknownthing hidden {nested}}visible"
                "{\\*\\bkmkstart mark}}",
                "visible"},
        RtfCase{"FieldShowsItsResultOnly",
                "{\\rtf1 See {\\field{\\*\\fldinst {HYPERLINK \"http://evil.example\"}}"
                "{\\fldrslt {the link}}}.}",
                "See the link."},
        RtfCase{"PicturesAndBinaryDataAreLeftOut",
                "{\\rtf1 a{\\pict\\pngblip 89504e470d0a}b{\\*\\objdata 0105}c"
                "{\\pict\\bin5 }{\\x}}d}",
                "abcd"},
        RtfCase{"EscapedSymbolsAndSpecialCharacters",
                "{\\rtf1 \\{x\\} a\\\\b nb\\~sp non\\_break opt\\-ional "
                "\\ldblquote q\\rdblquote\\emdash\\bullet}",
                "{x} a\\b nb\xc2\xa0sp non\xe2\x80\x91"
                "break optional "
                "\xe2\x80\x9cq\xe2\x80\x9d\xe2\x80\x94\xe2\x80\xa2"},
        RtfCase{"SourceLineEndsAreNotText", "{\\rtf1 Wire trans\r\nfer\\\r\nnext}",
                "Wire transfer\nnext"},
        RtfCase{"TextAfterTheDocumentIsIgnored", "{\\rtf1 in}out", "in"},
        RtfCase{"UnbalancedBracesEndWithTheInput", "{\\rtf1 open {\\b bold", "open bold"},
        RtfCase{"ControlWordDelimiters", "{\\rtf1\\b1 bold\\b0\\i-1x\\par\\par}", "boldx\n\n"}));

INSTANTIATE_TEST_SUITE_P(
    Unicode, RtfToText,
    testing::Values(
        RtfCase{"FallbackCharacterIsSkipped", "{\\rtf1 \\u1078?\\u1072?}", "\xd0\xb6\xd0\xb0"},
        RtfCase{"FallbackCountFromUc", "{\\rtf1\\uc2 \\u1078\\'e6\\'e6x{\\uc0\\u1072 y}}",
                "\xd0\xb6x\xd0\xb0y"},
        RtfCase{"HexFallbackIsSkipped", "{\\rtf1\\ansicpg1251 \\u1078\\'e6 \\'e0}",
                "\xd0\xb6 \xd0\xb0"},
        RtfCase{"NegativeValuesWrap", "{\\rtf1 \\u-3913?}", "\xef\x82\xb7"},
        RtfCase{"SurrogatePairs", "{\\rtf1 \\u-10179?\\u-8704?!}", "\xf0\x9f\x98\x80!"},
        RtfCase{"BraceEndsTheFallback", "{\\rtf1\\uc3 {\\u1078}abc}",
                "\xd0\xb6"
                "abc"}));

// \ansicpg picks the code page for \'xx bytes, while \pc and \pca pick the DOS pages named in the
// labels. With page 932, a lead byte and the next escape form one character. A font's \fcharset
// overrides the document page while that font is active, and a closing group restores the previous
// font. Text before any \f and after \plain uses the \deff font's charset, and an unknown page
// reads as 1252.
INSTANTIATE_TEST_SUITE_P(
    CodePages, RtfToText,
    testing::Values(
        RtfCase{"Default1252", "{\\rtf1\\ansi caf\\'e9 \\'80}", "caf\xc3\xa9 \xe2\x82\xac"},
        RtfCase{"CentralEurope1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9a\\'e8}", "\xc5\xa1\xc4\x8d"},
        RtfCase{"Cyrillic1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
                "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        RtfCase{"Greek1253", "{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'e2}", "\xce\xb1\xce\xb2"},
        RtfCase{"Turkish1254", "{\\rtf1\\ansi\\ansicpg1254 \\'fd\\'f0}", "\xc4\xb1\xc4\x9f"},
        RtfCase{"Hebrew1255", "{\\rtf1\\ansi\\ansicpg1255 \\'f9\\'ec}", "\xd7\xa9\xd7\x9c"},
        RtfCase{"Arabic1256", "{\\rtf1\\ansi\\ansicpg1256 \\'c7\\'e1}", "\xd8\xa7\xd9\x84"},
        RtfCase{"Baltic1257", "{\\rtf1\\ansi\\ansicpg1257 \\'e0\\'f0}", "\xc4\x85\xc5\xa1"},
        RtfCase{"Vietnamese1258", "{\\rtf1\\ansi\\ansicpg1258 \\'f0}", "\xc4\x91"},
        RtfCase{"Dos437", "{\\rtf1\\pc \\'82\\'9c}", "\xc3\xa9\xc2\xa3"},
        RtfCase{"Dos850", "{\\rtf1\\pca \\'90\\'d0}", "\xc3\x89\xc3\xb0"},
        RtfCase{"ShiftJisDoubleBytes", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'93\\'fa}",
                "\xe3\x81\x82\xe6\x97\xa5"},
        RtfCase{"FontCharsetWins",
                "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}"
                "{\\f1\\fcharset204 Arial Cyr;}{\\f2\\fcharset161 Arial Greek;}}"
                "\\f1\\'e4\\'e0 {\\f2\\'e1} \\f0\\'e4}",
                "\xd0\xb4\xd0\xb0 \xce\xb1 \xc3\xa4"},
        RtfCase{"DefaultFontCharset",
                "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f1\\fcharset238 Arial CE;}}\\'9a\\plain\\'9a}",
                "\xc5\xa1\xc5\xa1"},
        RtfCase{"UnknownCodePageReadsAs1252", "{\\rtf1\\ansi\\ansicpg4242 \\'e9}", "\xc3\xa9"}));

// HTML encapsulated by a mail program: the HTML comes from the \*\htmltag groups and the text
// outside \htmlrtf; the RTF-only parts (between \htmlrtf and \htmlrtf0) are left out.
INSTANTIATE_TEST_SUITE_P(
    EncapsulatedHtml, RtfToText,
    testing::Values(
        RtfCase{"ReadAsHtml",
                "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
                "{\\*\\htmltag19 <html>}{\\*\\htmltag34 <head>}"
                "{\\*\\htmltag177 <style>p \\{color:red\\}</style>}{\\*\\htmltag41 </head>}\r\n"
                "{\\*\\htmltag50 <body>}\\htmlrtf {\\htmlrtf0 \r\n"
                "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Caf\\'e9 {\\*\\htmltag84 &amp;}"
                "\\htmlrtf &\\htmlrtf0  bar\\htmlrtf\\par}\\htmlrtf0 \r\n"
                "{\\*\\htmltag72 </p>}{\\*\\htmltag64 <p>}second \\u1078\\'3f line"
                "{\\*\\htmltag116 <br>}\\htmlrtf\\line\\htmlrtf0 third"
                "\\htmlrtf\\par\\htmlrtf0{\\*\\htmltag72 </p>}\r\n"
                "{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}}",
                "Caf\xc3\xa9 & bar\nsecond \xd0\xb6 line\nthird"},
        RtfCase{"MultipartTagsAreNotRead",
                "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag84 <b>}bold{\\*\\mhtmltag84 <i>ignored}"
                "{\\*\\htmltag92 </b>}}",
                "bold"},
        RtfCase{"HtmlTagsOutsideHtmlDocumentsAreLeftOut",
                "{\\rtf1\\ansi {\\*\\htmltag84 <b>}plain}", "plain"}));

// Leading white space and line ends are skipped before {\rtf. Another format's signature and empty
// input are refused.
TEST(RtfDocument, IsRecognisedByItsOpeningGroup) {
    EXPECT_TRUE(text::looks_like_rtf("{\\rtf1\\ansi x}"));
    EXPECT_TRUE(text::looks_like_rtf("\r\n {\\rtf1 x}"));
    // The opening must be complete, so {\rt alone is not enough.
    EXPECT_FALSE(text::looks_like_rtf("{\\rt"));
    EXPECT_FALSE(text::looks_like_rtf("PK\x03\x04"));
    EXPECT_FALSE(text::looks_like_rtf(""));
}

}  // namespace
