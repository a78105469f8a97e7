// Spreadsheet attachments: workbook order, cell values (cached formula results included), dates by
// number format, and the plain-text table.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "extraction/attachments/cell_format.h"
#include "extraction/attachments/sheet_render.h"
#include "support/test_paths.h"

namespace {

using attachment_readers::DateFormat;
using attachment_readers::SheetCell;

// The hand-made package: sheet order from workbook.xml (not from the part names), an absolute
// relationship target, rich and phonetic shared strings, inline strings, cells without
// references, cached formula results, booleans, errors, built-in and custom date formats, a time,
// a two-line cell and _xHHHH_ escapes; the very hidden sheet is read too.
TEST(XlsxAttachment, ReadsEverySheetInWorkbookOrder) {
    EXPECT_EQ(fixture_text("xlsx_workbook.xlsx"),
              "\n--- Sheet: Data ---\n"
              "   Name            Amount         When\n"
              "0  Müller & Söhne  66.67          2024-07-01\n"
              "1  東京              133.34         2024-07-01 12:34:56\n"
              "2\n"
              "3  xName           TRUE           13:45:00\n"
              "4  #DIV/0!         1234567890123  2018-07-01\n"
              "5  line1 line2     FALSE\n"
              "--- Sheet: Notes ---\n"
              "   Note\n"
              "0  rich inline\n"
              "1  café\n"
              "2  a_x0041_b\n"
              "--- Sheet: Hidden ---\n"
              "   Secret\n"
              "0  42");
}

TEST(XlsxAttachment, Uses1904DateSystem) {
    EXPECT_EQ(fixture_text("xlsx_1904.xlsx"),
              "\n--- Sheet: Dates ---\n"
              "   Day\n"
              "0  1904-01-01\n"
              "1  2022-07-02");
}

TEST(XlsAttachment, Uses1904DateSystem) {
    EXPECT_EQ(fixture_text("lo_1904.xls"),
              "\n--- Sheet: Dates ---\n"
              "   Day\n"
              "0  1904-01-02\n"
              "1  2022-07-02");
}

// One workbook saved by LibreOffice as .xls (BIFF8) and as .xlsx: both readers give the same
// text, formula results (number, text, error) and the hidden sheet included.
class LibreOfficeWorkbook : public testing::TestWithParam<std::string> {};

TEST_P(LibreOfficeWorkbook, ShowsCachedFormulaResults) {
    EXPECT_EQ(fixture_text(GetParam()),
              "\n--- Sheet: Zeta ---\n"
              "   Item            Price  Total          Label\n"
              "0  Müller & Söhne  66.67  133.34         ref-Müller & Söhne\n"
              "1  2024-07-01      1      #DIV/0!        1\n"
              "2  3.125                  1234567890123\n"
              "--- Sheet: Alpha ---\n"
              "   Only heading\n"
              "--- Sheet: Hidden Données ---\n"
              "   Key\n"
              "0  hidden value");
}

INSTANTIATE_TEST_SUITE_P(Formats, LibreOfficeWorkbook,
                         testing::Values("lo_book.xls", "lo_book.xlsx"));

// A workbook whose extension names the other format is read by the reader of the format that its
// bytes carry, with one status-log line about it.
struct MisnamedCase {
    std::string fixture;
    std::string saved_as;
    std::string format;
};

void PrintTo(const MisnamedCase& c, std::ostream* os) {
    *os << c.fixture << " as " << c.saved_as;
}

class MisnamedWorkbook : public testing::TestWithParam<MisnamedCase> {};

TEST_P(MisnamedWorkbook, IsReadAsWhatItIs) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, GetParam().fixture, GetParam().saved_as);
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text(), fixture_text(GetParam().fixture));
    EXPECT_EQ(log, std::vector<std::string>{"    " + path + " is really " + GetParam().format +
                                            "; read as such"});
}

INSTANTIATE_TEST_SUITE_P(
    Swapped, MisnamedWorkbook,
    testing::Values(MisnamedCase{"lo_book.xlsx", "book.xls", "an XLSX workbook"},
                    MisnamedCase{"lo_book.xls", "book.xlsx", "an XLS workbook"},
                    MisnamedCase{"xlsx_long_numbers.xlsx", "Cards.XLS", "an XLSX workbook"}));

// A package that is no workbook stays an Excel read error from the reader that the extension
// chose, logged once.
TEST(MisnamedWorkbook, WordPackageNamedXlsStaysAnExcelReadError) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "docx_empty.docx", "memo.xls");
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Excel read error: memo.xls is not an OLE2 compound document: No OLE2 signature");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Error reading Excel file " + path + ": ", 0), 0u) << log[0];
}

