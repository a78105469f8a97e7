// The audit log's other sources (Graph's audit log query, the Management Activity API, JSON
// lines, Defender's CloudAppEvents) against the portal's CSV export of the same records: the real
// export is rewritten here into each shape and must give the same table, split and report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/ip_split.h"
#include "audit/json_records.h"
#include "audit/report/audit_report.h"
#include "common/csv_field.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// The real export's records, as the portal wrote them.
struct PortalRecord {
    std::string record_id, operation, user_id, record_type, audit_data;
};

std::vector<PortalRecord> portal_records() {
    AuditLoadResult raw = read_audit_csv(testing_support::real_purview_export().string());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions that
    // return void, and this helper returns the records.
    EXPECT_TRUE(raw.ok()) << raw.error;
    std::vector<PortalRecord> out;
    const AuditTable& t = *raw.table;
    for (size_t r = 0; r < t.row_count(); ++r) {
        // Braced initialisation fills PortalRecord in declaration order, so these lookups must
        // stay in the order record_id, operation, user_id, record_type, audit_data. A missing cell
        // becomes an empty string, so here a missing cell and an empty one look alike.
        out.push_back({std::string(t.cell(r, "RecordId").value_or("")),
                       std::string(t.cell(r, "Operation").value_or("")),
                       std::string(t.cell(r, "UserId").value_or("")),
                       std::string(t.cell(r, "RecordType").value_or("")),
                       std::string(t.cell(r, "AuditData").value_or(""))});
    }
    return out;
}

// Quotes text as a JSON string by putting a backslash before each quote and each backslash and
// copying every other byte unchanged. For example, a"b\c becomes "a\"b\\c" once the outer quotes
// are added.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// A Graph auditLogRecord around the record's AuditData, pretty-printed as the API pages are.
std::string graph_record(const PortalRecord& r) {
    // The envelope's time, record type and empty address are the same for every record, so only
    // the id, operation, user and auditData tell records apart. auditData is pasted in as raw JSON
    // text rather than quoted, because the AuditData cell already holds an object.
    return "    {\n      \"id\": " + json_string(r.record_id) +
           ",\n      \"createdDateTime\": \"2023-09-20T04:05:03Z\",\n"
           "      \"auditLogRecordType\": \"unknownFutureValue\",\n      \"operation\": " +
           json_string(r.operation) + ",\n      \"userPrincipalName\": " + json_string(r.user_id) +
           ",\n      \"clientIp\": \"\",\n      \"administrativeUnits\": [],\n"
           "      \"auditData\": " +
           r.audit_data + "\n    }";
}

std::string graph_page(const std::vector<PortalRecord>& records, size_t begin, size_t end) {
    std::string out =
        "{\n  \"@odata.context\": \"https://graph.microsoft.com/v1.0/$metadata#security/"
        "auditLog/queries('q')/records\",\n  \"value\": [\n";
    // Records run over the half-open range [begin, end). A comma follows every record but the
    // last, so the array stays valid JSON, and begin == end gives an empty value array.
    for (size_t i = begin; i < end; ++i) {
        out += graph_record(records[i]) + (i + 1 < end ? ",\n" : "\n");
    }
    // The closing next link makes the text look like one page of several; nothing in this file
    // follows it.
    return out + "  ],\n  \"@odata.nextLink\": \"https://graph.microsoft.com/next\"\n}\n";
}

std::string management_blob(const std::vector<PortalRecord>& records, size_t begin, size_t end) {
    // A bare JSON array of AuditData objects with no envelope. An empty range gives "[]".
    std::string out = "[";
    for (size_t i = begin; i < end; ++i) {
        out += records[i].audit_data + (i + 1 < end ? "," : "");
    }
    return out + "]";
}

// One record per line: Management records, every third one as a Graph record on one line.
std::string json_lines(const std::vector<PortalRecord>& records, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        // The test is on the index i, not on the position within the range. With begin 200, for
        // example, the wrapped records are 201, 204 and so on up to 216. Wrapped lines end in CRLF
        // and bare ones in LF, so one file mixes both line ends.
        if (i % 3 == 0) {
            out += "{\"id\":" + json_string(records[i].record_id) +
                   ",\"auditData\":" + records[i].audit_data + "}\r\n";
        } else {
            out += records[i].audit_data + "\n";
        }
    }
    return out;
}

