#include <gtest/gtest.h>

#include <random>

#include "audit/audit_loader.h"
#include "audit/csv_reader.h"
#include "common/csv_field.h"
#include "support/test_paths.h"

namespace {

// Every cell of a table, row by row, with "<missing>" for missing cells.
std::vector<std::vector<std::string>> cells(const AuditTable& table) {
    std::vector<std::vector<std::string>> out(table.row_count());
    for (size_t r = 0; r < table.row_count(); ++r) {
        for (const auto& column : table.columns()) {
            auto cell = column.text.cell(r);
            out[r].push_back(cell ? std::string(*cell) : "<missing>");
        }
    }
    return out;
}

std::vector<std::string> header(const AuditTable& table) {
    std::vector<std::string> names;
    for (const auto& column : table.columns()) {
        names.push_back(column.name);
    }
    return names;
}

struct CsvCase {
    const char* name;
    std::string input;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

class CsvReading : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReading, GivesTheCellsAsWritten) {
    const CsvCase& c = GetParam();
    const AuditLoadResult result = parse_audit_csv(c.input);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(header(*result.table), c.header);
    EXPECT_EQ(cells(*result.table), c.rows);
}

const std::string M = "<missing>";

INSTANTIATE_TEST_SUITE_P(
    Rules, CsvReading,
    ::testing::Values(
        CsvCase{"bom_is_ignored",
                "\xEF\xBB\xBF"
                "a,b\n1,2\n",
                {"a", "b"},
                {{"1", "2"}}},
        CsvCase{"quotes_hold_commas_breaks_and_quotes",
                "a,b\n\"x,y\",\"line1\nline2 \"\"q\"\"\"\n",
                {"a", "b"},
                {{"x,y", "line1\nline2 \"q\""}}},
        CsvCase{"crlf_and_blank_lines",
                "a,b\r\n\r\n1,2\r\n\r\n\r\n3,4\r\n",
                {"a", "b"},
                {{"1", "2"}, {"3", "4"}}},
        CsvCase{"short_rows_are_padded_and_empty_is_missing",
                "a,b,c\n1\n,\"\",x\n",
                {"a", "b", "c"},
                {{"1", M, M}, {M, M, "x"}}},
        CsvCase{"cells_are_not_trimmed", "a,b\n  1 , 2\n", {"a", "b"}, {{"  1 ", " 2"}}},
        CsvCase{"header_only", "a,b\n", {"a", "b"}, {}},
        CsvCase{"no_final_line_break", "a\nlast", {"a"}, {{"last"}}},
        CsvCase{
            "quote_inside_unquoted_field_is_data", "a,b\nab\"c,d\n", {"a", "b"}, {{"ab\"c", "d"}}},
        CsvCase{"text_after_closing_quote_is_kept", "a\n\"ab\"cd\n", {"a"}, {{"abcd"}}},
        CsvCase{
            "non_ascii", "name\n\"Grüße, 東京 🙂\"\n", {"name"}, {{"Grüße, 東京 🙂"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReading, RejectsWhatCannotBeATable) {
    const struct {
        std::string input;
        std::string message_part;
    } cases[] = {
        {"", "No columns to parse from file"},
        {"\n\r\n\n", "No columns to parse from file"},
        {"a,b\n1,2,3\n", "expected 2 fields, saw 3"},
        {"a,b\n1,\"open\n", "end of file inside a quoted field"},
        // With a UTF-8 byte-order mark the text cannot be another encoding.
        {"\xEF\xBB\xBF"
         "a\n\xC3\x28\n",
         "not UTF-8 text (invalid bytes near line 2)"},
    };
    for (const auto& c : cases) {
        const AuditLoadResult result = parse_audit_csv(c.input);
        EXPECT_FALSE(result.ok()) << c.input;
        EXPECT_NE(result.error.find(c.message_part), std::string::npos) << result.error;
    }
}

TEST(CsvReading, ReportsTheRowOfATooLongRecord) {
    const AuditLoadResult result = parse_audit_csv("a,b\n1,2\n\"x\ny\",2\n1,2,3\n");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find("data row 3 (line 5)"), std::string::npos) << result.error;
}

TEST(CsvReading, MissingFileNamesThePath) {
    const AuditLoadResult result = read_audit_csv("/nonexistent/audit.csv");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find("/nonexistent/audit.csv"), std::string::npos);
}

// Large inputs are split between threads at guessed row boundaries; the result must not depend
// on the split, including when stray quotes make the guess wrong.
TEST(CsvReading, ThreadedReadingEqualsOneThread) {
    for (bool stray_quotes : {false, true}) {
        std::mt19937 rng(stray_quotes ? 7 : 3);
        std::string csv = "id,text,json\n";
        int row = 0;
        while (csv.size() < (size_t{20} << 20)) {
            csv += std::to_string(row++) + ",";
            switch (rng() % 4) {
                case 0:
                    csv += "\"multi\nline, \"\"quoted\"\"\"";
                    break;
                case 1:
                    csv += stray_quotes ? "say \"hi" : "plain";
                    break;
                case 2:
                    csv += "";
                    break;
                default:
                    csv += "\"\"";
                    break;
            }
            csv += ",\"{\"\"k\"\":\"\"" + std::string(rng() % 200, 'x') + "\"\"}\"\n";
            if (rng() % 50 == 0) {
                csv += "\r\n";
            }
        }
        const AuditLoadResult one = parse_audit_csv(csv, 1);
        const AuditLoadResult four = parse_audit_csv(csv, 4);
        ASSERT_TRUE(one.ok()) << one.error;
        ASSERT_TRUE(four.ok()) << four.error;
        ASSERT_EQ(one.table->row_count(), static_cast<size_t>(row));
        EXPECT_EQ(cells(*one.table), cells(*four.table));
        // Read from a file, the bytes also arrive through several threads.
        testing_support::TempDir dir;
        testing_support::write_bytes(dir / "big.csv", csv);
        const AuditLoadResult from_file = read_audit_csv((dir / "big.csv").string(), 3);
        ASSERT_TRUE(from_file.ok()) << from_file.error;
        EXPECT_EQ(cells(*one.table), cells(*from_file.table));
    }
}

// A quoted field's text as RFC 4180 reads it, one byte at a time: the slowest and plainest
// reading, which both of the reader's ways must agree with.
std::string unescaped_plainly(std::string_view raw) {
    std::string out;
    size_t i = 0;
    if (!raw.empty() && raw[0] == '"') {
        for (i = 1; i < raw.size(); ++i) {
            if (raw[i] != '"') {
                out += raw[i];
            } else if (i + 1 < raw.size() && raw[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                ++i;  // the closing quote
                break;
            }
        }
    }
    out.append(raw.substr(std::min(i, raw.size())));
    return out;
}

// The field reader takes 64 bytes at a time where the processor allows, carrying runs of quotes
// from block to block. Random fields (runs of quotes of every length across block edges, a
// closing quote anywhere, text after it, multi-byte characters) read the same both ways, also
// appended to text already there.
TEST(CsvReading, QuotedFieldsReadTheSameEveryWay) {
    std::mt19937 rng(11);
    const std::string pieces[] = {"\"\"", "\"", "a", "xyz", "\\", "\xC3\xA9", "\xF0\x9F\x93\xA7",
                                  ",",    "\n"};
    size_t wide_read = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string raw = rng() % 8 == 0 ? "" : "\"";
        const size_t length = rng() % (round % 10 == 0 ? 600 : 140);
        while (raw.size() < length) {
            // Long runs of doubled quotes now and then, to cross the 64-byte edges mid-run.
            const unsigned pick = rng() % 24;
            raw += pick < 9 ? pieces[pick] : pick < 11 ? std::string(rng() % 70, '"') : "b";
        }
        if (rng() % 3 != 0) {
            raw += '"';
        }
        const std::string expected = unescaped_plainly(raw);
        std::string portable = "kept";
        csv_detail::unescape_portable(raw, portable);
        ASSERT_EQ(portable, "kept" + expected) << raw;
        std::string wide = "kept";
        if (csv_detail::unescape_wide(raw, wide)) {
            ++wide_read;
            ASSERT_EQ(wide, "kept" + expected) << raw;
        }
        std::string either;
        unescape_csv_field(raw, either);
        ASSERT_EQ(either, expected) << raw;
    }
    if (wide_read == 0) {
        GTEST_LOG_(INFO) << "this processor has no AVX-512 VBMI2: only the portable way was read";
    }
}

TEST(CsvWriting, QuotesOnlyWhereNeeded) {
    std::string out;
    for (std::string_view field : {"plain", "a,b", "say \"hi\"", "two\nlines", ""}) {
        append_csv_field(out, field);
        out += '|';
    }
    EXPECT_EQ(out, "plain|\"a,b\"|\"say \"\"hi\"\"\"|\"two\nlines\"||");
}

}  // namespace

// A built column gives back every cell as pushed, whether its cells stayed in the compact form or
// one of them (a cell of 32 KiB or more) made the builder widen, before or after a join.
TEST(TextColumnBuilding, CellsSurviveWideningAndJoining) {
    const std::string longest(0x7FFE, 'n');  // the longest cell the compact form holds
    const std::string wide(0x7FFF, 'w');
    struct Cell {
        bool missing;
        std::string text;
    };
    auto fill = [](TextColumnBuilder& builder, const std::vector<Cell>& cells) {
        for (const Cell& cell : cells) {
            if (cell.missing) {
                builder.push_missing();
            } else {
                builder.push(cell.text);
            }
        }
    };
    const std::vector<Cell> narrow = {{false, "a"}, {true, ""}, {false, ""}, {false, longest}};
    const std::vector<Cell> others = {{false, "xy"}, {true, ""}, {false, "z"}};
    const std::vector<Cell> widening = {{false, "b"}, {false, wide}, {true, ""}, {false, "c"}};
    const std::vector<std::pair<std::vector<Cell>, std::vector<Cell>>> joins = {
        {narrow, others},     {narrow, widening}, {widening, others},
        {widening, widening}, {{}, narrow},
    };
    for (const auto& [first, second] : joins) {
        TextColumnBuilder a;
        TextColumnBuilder b;
        fill(a, first);
        fill(b, second);
        a.append(std::move(b));
        const TextColumn column = std::move(a).build();
        std::vector<Cell> expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        ASSERT_EQ(column.size(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(column.is_missing(r), expected[r].missing);
            EXPECT_EQ(column.text(r), expected[r].missing ? "" : expected[r].text);
        }
    }
}

// A heading that repeats names a column of its own, numbered after the first; every column keeps
// its own cells.
TEST(CsvReading, RepeatedHeadingsNameColumnsOfTheirOwn) {
    const AuditLoadResult loaded = parse_audit_csv("A,B,A,A.1,A\n1,2,3,4,5\n");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    std::vector<std::string> names;
    std::vector<std::string> row;
    for (const auto& column : loaded.table->columns()) {
        names.push_back(column.name);
        row.push_back(std::string(column.text.text(0)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "A.1", "A.1.1", "A.2"}));
    EXPECT_EQ(row, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}
