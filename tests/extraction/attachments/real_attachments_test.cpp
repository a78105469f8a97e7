// Every reader on real attachments written by other people: the Enron mailbox's attachments
// (unpacked by readpst) and the office, PDF and image samples that scripts/fetch-test-data
// fetches. Missing data fails the tests: run scripts/fetch-test-data first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fetched_data_dir;

fs::path fetched(const std::string& relative) {
    const fs::path path = fetched_data_dir() / relative;
    EXPECT_TRUE(fs::exists(path)) << path << " is missing: run scripts/fetch-test-data";
    return path;
}

AttachmentText extract(const fs::path& path) {
    return extract_attachment_text(path.string(), {});
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The attachments of the Enron mailbox, each saved as its own file by `readpst -S`.
class EnronAttachments : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing_support::TempDir>();
        const fs::path pst = testing_support::enron_pst();
        ASSERT_TRUE(fs::exists(pst)) << pst << " is missing: run scripts/fetch-test-data";
        // One job: readpst's parallel jobs now and then drop an item from the output.
        const std::string command = "readpst -j 0 -q -S -D -o '" + folder_->path().string() +
                                    "' '" + pst.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "readpst (pst-utils) failed: " << command;
        for (const auto& entry : fs::recursive_directory_iterator(folder_->path())) {
            if (entry.is_regular_file()) {
                files_.push_back(entry.path());
            }
        }
    }
    static void TearDownTestSuite() {
        files_.clear();
        folder_.reset();
    }

    static fs::path file_ending_in(const std::string& suffix) {
        for (const auto& file : files_) {
            const std::string name = file.filename().string();
            if (name.size() >= suffix.size() && name.ends_with(suffix)) {
                return file;
            }
        }
        ADD_FAILURE() << "no attachment named *" << suffix;
        return {};
    }

    static std::unique_ptr<testing_support::TempDir> folder_;
    static std::vector<fs::path> files_;
};

std::unique_ptr<testing_support::TempDir> EnronAttachments::folder_;
std::vector<fs::path> EnronAttachments::files_;

// Every attachment of a supported kind is read, the legacy Word files included.
TEST_F(EnronAttachments, EverySupportedAttachmentIsRead) {
    std::map<std::string, int> read_by_extension;
    for (const auto& file : files_) {
        const std::string extension = attachment_extension(file.string());
        std::vector<std::string> log;
        const AttachmentText result = extract_attachment_text(file.string(), collect_into(log));
        if (result.error().rfind("Unsupported file type: ", 0) == 0) {
            continue;
        }
        if (testing_support::read_bytes(file).starts_with("Attachment ")) {
            // Where the mail system lost a picture it left a line of text under the picture's
            // name: no image to decode.
            EXPECT_EQ(result.error(),
                      "OCR error: cannot decode the image " + file.filename().string());
            EXPECT_EQ(log.size(), 1u);
        } else {
            EXPECT_TRUE(result.ok()) << file << ": " << result.error();
            EXPECT_TRUE(log.empty()) << file;
        }
        ++read_by_extension[extension];
    }
    EXPECT_EQ(read_by_extension[".xls"], 6);
    EXPECT_EQ(read_by_extension[".doc"], 19);
    EXPECT_EQ(read_by_extension[".pdf"], 1);
    EXPECT_EQ(read_by_extension[".jpg"], 20);
    EXPECT_EQ(read_by_extension[".gif"], 4);
}