std::string cloud_app_events(const std::vector<PortalRecord>& records, size_t begin, size_t end) {
    std::string out =
        "Timestamp,ActionType,Application,AccountObjectId,IPAddress,CountryCode,RawEventData,"
        "ReportId\n";
    // Each row fills only Timestamp, ActionType, Application, RawEventData and ReportId.
    for (size_t i = begin; i < end; ++i) {
        out += "2023-09-20T04:05:03Z,";
        // append_csv_field quotes a field only where needed and doubles the quotes inside it, so
        // an AuditData value holding commas and quotes stays one cell.
        append_csv_field(out, records[i].operation);
        // After Application, the commas leave AccountObjectId, IPAddress and CountryCode empty
        // before RawEventData.
        out += ",Microsoft Exchange Online,,,,";
        append_csv_field(out, records[i].audit_data);
        // ReportId is the row's index into records, for example 120 for the first row when begin
        // is 120.
        out += "," + std::to_string(i) + "\n";
    }
    return out;
}

// Every column of every row as text, the instants as numbers.
std::vector<std::string> table_rows(const AuditTable& table) {
    // Builds the rows column by column: each column appends one cell and a "|" to every row
    // string. The header of names is put in front at the end, so comparing two results also
    // compares the column names and their order.
    std::vector<std::string> rows(table.row_count());
    std::string header;
    for (const auto& column : table.columns()) {
        header += column.name + "|";
        for (size_t r = 0; r < table.row_count(); ++r) {
            // Instant columns are printed as their stored numbers rather than formatted, so two
            // tables match only if the instants themselves are equal.
            if (column.is_instant) {
                rows[r] += column.instants.is_missing(r)
                               ? "<missing>"
                               : std::to_string(column.instants.values()[r]);
            } else {
                rows[r] += std::string(column.text.cell(r).value_or("<missing>"));
            }
            rows[r] += "|";
        }
    }
    rows.insert(rows.begin(), header);
    return rows;
}

// Splits the table by address into dir and reads each written file back behind its name, so a
// comparison covers file names, their order and their bytes. Each caller passes its own directory
// so that one shape's files never mix with another's.
std::vector<std::string> split_files(const AuditTable& table, const fs::path& dir) {
    fs::create_directories(dir);
    const SplitResult split = split_by_ip(table, dir);
    EXPECT_TRUE(split.error.empty()) << split.error;
    std::vector<std::string> files;
    for (const SplitFile& file : split.written) {
        files.push_back(file.file_name + "\n" + testing_support::read_bytes(dir / file.file_name));
    }
    return files;
}

// Uses the whole table as the view and the same title every time, so two reports can differ only
// through their tables.
std::string report(const std::shared_ptr<AuditTable>& table) {
    AuditReportInput input;
    input.view = AuditView::whole(table);
    input.whole = table;
    input.title = "Sources";
    return render_audit_report_text(input);
}

class AuditSourcesTest : public ::testing::Test {
  protected:
    // The expected CSV table goes through import_audit_exports, the same path that load uses for
    // the other shapes, rather than through read_audit_csv as portal_records does.
    void SetUp() override {
        records_ = portal_records();
        // The ranges and duplicate counts in the mixed test assume exactly these 219 records.
        ASSERT_EQ(records_.size(), 219u);
        AuditImport csv = import_audit_exports({testing_support::real_purview_export()});
        ASSERT_TRUE(csv.ok()) << csv.error;
        csv_ = csv.table;
    }

    // Writes the bytes under the given name and imports that file alone. The name reappears at the
    // front of the first note, which the test checks.
    AuditImport load(const std::string& name, const std::string& bytes) {
        testing_support::write_bytes(dir_ / name, bytes);
        return import_audit_exports({dir_ / name});
    }

    std::vector<PortalRecord> records_;
    std::shared_ptr<AuditTable> csv_;
    // One temporary directory per test, holding the shape files and each split's own subdirectory.
    TempDir dir_;
};