// Card numbers and other long integers show all their digits: the legacy workbook holds them as
// doubles (exact up to 2^53); the package writes them as digits, even past what a double holds.
// Other numbers keep 15 significant digits.
TEST(LongNumbers, LegacyWorkbookShowsExactIntegersInFull) {
    EXPECT_EQ(fixture_text("lo_long_numbers.xls"),
              "\n--- Sheet: Cards ---\n"
              "   Holder  Card               Amount\n"
              "0  Ann     4111111111111111   12.5\n"
              "1  Bob     9007199254740992   1234567.89123457\n"
              "2  Cy      -5500000000000004  1e+20");
}

TEST(LongNumbers, PackageShowsIntegersAsWritten) {
    EXPECT_EQ(fixture_text("xlsx_long_numbers.xlsx"),
              "\n--- Sheet: Cards ---\n"
              "   Holder  Card                  Amount\n"
              "0  Ann     4111111111111111      12.5\n"
              "1  Bob     9007199254740993      1234567.89123457\n"
              "2  Cy      12345678901234567890  1e+20\n"
              "3  Di      -5500000000000004     0.1");
}

TEST(XlsAttachment, TruncatedWorkbookIsAnExcelReadError) {
    testing_support::TempDir dir;
    const std::string bytes =
        testing_support::read_bytes(testing_support::fixture("attachments/lo_book.xls"));
    for (const size_t keep : {size_t{512}, bytes.size() / 2, bytes.size() - 600}) {
        const auto path = dir / ("cut" + std::to_string(keep) + ".xls");
        testing_support::write_bytes(path, bytes.substr(0, keep));
        const AttachmentText result = extract_attachment_text(path.string(), {});
        ASSERT_FALSE(result.ok()) << keep;
        EXPECT_EQ(result.error().rfind("Excel read error: ", 0), 0u) << result.error();
    }
}

TEST(XlsAttachment, WordPackageNamedXlsIsAnExcelReadError) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "docx_empty.docx", "book.xls");
    const AttachmentText result = extract_attachment_text(path, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(
        result.error().rfind("Excel read error: book.xls is not an OLE2 compound document", 0), 0u)
        << result.error();
}

TEST(SheetTable, EmptyColumnsAreLeftOutAndRowsKeepTheirNumbers) {
    std::vector<SheetCell> cells = {
        {2, 1, "Name"}, {2, 5, "Value"}, {3, 1, "a"}, {6, 5, "far"}, {3, 5, "1"},
    };
    EXPECT_EQ(attachment_readers::render_sheet(cells),
              "   Name  Value\n"
              "0  a     1\n"
              "1\n"
              "2\n"
              "3        far");
}

TEST(SheetTable, LaterCellWinsAndLineBreaksBecomeBlanks) {
    std::vector<SheetCell> cells = {{0, 0, "H"}, {1, 0, "old"}, {1, 0, "two\r\nlines\tx"}};
    EXPECT_EQ(attachment_readers::render_sheet(cells), "   H\n0  two lines x");
}

// A very long cell is shown in full but does not pad the other lines of its column.
TEST(SheetTable, LongCellsAreShownInFull) {
    const std::string long_text(500, 'x');
    std::vector<SheetCell> cells = {{0, 0, "A"}, {0, 1, "B"},     {1, 0, long_text},
                                    {1, 1, "b"}, {2, 0, "short"}, {2, 1, "c"}};
    const std::string table = attachment_readers::render_sheet(cells);
    EXPECT_NE(table.find("0  " + long_text + "  b"), std::string::npos);
    EXPECT_LT(table.size(), 700u);
}

TEST(SheetTable, WorkbookMarkersPrecedeEachSheetEvenAnEmptyOne) {
    std::vector<attachment_readers::Sheet> sheets = {
        {"Data", {{0, 0, "x"}}}, {"Empty", {}}, {"Notes", {{0, 0, "y"}}}};
    EXPECT_EQ(attachment_readers::render_workbook(sheets),
              "\n--- Sheet: Data ---\n   x\n--- Sheet: Empty ---\n\n--- Sheet: Notes ---\n   y");
}

struct NumberCase {
    double value;
    DateFormat format;
    bool date1904;
    std::string text;
    std::string written = {};  // the number as the file wrote it, if it did
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.value << (c.format.date ? " date" : "") << (c.format.time ? " time" : "")
        << (c.date1904 ? " 1904" : "");
}

class CellNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(CellNumber, IsShownAsASpreadsheetShowsIt) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(attachment_readers::format_cell_number(c.value, c.format, c.date1904, c.written),
              c.text);
}

constexpr DateFormat kNumber{false, false};
constexpr DateFormat kDate{true, false};
constexpr DateFormat kTime{false, true};
constexpr DateFormat kDateTime{true, true};

INSTANTIATE_TEST_SUITE_P(
    Values, CellNumber,
    testing::Values(
        NumberCase{100, kNumber, false, "100"}, NumberCase{-3, kNumber, false, "-3"},
        NumberCase{66.67, kNumber, false, "66.67"}, NumberCase{0.1 + 0.2, kNumber, false, "0.3"},
        NumberCase{1234567890123, kNumber, false, "1234567890123"},
        NumberCase{1e20, kNumber, false, "1e+20"},
        // the 1900 system counts the non-existent 1900-02-29 as serial 60
        NumberCase{1, kDate, false, "1900-01-01"}, NumberCase{59, kDate, false, "1900-02-28"},
        NumberCase{60, kDate, false, "1900-02-29"}, NumberCase{61, kDate, false, "1900-03-01"},
        NumberCase{45474, kDate, false, "2024-07-01"}, NumberCase{0, kDate, true, "1904-01-01"},
        NumberCase{43282, kDate, true, "2022-07-02"},
        // 12:34:55.99999… rounds to the second
        NumberCase{45474.5242592593, kDateTime, false, "2024-07-01 12:34:56"},
        NumberCase{0.5729166666666666, kTime, false, "13:45:00"},
        NumberCase{0.5729166666666666, kDateTime, false, "13:45:00"},
        NumberCase{-1, kDate, false, "-1"}, NumberCase{3e6, kDate, false, "3000000"}));

// Integers that a double holds exactly show all their digits; so do integers that the file wrote
// as digits, however long. Everything else keeps 15 significant digits.
INSTANTIATE_TEST_SUITE_P(
    LongNumbers, CellNumber,
    testing::Values(
        NumberCase{4111111111111111, kNumber, false, "4111111111111111"},
        NumberCase{1e15, kNumber, false, "1000000000000000"},
        NumberCase{9007199254740992, kNumber, false, "9007199254740992"},
        NumberCase{-9007199254740992, kNumber, false, "-9007199254740992"},
        NumberCase{9007199254740994, kNumber, false, "9.00719925474099e+15"},
        NumberCase{1234567.8912345679, kNumber, false, "1234567.89123457"},
        NumberCase{9007199254740992, kNumber, false, "9007199254740993", "9007199254740993"},
        NumberCase{1.2345678901234567e19, kNumber, false, "12345678901234567890",
                   "12345678901234567890"},
        NumberCase{-42, kNumber, false, "-42", " -0042 "}, NumberCase{0, kNumber, false, "0", "-0"},
        NumberCase{1e20, kNumber, false, "1e+20", "1E+20"},
        NumberCase{0.1, kNumber, false, "0.1", "0.1"},
        // beyond the last date a spreadsheet shows, a date-formatted cell is a number
        NumberCase{4111111111111111, kDate, false, "4111111111111111", "4111111111111111"}));

struct FormatCodeCase {
    std::string code;
    bool date;
    bool time;
};

void PrintTo(const FormatCodeCase& c, std::ostream* os) {
    *os << c.code;
}

class FormatCode : public testing::TestWithParam<FormatCodeCase> {};

TEST_P(FormatCode, TellsDatesAndTimes) {
    const DateFormat format = attachment_readers::date_format_of_code(GetParam().code);
    EXPECT_EQ(format.date, GetParam().date) << GetParam().code;
    EXPECT_EQ(format.time, GetParam().time) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FormatCode,
    testing::Values(FormatCodeCase{"General", false, false}, FormatCodeCase{"0.00%", false, false},
                    FormatCodeCase{"#,##0 \"days\"", false, false},
                    FormatCodeCase{"[Red]#,##0;[Blue]-#,##0", false, false},
                    FormatCodeCase{"\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)", false, false},
                    FormatCodeCase{"yyyy-mm-dd", true, false},
                    FormatCodeCase{"[$-409]d\\-mmm\\-yy;@", true, false},
                    FormatCodeCase{"DD/MM/YYYY", true, false}, FormatCodeCase{"h:mm", false, true},
                    FormatCodeCase{"mm:ss", false, true}, FormatCodeCase{"[h]:mm:ss", false, true},
                    FormatCodeCase{"m/d/yy h:mm", true, true}, FormatCodeCase{"mmm", true, false}));

}  // namespace
