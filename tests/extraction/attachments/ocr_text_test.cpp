// Image attachments through Leptonica (or the own bitmap decoder) and Tesseract.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "support/test_paths.h"

namespace {

// One rendering of "Confidential bank account" (DejaVu Sans) saved in each image format.
class OcrImage : public testing::TestWithParam<std::string> {};

TEST_P(OcrImage, RecognisesTheRenderedText) {
    EXPECT_EQ(fixture_text(GetParam()), "Confidential bank account\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, OcrImage,
                         testing::Values("ocr_text.png", "ocr_text.jpg", "ocr_text.tiff",
                                         "ocr_text.bmp"));

// Every page of a TIFF file and every frame of a GIF file is recognised, in order, each after its
// page marker. The GIF's second frame holds only the changed rectangle; it is recognised as it is
// shown, over the first frame.
struct PagesCase {
    std::string fixture;
    std::string text;
};

void PrintTo(const PagesCase& c, std::ostream* os) {
    *os << c.fixture;
}

class OcrPages : public testing::TestWithParam<PagesCase> {};

TEST_P(OcrPages, EveryPageIsRecognisedInOrder) {
    EXPECT_EQ(fixture_text(GetParam().fixture), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OcrPages,
    testing::Values(PagesCase{"two_pages.tiff",
                              "\n--- Page 1 ---\n\n--- Page 2 ---\nConfidential bank account\n"},
                    PagesCase{"two_frames.gif",
                              "\n--- Page 1 ---\nConfidential\n"
                              "\n--- Page 2 ---\nConfidential bank account\n"}));

// A cut-off file fails as a whole: no page's text is returned.
class TruncatedPages : public testing::TestWithParam<std::string> {};

TEST_P(TruncatedPages, AreAnOcrError) {
    testing_support::TempDir dir;
    const std::string bytes =
        testing_support::read_bytes(testing_support::fixture("attachments/" + GetParam()));
    const std::string name = "cut." + GetParam().substr(GetParam().rfind('.') + 1);
    const auto path = dir / name;
    testing_support::write_bytes(path, bytes.substr(0, bytes.size() - bytes.size() / 4));
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path.string(), collect_into(log));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("OCR error: cannot decode ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find(name), std::string::npos) << result.error();
    EXPECT_EQ(log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedPages,
                         testing::Values("two_pages.tiff", "two_frames.gif"));

TEST(OcrAttachment, JpegExtensionSpelledOutIsRead) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "ocr_text.jpg", "Scan.JPEG");
    const AttachmentText result = extract_attachment_text(path, {});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text(), "Confidential bank account\n");
}

TEST(OcrAttachment, ImageWithoutTextIsAnEmptySuccess) {
    EXPECT_EQ(fixture_text("blank.png"), "");
}

TEST(OcrAttachment, TruncatedImageIsAnOcrError) {
    testing_support::TempDir dir;
    const std::string bytes =
        testing_support::read_bytes(testing_support::fixture("attachments/ocr_text.png"));
    const auto path = dir / "cut.png";
    testing_support::write_bytes(path, bytes.substr(0, 40));
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path.string(), collect_into(log));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "OCR error: cannot decode the image cut.png");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Error performing OCR on " + path.string() + ": cannot decode the image " +
                          path.string());
}

// Without its language data the engine cannot start: an OCR error, not a crash. The engine is
// kept per thread, so a fresh thread starts one under the broken setting.
TEST(OcrAttachment, EngineWithoutLanguageDataIsAnOcrError) {
    const char* previous = std::getenv("TESSDATA_PREFIX");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TESSDATA_PREFIX", "/nonexistent/tessdata", 1);
    AttachmentText result = AttachmentText::success("unset");
    std::thread worker([&result] {
        result = extract_attachment_text(
            testing_support::fixture("attachments/ocr_text.png").string(), {});
    });
    worker.join();
    if (previous != nullptr) {
        setenv("TESSDATA_PREFIX", saved.c_str(), 1);
    } else {
        unsetenv("TESSDATA_PREFIX");
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "OCR error: the Tesseract OCR engine could not load its language data (eng)");
}

}  // namespace