TEST_F(AuditSourcesTest, EveryShapeGivesThePortalExportsTableSplitAndReport) {
    const size_t n = records_.size();
    struct Shape {
        std::string name;
        std::string bytes;
        // The text expected after "name: " in the import's first note.
        std::string note;
    };
    const std::vector<Shape> shapes = {
        {"graph.json", graph_page(records_, 0, n), "read as Graph audit log query records."},
        {"blob.json", management_blob(records_, 0, n), "read as Management Activity API records."},
        {"lines.jsonl", json_lines(records_, 0, n),
         "read as Graph audit log query records (JSON lines)."},
        // Graph pages as a collector keeps them: one page per line.
        {"pages.jsonl",
         [&] {
             // Two Graph pages, records 0 to 99 and 100 to 218, each with every line feed removed
             // so that each page is a single line. The expected note is the same as for
             // lines.jsonl.
             std::string page = graph_page(records_, 0, 100);
             std::string one_line;
             for (char c : page) {
                 if (c != '\n') {
                     one_line.push_back(c);
                 }
             }
             std::string second;
             for (char c : graph_page(records_, 100, n)) {
                 if (c != '\n') {
                     second.push_back(c);
                 }
             }
             return one_line + "\n" + second + "\n";
         }(),
         "read as Graph audit log query records (JSON lines)."},
        {"CloudAppEvents.csv", cloud_app_events(records_, 0, n),
         "read as Defender XDR CloudAppEvents records."},
    };
    // The expected table, split and report are taken once from the CSV. Its split goes to
    // split-csv, apart from each shape's split-<name> directory.
    const std::vector<std::string> expected_rows = table_rows(*csv_);
    const std::vector<std::string> expected_split = split_files(*csv_, dir_ / "split-csv");
    const std::string expected_report = report(csv_);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        AuditImport loaded = load(shape.name, shape.bytes);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        // The streamed message is evaluated only when the check fails, so front() is never reached
        // on an empty findings list.
        EXPECT_TRUE(loaded.findings.empty()) << loaded.findings.front();
        ASSERT_FALSE(loaded.notes.empty());
        EXPECT_EQ(loaded.notes.front(), shape.name + ": " + shape.note);
        EXPECT_EQ(table_rows(*loaded.table), expected_rows);
        EXPECT_EQ(split_files(*loaded.table, dir_ / ("split-" + shape.name)), expected_split);
        EXPECT_EQ(report(loaded.table), expected_report);
    }
}

// The ranges overlap by 20 records (60 to 79), 20 (120 to 139) and 19 (200 to 218), 59 in all, and
// together cover all 219. Each overlap is counted against the later file in the import list, which
// gives the summary below.
TEST_F(AuditSourcesTest, MixedShapesLoadAsOneTableWithEachRecordOnce) {
    testing_support::write_bytes(dir_ / "graph.json", graph_page(records_, 0, 80));
    testing_support::write_bytes(dir_ / "blob.json", management_blob(records_, 60, 140));
    testing_support::write_bytes(dir_ / "events.csv", cloud_app_events(records_, 120, 219));
    testing_support::write_bytes(dir_ / "lines.jsonl", json_lines(records_, 200, 219));
    AuditImport merged = import_audit_exports(
        {dir_ / "graph.json", dir_ / "blob.json", dir_ / "events.csv", dir_ / "lines.jsonl"});
    ASSERT_TRUE(merged.ok()) << merged.error;
    EXPECT_EQ(table_rows(*merged.table), table_rows(*csv_));
    EXPECT_EQ(duplicates_summary(merged),
              "59 records appeared more than once and were kept once. Removed:\n20 from "
              "blob.json\n20 from events.csv\n19 from lines.jsonl");

    // A portal CSV beside them.
    AuditImport with_csv =
        import_audit_exports({dir_ / "lines.jsonl", testing_support::real_purview_export()});
    // lines.jsonl holds records 200 to 218, all of which are also in the CSV, so the table keeps
    // 219 rows and 19 are removed.
    ASSERT_TRUE(with_csv.ok()) << with_csv.error;
    EXPECT_EQ(with_csv.table->row_count(), 219u);
    EXPECT_EQ(with_csv.duplicates_removed(), 19u);
}

