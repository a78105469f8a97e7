// Every layout and encoding that real audit exports come in loads as the same table as the
// current portal export of the same records. The fixtures are made from the real export in
// tests/data/real by rewriting it (tests/support/export_variants).
#include <gtest/gtest.h>

#include <algorithm>

#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/entry_text.h"
#include "audit/export_layout.h"
#include "audit/filters.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "audit/operation_columns.h"
#include "support/export_variants.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Wraps text as one CSV cell: each double quote is doubled and the whole is put in quotes, so a"b
// becomes "a""b", and commas and line breaks inside stay in the one cell.
std::string quoted(const std::string& text) {
    std::string cell = "\"";
    for (char c : text) {
        cell += c;
        if (c == '"') {
            cell += '"';
        }
    }
    return cell + "\"";
}

// A MailItemsAccessed record in the real export's columns, with non-ASCII text that
// Windows-1252 can hold and a message identifier to hand off.
std::string mail_access_row(int n) {
    // With n from 1 to 3, the last group becomes eleven zeros followed by the digit, so each added
    // row gets its own record identifier. The minute, the message identifier and the subject carry
    // n too.
    const std::string id = "9d0f5c2e-0000-4000-8000-00000000000" + std::to_string(n);
    // The AuditData object for the row. Row 1 gets the access type Sync and the others Bind, so
    // the table holds both kinds.
    const std::string json =
        R"({"CreationTime":"2023-12-01T10:0)" + std::to_string(n) + R"(:00","Id":")" + id +
        R"(","Operation":"MailItemsAccessed","ClientIPAddress":"203.0.113.)" + std::to_string(n) +
        R"(","UserId":"zoë@contoso.com","OperationProperties":[{"Name":"MailAccessType","Value":")" +
        (n == 1 ? "Sync" : "Bind") +
        R"("}],"Folders":[{"FolderItems":[{"InternetMessageId":"<msg)" + std::to_string(n) +
        R"(@contoso.com>","Subject":"Grüße – Angebot )" + std::to_string(n) + R"("}]}]})";
    // The RecordId cell repeats the Id inside the JSON, so layouts that take RecordId from
    // AuditData agree with this column. The JSON goes through quoted because it holds commas and
    // quotes, two empty trailing cells follow, and the row ends in CRLF.
    return id + ",12/1/2023 10:0" + std::to_string(n) +
           ":00 AM,50,MailItemsAccessed,zoë@contoso.com," + quoted(json) + ",,\r\n";
}

// The real export with three MailItemsAccessed records added, as the portal exports it today.
const std::string& original_export() {
    // Built once on first use and kept for the whole test binary, so every test works from the
    // same bytes: the real export's own rows first, then the three added rows.
    static const std::string bytes = [] {
        std::string text = testing_support::read_bytes(testing_support::real_purview_export());
        for (int n = 1; n <= 3; ++n) {
            text += mail_access_row(n);
        }
        return text;
    }();
    return bytes;
}

// The original's file cells, before anything is derived: the source of every variant.
const AuditTable& original_raw() {
    // parse_audit_csv only splits the file into cells and derives nothing, so export_variant
    // rewrites the cells exactly as the file gave them. A parse failure is reported in whichever
    // test first calls this.
    static const std::shared_ptr<AuditTable> table = [] {
        AuditLoadResult raw = parse_audit_csv(original_export());
        EXPECT_TRUE(raw.ok()) << raw.error;
        return raw.table;
    }();
    return *table;
}

