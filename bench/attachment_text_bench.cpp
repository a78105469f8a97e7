// Throughput of each attachment reader on real files (fetched by scripts/fetch-test-data) and on
// the committed OCR fixture. Run from the project root, or set QUELVANE_SOURCE_DIR.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "extraction/attachments/attachment_text.h"
#include "extraction/attachments/readers.h"

namespace {

namespace fs = std::filesystem;

fs::path source_dir() {
    const char* dir = std::getenv("QUELVANE_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::current_path();
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// Reads `relative` (below the project root) once per iteration; reports bytes/s of the file and
// items/s of `unit` pieces in the text (pages, rows, lines).
void read_file(benchmark::State& state, const std::string& relative, const std::string& unit) {
    const fs::path path = source_dir() / relative;
    if (!fs::exists(path)) {
        state.SkipWithError(("missing " + path.string()).c_str());
        return;
    }
    size_t units = 0;
    for (auto _ : state) {
        const AttachmentText result = extract_attachment_text(path.string(), {});
        if (!result.ok()) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        units = count_of(result.text(), unit);
        benchmark::DoNotOptimize(result.text().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units));
}

// Pages per second.
void BM_Pdf(benchmark::State& state) {
    read_file(state, "realdata/pdf/pst-extractor-1.12.0__Clinometer Usage.pdf", "--- Page ");
}
// Paragraphs per second.
void BM_Docx(benchmark::State& state) {
    read_file(state, "realdata/office/officer__example.docx", "\n");
}
// Rows per second, for the same workbook in both formats.
void BM_Xlsx(benchmark::State& state) {
    read_file(state, "realdata/office/readxl__datasets.xlsx", "\n");
}
void BM_Xls(benchmark::State& state) {
    read_file(state, "realdata/office/readxl__datasets.xls", "\n");
}
// Milliseconds per image: one line of text.
void BM_Ocr(benchmark::State& state) {
    read_file(state, "tests/fixtures/attachments/ocr_text.png", "\n");
}

// Milliseconds per image of two pages: a GIF whose second frame is drawn over the first.
void BM_OcrFrames(benchmark::State& state) {
    read_file(state, "tests/fixtures/attachments/two_frames.gif", "--- Page ");
}
// Lines per second of an RTF document written by a word processor.
void BM_Rtf(benchmark::State& state) {
    read_file(state, "tests/fixtures/attachments/lo_letter.rtf", "\n");
}

// Scanned pages per second: the committed fixture whose pages 2 and 3 are only images of text,
// rendered and read by OCR on state.range(0) threads.
void BM_ScannedPdf(benchmark::State& state) {
    const fs::path path = source_dir() / "tests/fixtures/attachments/scanned_pages.pdf";
    if (!fs::exists(path)) {
        state.SkipWithError(("missing " + path.string()).c_str());
        return;
    }
    attachment_readers::PdfOcrSettings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    size_t pages = 0;
    for (auto _ : state) {
        const attachment_readers::ReaderOutput output =
            attachment_readers::read_pdf(path.string(), settings);
        pages += count_of(output.text, "(OCR) ---");
        benchmark::DoNotOptimize(output.text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(pages));
}

BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScannedPdf)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Docx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ocr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rtf)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