// Malformed JSON: one clear error, or the records that can be read and a finding for the rest.
TEST(AuditJsonRecords, MalformedFilesGiveAnErrorOrTheirReadableRecords) {
    // a and b are 66 bytes each; the byte offsets in the cases below are counted from them.
    const std::string a = R"({"CreationTime":"2024-03-01T12:00:00","Id":"a","Operation":"Send"})";
    const std::string b = R"({"CreationTime":"2024-03-01T13:00:00","Id":"b","Operation":"Send"})";
    struct Case {
        std::string name;
        std::string bytes;
        size_t rows;             // records read; SIZE_MAX for a failed load
        std::string diagnostic;  // the error, or the finding (without the file name)
    };
    const size_t failed = SIZE_MAX;
    // Worked offsets: "cut off array" is 1 + 66 + 2 + 66 + 2 bytes, plus the 12 of {"Id": "c", and
    // a space, which is 149, so byte 149 counted from 0 is the quote opening "Oper. The same count
    // gives 109 for the quote before Id in "cut off page". "deep nesting" is 1 + 66 + 2 + 14 +
    // 100000 + 2 = 100085 bytes, its whole length.
    const std::vector<Case> cases = {
        {"not a record", R"({"foo": 1, "bar": [1,2]})", failed, unknown_shape_message()},
        {"array of numbers", "[1, 2, 3]", failed, unknown_shape_message()},
        {"broken at once", "{\"CreationTime\": ", failed,
         "the JSON cannot be read from its first value on; " + unknown_shape_message()},
        // Where it breaks off: at the string that does not end.
        {"cut off array", "[" + a + ", " + b + ", {\"Id\": \"c\", \"Oper", 2,
         "the JSON breaks off at byte 149; the 2 records before it were read, nothing after it."},
        {"cut off page", "{\"value\": [{\"auditData\": " + a + "}, {\"auditData\": {\"Id", 1,
         "the JSON breaks off at byte 109; the 1 record before it was read, nothing after it."},
        {"bad line", a + "\n{\"Id\": \"x\", oops}\n" + b + "\n", 2,
         "1 line is not a JSON record and was left out."},
        {"unterminated string on a line", a + "\n{\"Id\": \"x\n" + b + "\n", 2,
         "1 line is not a JSON record and was left out."},
        // A line that has named its record's Id, Operation, RecordType and UserId before it
        // breaks is a row: its AuditData, the whole line, does not parse, and is counted so.
        {"line broken after its record's cells",
         a +
             "\n{\"CreationTime\": \"x\", \"Id\": \"c\", \"Operation\": \"Send\", "
             "\"RecordType\": 2, \"UserId\": \"u\", oops}\n" +
             b + "\n",
         3, "1 row has AuditData that could not be read (no address or time for it)."},
        {"page on one line among records",
         a +
             "\n{\"value\": [{\"CreationTime\": \"2024-03-01T14:00:00\", \"Id\": \"c\", "
             "\"Operation\": \"Send\", \"RecordType\": 2, \"UserId\": \"u\", \"Workload\": 1}, " +
             b + "]}\n",
         3, ""},
        {"entries that are no records", "[" + a + ", 42, \"text\", {\"x\": 1}, " + b + "]", 2,
         "3 entries hold no audit record and were left out."},
        {"record that does not parse", "[" + a + ", {\"Id\": \"z\", \"Operation\": 01}]", 2,
         "1 row has AuditData that could not be read (no address or time for it)."},
        {"deep nesting", "[" + a + ", {\"Operation\": " + std::string(100000, '[') + "}]", 1,
         "the JSON breaks off at byte 100085 (its end); the 1 record before it was read, nothing "
         "after it."},
        {"empty page", R"({"@odata.context": "x", "value": []})", 0, ""},
        {"empty array", "[]", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is loaded from bytes under the name in.json with the same second argument, 2.
        // Findings carry the "in.json: " prefix that is checked below.
        AuditImport loaded = import_audit_bytes({{"in.json", c.bytes}}, 2);
        // A failed load is checked only by its error text; its rows and findings are not looked
        // at.
        if (c.rows == failed) {
            EXPECT_FALSE(loaded.ok());
            EXPECT_EQ(loaded.error, c.diagnostic);
            continue;
        }
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        EXPECT_EQ(loaded.table->row_count(), c.rows);
        // An empty diagnostic means the load must give no finding at all; otherwise only the first
        // finding is compared.
        if (c.diagnostic.empty()) {
            EXPECT_TRUE(loaded.findings.empty());
        } else {
            ASSERT_FALSE(loaded.findings.empty());
            EXPECT_EQ(loaded.findings.front(), "in.json: " + c.diagnostic);
        }
    }
}

// Row 0's auditData has no Id, Operation or RecordType, so those come from the envelope's id,
// operation and auditLogRecordType. Its UserId still comes from auditData although the envelope
// has a userPrincipalName. Row 1 has both an inner and an outer id and takes the inner one.
TEST(AuditJsonRecords, EscapedValuesAndEnvelopeFallbacksAreReadAsText) {
    const std::string page = R"({"value": [
        {"id": "env-1", "operation": "EnvOp", "userPrincipalName": "env@x", "auditLogRecordType": "exchangeItem",
         "auditData": {"CreationTime": "2024-03-01T12:00:00Z", "UserId": "NT AUTHORITY\\SYSTEM \u00e9\ud83d\ude00",
                       "ClientIP": "[2001:db8::1]:443"}},
        {"auditData": {"Id": "inner", "Operation": "MailItemsAccessed", "RecordType": 50, "CreationTime": "2024-03-01"},
         "id": "outer"}
    ]})";
    AuditLoadResult loaded = parse_audit_log(page);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const AuditTable& t = *loaded.table;
    ASSERT_EQ(t.row_count(), 2u);
    EXPECT_EQ(t.cell(0, "RecordId"), "env-1");
    EXPECT_EQ(t.cell(0, "Operation"), "EnvOp");
    EXPECT_EQ(t.cell(0, "RecordType"), "exchangeItem");
    EXPECT_EQ(t.cell(0, "UserId"), "NT AUTHORITY\\SYSTEM \xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(t.cell(1, "RecordId"), "inner");
    // The numeric RecordType 50 is kept as the text "50".
    EXPECT_EQ(t.cell(1, "RecordType"), "50");
    // Row 1 has neither a UserId nor a userPrincipalName, so the cell is missing, not empty.
    EXPECT_EQ(t.cell(1, "UserId"), std::nullopt);
    // The AuditData cell keeps the object's text as written, including the space after the colon,
    // rather than a re-serialised form.
    EXPECT_EQ(t.cell(1, "AuditData").value_or("").substr(0, 14), R"({"Id": "inner")");
}

}  // namespace

