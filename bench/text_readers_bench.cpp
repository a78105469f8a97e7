// Throughput of the text readers on large generated documents: HTML mail bodies (paragraphs,
// tables, character references, a style sheet) and RTF (font table, \uN and \'hh text, fields,
// pictures), and HTML encapsulated in RTF.
#include <benchmark/benchmark.h>

#include <string>

#include "extraction/text/html_text.h"
#include "extraction/text/rtf_text.h"

namespace {

// Also used as the item count per iteration in convert, so items per second reads as paragraphs
// converted per second.
constexpr int kParagraphs = 20000;  // about 2 MB of markup

// Each paragraph carries named and numeric character references (&nbsp;, &eacute;, &amp;,
// &#8212;), inline tags and an empty o:p element, and the head holds a style sheet, so the
// reader's markup, entity and style handling all get timed.
std::string html_document() {
    std::string html =
        "<!DOCTYPE html><html><head><style>p.MsoNormal {margin:0cm; font-family:Calibri}</style>"
        "</head><body><div class=WordSection1>";
    for (int i = 0; i < kParagraphs; ++i) {
        html += "<p class=MsoNormal><span style='font-size:11.0pt'>Payment&nbsp;" +
                std::to_string(i) +
                " for the r&eacute;sum&eacute; &amp; the card &#8212; <b>4111 1111</b></span>"
                "<o:p></o:p></p>\r\n";
        // True for i = 0, 100, …, 19900, so 200 tables and comments in all, the first right after
        // paragraph 0.
        if (i % 100 == 0) {
            html +=
                "<table><tr><td>Name</td><td>IBAN</td></tr><tr><td>Ann</td>"
                "<td>DE89 3704 0044</td></tr></table><!-- [if mso] -->\r\n";
        }
    }
    return html + "</div></body></html>";
}

std::string rtf_document() {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\fcharset204 Arial Cyr;}}{\\colortbl;\\red0\\green0\\blue0;}"
        "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Report}}\r\n";
    for (int i = 0; i < kParagraphs; ++i) {
        rtf += "\\pard\\plain\\f0\\fs20 Payment " + std::to_string(i) +
               " for the r\\'e9sum\\'e9 {\\b bold} \\u1078?\\u1072? {\\f1\\'cf\\'e0}"
               "{\\field{\\*\\fldinst HYPERLINK \"http://example.com\"}{\\fldrslt link}}\\par\r\n";
        // Every 100th paragraph adds a \pict group of hex picture data, 200 in all.
        if (i % 100 == 0) {
            rtf +=
                "{\\pict\\pngblip 89504e470d0a1a0a0000000d49484452000000100000001008020000"
                "00909168360000000c4944415478da63f8ffff3f0005fe02fea7d6a9f40000000049454e44ae"
                "426082}\r\n";
        }
    }
    return rtf + "}";
}

// \fromhtml1 marks RTF that wraps HTML: \*\htmltagN groups hold the original markup and \htmlrtf …
// \htmlrtf0 brackets content meant only for RTF, so this input is fed to rtf_to_text too.
std::string encapsulated_html_document() {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
        "{\\*\\htmltag19 <html>}{\\*\\htmltag50 <body>}\r\n";
    for (int i = 0; i < kParagraphs; ++i) {
        rtf += "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Payment " + std::to_string(i) +
               " for the r\\'e9sum\\'e9 {\\*\\htmltag84 &amp;}\\htmlrtf &\\htmlrtf0  more"
               "\\htmlrtf\\par}\\htmlrtf0 {\\*\\htmltag72 </p>}\r\n";
    }
    return rtf + "{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}";
}

// The document is built before the timed loop, and each iteration converts the same input again.
template <typename Convert>
void convert(benchmark::State& state, const std::string& input, Convert to_text) {
    for (auto _ : state) {
        const std::string text = to_text(input);
        // Keeps the compiler from dropping a conversion whose result is otherwise unused.
        benchmark::DoNotOptimize(text.data());
    }
    // Bytes processed are iterations times input size, so the reported rate is input bytes per
    // second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kParagraphs));
}

void BM_HtmlToText(benchmark::State& state) {
    convert(state, html_document(),
            [](const std::string& html) { return text::html_to_text(html); });
}
void BM_RtfToText(benchmark::State& state) {
    convert(state, rtf_document(), [](const std::string& rtf) { return text::rtf_to_text(rtf); });
}
void BM_EncapsulatedHtmlToText(benchmark::State& state) {
    convert(state, encapsulated_html_document(),
            [](const std::string& rtf) { return text::rtf_to_text(rtf); });
}

// Times are reported in milliseconds because one conversion of a document this size takes well
// over a microsecond scale.
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncapsulatedHtmlToText)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which parses the benchmark flags and runs the three registered benchmarks.
BENCHMARK_MAIN();