// What the grid, filters, tooltips, hand-off and split make of a table, with row labels.
std::vector<std::string> derived_view(const std::shared_ptr<AuditTable>& table) {
    // The view is a list of lines, so a mismatch under EXPECT_EQ shows which line differs. The
    // first line is the row count.
    std::vector<std::string> out;
    const AuditTable& t = *table;
    out.push_back("rows " + std::to_string(t.row_count()));
    for (size_t r = 0; r < t.row_count(); ++r) {
        std::string line = std::to_string(r) + ":";
        // Absent cells print as <missing>, so a layout that drops a column differs from one that
        // leaves it empty.
        for (const char* column :
             {"RecordId", "Operation", "UserId", "ClientIPAddress", "CreationDate"}) {
            line += std::string(t.cell(r, column).value_or("<missing>")) + "|";
        }
        line += t.is_sync_access(r) ? "sync|" : "|";
        out.push_back(line + entry_tooltip_text(t, static_cast<uint32_t>(r)));
    }
    // One line per grid column, listing the row indexes it holds, so row order matters as well as
    // content.
    for (const OperationColumn& column : operation_columns(AuditView::whole(table))) {
        std::string line = "grid " + column.operation + ":";
        for (uint32_t row : column.rows) {
            line += " " + std::to_string(row);
        }
        out.push_back(line);
    }
    // A fixed address and date window. Only the count of rows kept goes into the view.
    const FilterOutcome filtered =
        apply_filters(t, {"185.73.124.135", false, "2023-09-01", "2023-12-31"});
    out.push_back("filtered " + std::to_string(filtered.rows.size()));
    for (const std::string& ip : split_addresses(t)) {
        out.push_back("split " + ip);
    }
    // The identifiers handed off from the whole table, in the order the hand-off gives them.
    const HandoffResult handoff = collect_message_ids(AuditView::whole(table));
    for (const std::string& id : handoff.ids) {
        out.push_back("handed off " + id);
    }
    return out;
}

const std::vector<std::string>& original_view() {
    // The reference every case is checked against: the original bytes loaded through the full
    // import, with derivation, under the name original.csv.
    static const std::vector<std::string> view = [] {
        AuditImport loaded = import_audit_bytes({{"original.csv", original_export()}});
        EXPECT_TRUE(loaded.ok()) << loaded.error;
        return derived_view(loaded.table);
    }();
    return view;
}

// name is both the temporary file's name and the test's name suffix; variant says how
// export_variant rewrites the original; note, when set, must appear among the load's notes word
// for word.
struct LayoutCase {
    const char* name;
    ExportVariant variant;
    const char* note;  // a note the load must give, or nullptr for none
};

class ExportLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ExportLayouts, LoadLikeTheCurrentExportOfTheSameRecords) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    // The file is named after the case, so notes that begin with the file name, such as the one
    // for ansi.csv, match the expected note.
    const fs::path file = dir / (std::string(c.name) + ".csv");
    testing_support::write_bytes(file, export_variant(original_raw(), c.variant));

    const AuditImport loaded = import_audit_exports({file});
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_TRUE(loaded.missing_columns.empty()) << loaded.missing_columns_error;
    // gtest evaluates the streamed message only when the expectation fails, so front() is reached
    // only when findings has an entry.
    EXPECT_TRUE(loaded.findings.empty()) << loaded.findings.front();
    EXPECT_FALSE(loaded.audit_data_missing);
    EXPECT_EQ(derived_view(loaded.table), original_view());
    // A case without a note does not require the notes to be empty; only a given note is looked
    // for.
    if (c.note) {
        EXPECT_NE(std::find(loaded.notes.begin(), loaded.notes.end(), c.note), loaded.notes.end())
            << (loaded.notes.empty() ? "no notes" : loaded.notes.front());
    }
    // The same bytes from memory, on one thread and on three.
    for (unsigned threads : {1u, 3u}) {
        // The same file read from memory under its own name must give the same view whether the
        // import runs on one thread or on three.
        AuditImport again = import_audit_bytes(
            {{file.filename().string(), testing_support::read_bytes(file)}}, threads);
        ASSERT_TRUE(again.ok()) << again.error;
        EXPECT_EQ(derived_view(again.table), original_view());
    }
}

// Only layout, encoding and separator are set. begin, end and result_count keep ExportVariant's
// defaults, which the merging and findings tests change.
ExportVariant variant(ExportLayout layout, ExportEncoding encoding, char separator = ',') {
    ExportVariant v;
    v.layout = layout;
    v.encoding = encoding;
    v.separator = separator;
    return v;
}