// Collectors' files as Elastic's o365 module keeps them: bare AuditData records, one per line.
TEST(AuditJsonRecords, RealCollectorLinesLoadRecordByRecord) {
    struct Case {
        const char* file;
        size_t rows;
        const char* first_operation;
        const char* first_address;
        const char* shape;
    };
    const char* lines = "Management Activity API records (JSON lines)";
    // The last file's single line is read as one record, so its note lacks "(JSON lines)".
    const Case cases[] = {
        {"elastic-beats_o365_02-exchange-item.ndjson", 9, "Create", "::1", lines},
        {"elastic-beats_o365_ip-formats.ndjson", 15, "<missing>", "10.11.12.13", lines},
        {"elastic-beats_o365_str-params.ndjson", 2, "Set-Mailbox", "N/A", lines},
        // One line: a single record.
        {"elastic-beats_o365_stringly-json.ndjson", 1, "CreateArtifact", "81.2.69.144",
         "Management Activity API records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = testing_support::real_data_dir() / "audit" / c.file;
        AuditImport loaded = import_audit_exports({path});
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        EXPECT_EQ(loaded.table->row_count(), c.rows);
        EXPECT_TRUE(loaded.findings.empty()) << loaded.findings.front();
        ASSERT_FALSE(loaded.notes.empty());
        EXPECT_EQ(loaded.notes.front(), std::string(c.file) + ": read as " + c.shape + ".");
        const AuditTable& t = *loaded.table;
        EXPECT_EQ(t.cell(0, "Operation").value_or("<missing>"), std::string(c.first_operation));
        EXPECT_EQ(t.cell(0, "ClientIPAddress").value_or("<missing>"), std::string(c.first_address));
        // Every row's own line is its AuditData.
        const std::string text = testing_support::read_bytes(path);
        size_t line = 0;
        for (size_t r = 0; r < t.row_count(); ++r) {
            // On a last line with no line feed, find returns npos and substr clamps the length to
            // the rest of the text, so that line is compared too.
            const size_t end = text.find('\n', line);
            std::string_view expected = std::string_view(text).substr(line, end - line);
            // Trailing carriage returns and spaces are stripped before comparing, so each
            // AuditData cell must equal its line without them.
            while (!expected.empty() && (expected.back() == '\r' || expected.back() == ' ')) {
                expected.remove_suffix(1);
            }
            EXPECT_EQ(t.cell(r, "AuditData"), expected);
            line = end + 1;
        }
    }
}

// A blob or page large enough to be scanned in two halves at once gives the table, the findings
// and the breaks one thread gives, wherever the guess at a record's start near its middle falls.
TEST(AuditJsonRecords, ArraysScannedInTwoHalvesGiveTheSameTable) {
    const std::vector<PortalRecord> records = portal_records();
    std::vector<PortalRecord> many;
    // Whole copies of all 219 records are added until the blob reaches 3 MiB (3 << 20 bytes).
    while (management_blob(many, 0, many.size()).size() < (3u << 20)) {
        many.insert(many.end(), records.begin(), records.end());
    }
    const std::string blob = management_blob(many, 0, many.size());
    // A record of nested objects that begin like records, across the middle of the text.
    std::string nested =
        R"({"CreationTime": "2024-03-01T12:00:00", "Operation": "Big", "Items": [)";
    // One record whose Items array holds objects that each begin with "CreationTime", grown past 4
    // MiB, so that a guess near the middle of the text can land inside it.
    for (int i = 0; nested.size() < (4u << 20); ++i) {
        nested +=
            std::string(i == 0 ? "" : ", ") + R"({"CreationTime": ")" + std::to_string(i) + R"("})";
    }
    nested += "]}";
    // Blobs of the first half and the first quarter of many. Below, their brackets are cut off so
    // the texts can be spliced together.
    const std::string half = management_blob(many, 0, many.size() / 2);
    const std::string quarter = management_blob(many, 0, many.size() / 4);
    struct Case {
        std::string name;
        std::string text;
        unsigned parts;  // the halves used
    };
    // The well-formed arrays, including the one with numbers at its ends, expect two parts. Each
    // broken or spliced text expects a single part, yet still the same table and problems as one
    // thread.
    const std::vector<Case> cases = {
        {"blob", blob, 2},
        {"page", graph_page(many, 0, many.size()), 2},
        {"blob broken in its second half", blob.substr(0, blob.size() * 3 / 4), 1},
        // Two records with no comma between them, a quarter of the way in.
        {"blob broken in its first half",
         quarter.substr(0, quarter.size() - 1) + " " +
             management_blob(many, many.size() / 4, many.size()).substr(1),
         1},
        {"guess inside a record",
         half.substr(0, half.size() - 1) + ", " + nested + ", " + half.substr(1), 1},
        {"entries that are no records", "[1, " + blob.substr(1, blob.size() - 2) + ", 2]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is passed both as a shared owner and as a view of it. The same text is read
        // with 1 and with 2 as the last argument.
        auto owner = std::make_shared<const std::string>(c.text);
        const JsonRecordsResult one = read_json_records(owner, *owner, 1);
        const JsonRecordsResult two = read_json_records(owner, *owner, 2);
        ASSERT_TRUE(one.ok()) << one.error;
        ASSERT_TRUE(two.ok()) << two.error;
        EXPECT_EQ(two.scanned_parts, c.parts);
        EXPECT_EQ(one.scanned_parts, 1u);
        EXPECT_EQ(table_rows(*two.table), table_rows(*one.table));
        EXPECT_EQ(two.problems, one.problems);
        EXPECT_GT(one.table->row_count(), 0u);
    }
}

// A file of JSON lines large enough to be scanned in parts gives the table one thread gives,
// the unreadable lines counted wherever the parts are cut.
TEST(AuditJsonRecords, JsonLinesScannedInPartsGiveTheSameTable) {
    const std::vector<PortalRecord> records = portal_records();
    std::string lines;
    // Each copy adds all 219 records as JSON lines, then one broken line and one blank line, until
    // the text reaches 3 MiB.
    for (int copy = 0; lines.size() < (3u << 20); ++copy) {
        lines += json_lines(records, 0, records.size());
        lines += "{\"Id\": broken line " + std::to_string(copy) + "\n\n";
    }
    auto owner = std::make_shared<const std::string>(lines);
    const JsonRecordsResult one = read_json_records(owner, *owner, 1);
    const JsonRecordsResult three = read_json_records(owner, *owner, 3);
    ASSERT_TRUE(one.ok()) << one.error;
    ASSERT_TRUE(three.ok()) << three.error;
    EXPECT_EQ(table_rows(*three.table), table_rows(*one.table));
    EXPECT_EQ(three.problems, one.problems);
    // The broken lines, one per copy, come out as a single problem entry, wherever the three parts
    // are cut.
    ASSERT_EQ(one.problems.size(), 1u);
    // A multiple of 219 is what whole copies give when neither the broken nor the blank lines add
    // rows.
    EXPECT_EQ(one.table->row_count() % records.size(), 0u);

    // The fuzzing seed made by hand: one Graph page of one record.
    AuditImport page = import_audit_exports({testing_support::fixture("audit/graph_page.json")});
    ASSERT_TRUE(page.ok()) << page.error;
    // The hand-made page holds one record, whose id and client address are checked below.
    ASSERT_EQ(page.table->row_count(), 1u);
    EXPECT_EQ(page.table->cell(0, "RecordId"), "a1");
    EXPECT_EQ(page.table->cell(0, "ClientIPAddress"), "203.0.113.5");
}