// An animated cartoon of five frames, each drawn over the one before: every frame is recognised,
// and its caption is read on each page.
TEST_F(EnronAttachments, AnimatedGifGivesEveryFrame) {
    const AttachmentText result = extract(file_ending_in("ATT00136.gif"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text().rfind("\n--- Page 1 ---\n", 0), 0u);
    EXPECT_EQ(count_of(result.text(), "--- Page "), 5u);
    EXPECT_NE(result.text().find("\n--- Page 5 ---\n"), std::string::npos);
    EXPECT_EQ(count_of(result.text(), "LOTTERY"), 5u) << result.text();
}

// The End Date column and the repeated columns are formulas (=C2+(B2*30), =A2, =D2): their cached
// results are shown like the typed cells.
TEST_F(EnronAttachments, WorkbookShowsFormulaResults) {
    const AttachmentText result = extract(file_ending_in("Michelle.xls"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text(),
              "\n--- Sheet: Sheet1 ---\n"
              "   Company  Term in Months  Start Date  End Date    Company  End Date\n"
              "0  A        12              2001-06-03  2002-05-29  A        2002-05-29\n"
              "1  B        18              2001-06-03  2002-11-25  B        2002-11-25\n"
              "2  C        24              2001-06-03  2003-05-24  C        2003-05-24\n"
              "--- Sheet: Sheet2 ---\n"
              "\n--- Sheet: Sheet3 ---\n");
}

TEST_F(EnronAttachments, PdfHasAMarkerForEachOfItsNinePages) {
    const AttachmentText result = extract(file_ending_in("TWEOL.pdf"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(count_of(result.text(), "--- Page "), 9u);
    EXPECT_EQ(result.text().rfind("\n--- Page 1 ---\nThursday, February 1, 2001 GasDaily", 0), 0u);
    EXPECT_NE(result.text().find("\n--- Page 9 ---\n"), std::string::npos);
    EXPECT_NE(result.text().find("Financial Times Energy"), std::string::npos);
}

// The Excel 5.0 (BIFF5) workbook: 8-bit text in its code page, and the totals row of formulas.
TEST(RealOfficeFiles, Biff5WorkbookIsRead) {
    const AttachmentText result = extract(fetched("office/pst-extractor-1.0.0__RedRockA.xls"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(
        result.text().rfind("\n--- Sheet: Oct 26, 2001 ---\n    RED ROCK EXPANSION PROJECT\n", 0),
        0u);
    // Row 34 holds the column totals.
    const size_t row = result.text().find("\n34  ");
    ASSERT_NE(row, std::string::npos);
    const std::string line =
        result.text().substr(row + 1, result.text().find('\n', row + 1) - row - 1);
    EXPECT_TRUE(line.ends_with("  152500   70228  54706       15000    9266     149200")) << line;
    for (const char* sheet : {"Oct 26, 2001", "Oct 1, 2001", "Oneok at 1700", "Oneok at 2500"}) {
        EXPECT_NE(result.text().find(std::string("\n--- Sheet: ") + sheet + " ---\n"),
                  std::string::npos)
            << sheet;
    }
    EXPECT_EQ(count_of(result.text(), "--- Sheet: "), 4u);
}

// readxl ships each workbook as .xls and as .xlsx: both readers must give the same text.
class ReadxlWorkbookPair : public testing::TestWithParam<std::string> {};

TEST_P(ReadxlWorkbookPair, BothFormatsGiveTheSameText) {
    const AttachmentText xls = extract(fetched("office/readxl__" + GetParam() + ".xls"));
    const AttachmentText xlsx = extract(fetched("office/readxl__" + GetParam() + ".xlsx"));
    ASSERT_TRUE(xls.ok()) << xls.error();
    ASSERT_TRUE(xlsx.ok()) << xlsx.error();
    EXPECT_FALSE(xls.text().empty());
    EXPECT_EQ(xls.text(), xlsx.text());
}

INSTANTIATE_TEST_SUITE_P(Workbooks, ReadxlWorkbookPair,
                         testing::Values("clippy", "datasets", "deaths", "geometry", "type-me"));

// Every fetched Word package, workbook package, PDF and image is read without error.
TEST(RealOfficeFiles, EveryFetchedPackagePdfAndImageIsRead) {
    int read = 0;
    for (const char* folder : {"office", "pdf", "images"}) {
        const fs::path dir = fetched(folder);
        ASSERT_TRUE(fs::is_directory(dir));
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string extension = attachment_extension(entry.path().string());
            if (extension == ".doc" || extension == ".xls") {
                continue;  // covered above
            }
            const AttachmentText result = extract(entry.path());
            if (result.error().rfind("Unsupported file type: ", 0) == 0) {
                continue;
            }
            EXPECT_TRUE(result.ok()) << entry.path() << ": " << result.error();
            ++read;
        }
    }
    EXPECT_GE(read, 40);
}

TEST(RealOfficeFiles, WordPackageParagraphs) {
    const AttachmentText result = extract(fetched("office/officer__example.docx"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(
        result.text().rfind(
            "Title 1\nLorem ipsum dolor sit amet, consectetur adipiscing elit. \nTitle 2\n", 0),
        0u);
}

// A Word 97 contract of 2001; the paragraphs as antiword shows them.
TEST(RealOfficeFiles, LegacyWordFileIsRead) {
    const fs::path path = fetched("office/pst-extractor-1.0.0__OBA_2760.doc");
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path.string(), collect_into(log));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(log.empty());
    const std::string& text = result.text();
    size_t from = 0;
    for (const char* paragraph :
         {"TRANSPORTATION SERVICE AGREEMENT\n", "OPERATOR BALANCING AGREEMENT\n",
          "Transwestern Pipeline Company\n",
          "THIS AGREEMENT (\"OBA\" or \"Agreement\") made and entered into by and between "
          "TRANSWESTERN PIPELINE COMPANY (\"Transporter\") and CITIZENS UTILITIES COMPANY, "
          "(\"Company\"), (collectively the \"Parties\" or individually as \"Party\"), this 1st "
          "day of  April, 2001.\n",
          "WITNESSETH\n",
          "For any questions on this statement, please contact Dennis lee at (713) 853-1715."}) {
        const size_t at = text.find(paragraph, from);
        ASSERT_NE(at, std::string::npos) << paragraph << "\nin:\n" << text;
        from = at;
    }
}

// OpenDocument files of LibreOffice's own authors: the letter templates' body text, the
// presentation templates' slides (empty ones: their text is all in the masters) and a
// spreadsheet of test formulas.
TEST(RealOfficeFiles, OpenDocumentTemplatesAreRead) {
    const struct {
        const char* file;
        const char* words;
    } cases[] = {
        {"libreoffice__Modern_business_letter_sans_serif.ott", "Lorem ipsum dolor sit amet"},
        {"libreoffice__Modern_business_letter_serif.ott", "Lorem ipsum dolor sit amet"},
        {"libreoffice__Beehive.otp", "\n--- Slide 1 ---"},
        {"libreoffice__DNA.otp", "\n--- Slide 1 ---"},
        {"libreoffice__cl-test.ods", "Tolerance"},
    };
    for (const auto& c : cases) {
        const AttachmentText result = extract(fetched(std::string("office/") + c.file));
        ASSERT_TRUE(result.ok()) << c.file << ": " << result.error();
        EXPECT_NE(result.text().find(c.words), std::string::npos) << c.file << ":\n"
                                                                  << result.text();
    }
}

TEST(RealPdf, ThreePagesInOrder) {
    const AttachmentText result =
        extract(fetched("pdf/pst-extractor-1.12.0__Clinometer Usage.pdf"));
    ASSERT_TRUE(result.ok()) << result.error();
    const size_t one = result.text().find("\n--- Page 1 ---\n");
    const size_t two = result.text().find("\n--- Page 2 ---\n");
    const size_t three = result.text().find("\n--- Page 3 ---\n");
    EXPECT_EQ(one, 0u);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_NE(three, std::string::npos);
    EXPECT_EQ(count_of(result.text(), "--- Page "), 3u);
    EXPECT_NE(result.text().find("How to Use a Clinometer"), std::string::npos);
}

// Cut in half, the real file still "opens" in poppler, with no pages; that is a read error, not
// an empty document.
TEST(RealPdf, HalfAFileIsAReadError) {
    const std::string bytes =
        testing_support::read_bytes(fetched("pdf/pst-extractor-1.12.0__Clinometer Usage.pdf"));
    testing_support::TempDir dir;
    const auto path = dir / "half.pdf";
    testing_support::write_bytes(path, bytes.substr(0, bytes.size() / 2));
    const AttachmentText result = extract(path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("PDF read error: cannot read the pages of half.pdf: ", 0), 0u)
        << result.error();
}

}  // namespace