// Eight cases. The naming lambda makes each name the test's name, so names must stay unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    RealExport, ExportLayouts,
    ::testing::Values(
        LayoutCase{"current_utf8_bom", variant(ExportLayout::current, ExportEncoding::utf8_bom),
                   nullptr},
        LayoutCase{"older_portal", variant(ExportLayout::older_portal, ExportEncoding::utf8),
                   "older_portal.csv: RecordId taken from the Id in AuditData."},
        LayoutCase{"cmdlet_with_type",
                   variant(ExportLayout::cmdlet_with_type, ExportEncoding::utf8),
                   "cmdlet_with_type.csv: columns read under their usual names: Operations "
                   "\u2192 Operation, UserIds \u2192 UserId, Identity \u2192 RecordId."},
        LayoutCase{"cmdlet_plain", variant(ExportLayout::cmdlet, ExportEncoding::utf8_bom),
                   nullptr},
        LayoutCase{"unicode_text",
                   variant(ExportLayout::current, ExportEncoding::utf16le_bom, '\t'),
                   "unicode_text.csv: read as UTF-16LE text."},
        LayoutCase{"older_portal_unicode_text",
                   variant(ExportLayout::older_portal, ExportEncoding::utf16le_bom, '\t'), nullptr},
        LayoutCase{"ansi", variant(ExportLayout::current, ExportEncoding::windows1252),
                   "ansi.csv: not UTF-8 text; read as Windows-1252 (ANSI)."},
        LayoutCase{"semicolons", variant(ExportLayout::current, ExportEncoding::utf8, ';'),
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportMerging, OverlappingExportsOfDifferentLayoutsLoadAsTheWholeExport) {
    TempDir dir;
    const size_t rows = original_raw().row_count();
    // The first file covers up to row 150 and the second from row 100, so 50 records are in both;
    // the summary reports them as removed from second.csv, the later file. Together the two files
    // cover all rows of the original: the real export's 219 plus the three added, 222.
    ExportVariant first = variant(ExportLayout::current, ExportEncoding::utf8);
    first.end = 150;
    ExportVariant second = variant(ExportLayout::cmdlet_with_type, ExportEncoding::utf16le_bom);
    second.begin = 100;
    testing_support::write_bytes(dir / "first.csv", export_variant(original_raw(), first));
    testing_support::write_bytes(dir / "second.csv", export_variant(original_raw(), second));

    const AuditImport merged = import_audit_exports({dir / "first.csv", dir / "second.csv"});
    ASSERT_TRUE(merged.ok()) << merged.error;
    EXPECT_EQ(merged.table->row_count(), rows);
    EXPECT_EQ(derived_view(merged.table), original_view());
    EXPECT_EQ(duplicates_summary(merged),
              "50 records appeared more than once and were kept once. Removed:\n50 from "
              "second.csv");
    EXPECT_TRUE(merged.findings.empty());
}

TEST(ExportMerging, FilesJoinedEndToEndDoNotTurnTheirHeaderIntoARow) {
    const std::string& text = original_export();
    const size_t rows = original_raw().row_count();
    // Both copies are in one file's text. The second header line is dropped with a note, but
    // repeats within one file are kept, giving 2 × 222 rows with row 222 a copy of row 0.
    AuditImport joined = import_audit_bytes({{"joined.csv", text + text}});
    ASSERT_TRUE(joined.ok()) << joined.error;
    EXPECT_EQ(joined.table->row_count(), 2 * rows);  // one file is kept row for row
    EXPECT_EQ(joined.table->cell(rows, "RecordId"), joined.table->cell(0, "RecordId"));
    EXPECT_EQ(joined.notes,
              std::vector<std::string>{"joined.csv: 1 line repeated the header and was left out."});

    // Given as two files, each record is kept once.
    AuditImport twice = import_audit_bytes({{"a.csv", text + text}, {"b.csv", text}});
    // Across files duplicates go, including the repeats inside a.csv: 3 × 222 rows are read, 222
    // kept and 444, that is 2 * rows, counted as removed.
    ASSERT_TRUE(twice.ok()) << twice.error;
    EXPECT_EQ(derived_view(twice.table), original_view());
    EXPECT_EQ(twice.duplicates_removed(), 2 * rows);
}

// A minimal export with only RecordId, Operation and AuditData, every row with the same address
// and time. With the flag set, rows where i % 1000 == 7 get text that is not JSON, so 3000 rows
// hold 3 broken ones: 7, 1007 and 2007.
std::string small_rows(size_t count, bool broken_every_thousandth) {
    std::string text = "RecordId,Operation,AuditData\n";
    for (size_t i = 0; i < count; ++i) {
        text += "r" + std::to_string(i) + ",Send,";
        text += broken_every_thousandth && i % 1000 == 7
                    ? std::string("not json")
                    : quoted(R"({"Id":"i)" + std::to_string(i) +
                             R"(","ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-01"})");
        text += "\n";
    }
    return text;
}

TEST(ExportFindings, PossibleGapsAreNamedPerFile) {
    // Only the file with exactly kPortalExportLimit rows is named; the one a row short gives no
    // finding.
    AuditImport limit =
        import_audit_bytes({{"big.csv", small_rows(kPortalExportLimit, false)},
                            {"under.csv", small_rows(kPortalExportLimit - 1, false)}});
    ASSERT_TRUE(limit.ok()) << limit.error;
    EXPECT_EQ(limit.findings,
              std::vector<std::string>{"big.csv holds exactly 50,000 records: this export may "
                                       "have been cut at the portal's limit."});

    AuditImport broken = import_audit_bytes({{"broken.csv", small_rows(3000, true)}});
    ASSERT_TRUE(broken.ok()) << broken.error;
    EXPECT_EQ(broken.findings,
              std::vector<std::string>{"broken.csv: 3 rows have AuditData that could not be read "
                                       "(no address or time for them)."});

    const size_t rows = original_raw().row_count();
    ExportVariant partial = variant(ExportLayout::cmdlet_with_type, ExportEncoding::utf8);
    // result_count is set above the rows written: 222 + 4781 = 5003, which the finding prints as
    // 5,003 against the last result, 222. The rows still load whole, as the view check below
    // shows.
    partial.result_count = rows + 4781;
    AuditImport cut = import_audit_bytes({{"search.csv", export_variant(original_raw(), partial)}});
    ASSERT_TRUE(cut.ok()) << cut.error;
    EXPECT_EQ(cut.findings, std::vector<std::string>{
                                "search.csv: the search reported 5,003 results but the export "
                                "ends at result 222, so the search did not come back whole."});
    EXPECT_EQ(derived_view(cut.table), original_view());
}

TEST(ExportFindings, AFileWithoutWhatTheGridNeedsIsFlagged) {
    // users.csv lacks RecordId, Operation and AuditData, so neither column can be derived. The
    // missing names are listed in that order.
    AuditImport bare = import_audit_bytes({{"users.csv", "UserId,Other\nu1,x\n"}});
    EXPECT_TRUE(bare.audit_data_missing);
    EXPECT_EQ(bare.missing_columns, (std::vector<std::string>{"RecordId", "Operation"}));
    EXPECT_EQ(bare.missing_columns_error,
              "Missing one or more required columns: RecordId, Operation. Please check your CSV.");

    // Among several files the one that lacks them is named.
    AuditImport mixed = import_audit_bytes(
        {{"good.csv", original_export()}, {"ops.csv", "RecordId,UserIds\nr9,u\n"}});
    // ops.csv has RecordId but neither Operation nor AuditData, so only Operation is reported, and
    // the message starts with that file's name.
    EXPECT_EQ(mixed.missing_columns, std::vector<std::string>{"Operation"});
    EXPECT_EQ(mixed.missing_columns_error,
              "ops.csv: Missing one or more required columns: Operation. Please check your CSV.");

    // An older export whose rows carry their operation only in AuditData is not flagged.
    AuditImport derived =
        import_audit_bytes({{"old.csv", "CreationDate,UserIds,AuditData\nx,u," +
                                            quoted(R"({"Id":"a1","Operation":"Send"})") + "\n"}});
    // old.csv has no RecordId or Operation column. Both are taken from the JSON, and UserIds is
    // read as UserId.
    ASSERT_TRUE(derived.ok()) << derived.error;
    EXPECT_TRUE(derived.missing_columns.empty());
    EXPECT_EQ(derived.table->cell(0, "Operation"), "Send");
    EXPECT_EQ(derived.table->cell(0, "RecordId"), "a1");
    EXPECT_EQ(derived.table->cell(0, "UserId"), "u");
}

}  // namespace
