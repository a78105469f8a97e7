/*
 * Loads one or more audit-log exports, given as files or as bytes in memory, into one AuditTable.
 * Each export becomes a Source whose read function produces its table. import_sources reads the
 * sources in order; for each one it applies the column aliases, derives the AuditData columns, and
 * gathers notes, findings and missing-column errors. One table is kept as loaded. Several tables
 * are merged: a repeated record is dropped by AuditData Id, else by RecordId, else by its whole
 * row, and only its first appearance stays. Cancellation is checked between steps, and running out
 * of memory becomes an error result that names the step.
 */
#include "audit/audit_import.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "audit/audit_loader.h"
#include "audit/export_layout.h"

namespace fs = std::filesystem;

namespace {

// One export as read, renamed and derived.
struct LoadedFile {
    std::string label;  // as given
    std::string name;   // the file name, for messages
    // Shared so that a one-file import can hand this same table on as the result without building
    // a new one.
    std::shared_ptr<AuditTable> table;
    size_t file_columns = 0;  // the columns that came from the file (they come first)
    TextColumn audit_ids;     // each row's AuditData Id (when several files are merged)
};

// Where one export's bytes come from.
struct Source {
    std::string label;
    std::string name;
    uint64_t size = 0;
    // Called once with the thread count; a result that is not ok() ends the whole import with its
    // error.
    std::function<AuditLoadResult(unsigned threads)> read;
};

// For example, (1, "row has", "rows have") gives "1 row has", and 3 gives "3 rows have".
std::string count_text(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A comma goes before each digit that has a multiple of three digits after it. For 1234567 (seven
// digits), commas go before index 1 and index 4, giving "1,234,567"; 100 gets none.
std::string with_thousands(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

void add_layout_notes(const std::string& name, const AuditLoadResult& loaded,
                      const std::vector<std::string>& renamed, const ProcessOutcome& processed,
                      AuditImport& result) {
    // The notes come in a fixed order: shape, encoding, repeated headers, renamed columns, then
    // derived RecordId and Operation.
    if (!loaded.shape.empty()) {
        result.notes.push_back(name + ": read as " + loaded.shape + ".");
    }
    // UTF-8 needs no note; Windows-1252 gets its own wording, and any other encoding is named
    // through encoding_name.
    if (loaded.encoding == TextEncoding::windows1252) {
        result.notes.push_back(name + ": not UTF-8 text; read as Windows-1252 (ANSI).");
    } else if (loaded.encoding != TextEncoding::utf8) {
        result.notes.push_back(name + ": read as " + std::string(encoding_name(loaded.encoding)) +
                               " text.");
    }
    if (loaded.repeated_headers > 0) {
        result.notes.push_back(
            name + ": " + count_text(loaded.repeated_headers, "line repeated", "lines repeated") +
            " the header and " + (loaded.repeated_headers == 1 ? "was" : "were") + " left out.");
    }
    if (!renamed.empty()) {
        // The renamed columns are joined with ", " into a single note line.
        std::string line = name + ": columns read under their usual names: ";
        for (size_t i = 0; i < renamed.size(); ++i) {
            line += (i ? ", " : "") + renamed[i];
        }
        result.notes.push_back(line + ".");
    }
    if (processed.record_ids_derived) {
        result.notes.push_back(name + ": RecordId taken from the Id in AuditData.");
    }
    if (processed.operations_derived) {
        result.notes.push_back(name + ": Operation taken from the Operation in AuditData.");
    }
}

void add_findings(const std::string& name, const AuditLoadResult& loaded, const AuditTable& table,
                  const ProcessOutcome& processed, AuditImport& result) {
    // Each problem the loader reported becomes its own finding line, prefixed with the file name.
    for (const std::string& problem : loaded.problems) {
        result.findings.push_back(name + ": " + problem + ".");
    }
    // Only an exact match with the portal limit is flagged, since a cut export stops at that
    // count.
    if (table.row_count() == kPortalExportLimit) {
        result.findings.push_back(name + " holds exactly " + with_thousands(kPortalExportLimit) +
                                  " records: this export may have been cut at the portal's "
                                  "limit.");
    }
    // Flagged only when neither ResultIndex nor ResultCount is present; a file that has either
    // column skips this check.
    if (const size_t rows = table.row_count();
        (rows == kCmdletDefaultResultSize || rows == kCmdletMaxResultSize) &&
        !table.find("ResultIndex") && !table.find("ResultCount")) {
        result.findings.push_back(
            name + " holds exactly " + with_thousands(rows) +
            " records and has no ResultIndex or ResultCount column: Search-UnifiedAuditLog "
            "returns 100 records unless told otherwise and at most 5,000 a call, so this export "
            "may have been cut.");
    }
    // For example, a reported count of 5,000 with a highest index of 4,200 means results are
    // missing from the end.
    if (const auto range = cmdlet_result_range(table);
        range && range->highest_index < range->count) {
        result.findings.push_back(name + ": the search reported " + with_thousands(range->count) +
                                  " results but the export ends at result " +
                                  with_thousands(range->highest_index) +
                                  ", so the search did not come back whole.");
    }
    if (processed.unreadable > 0) {
        result.findings.push_back(name + ": " +
                                  count_text(processed.unreadable, "row has", "rows have") +
                                  " AuditData that could not be read (no address or time for " +
                                  (processed.unreadable == 1 ? "it" : "them") + ").");
    }
}

// The key of a row that has neither an AuditData Id nor a RecordId: its file cells by name.
std::string whole_row_key(const AuditTable& table, size_t row, size_t file_columns) {
    // Only the file's own columns (the first file_columns) count, so derived columns cannot make
    // equal rows differ; instant columns and missing cells are left out.
    std::vector<std::pair<std::string_view, std::string_view>> cells;
    for (size_t c = 0; c < file_columns; ++c) {
        const AuditTable::Column& column = table.column(c);
        if (!column.is_instant && !column.text.is_missing(row)) {
            cells.emplace_back(column.name, column.text.text(row));
        }
    }
    // Sorting by column name gives the same key for the same cells in files whose columns come in
    // a different order.
    std::sort(cells.begin(), cells.end());
    std::string whole;
    for (const auto& [name, text] : cells) {
        // The separators keep cell boundaries apart: name "A" with text "bc" and name "Ab" with
        // text "c" give different keys.
        whole.append(name).append(1, '\x1f').append(text).append(1, '\x1e');
    }
    return whole;
}

// The rows of each file to keep: every record once, where it first appears.
std::vector<std::vector<uint32_t>> rows_to_keep(const std::vector<LoadedFile>& files,
                                                std::vector<DuplicateCount>& duplicates) {
    // The three sets are shared across all files, so a record repeated inside one file is also
    // dropped. An AuditData Id and a RecordId with the same text never match, because they live in
    // separate sets. Whole-row keys are built fresh for each row, so they are stored as owned
    // strings.
    std::unordered_set<std::string_view> ids;
    std::unordered_set<std::string_view> records;
    std::unordered_set<std::string> wholes;
    std::vector<std::vector<uint32_t>> kept(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
        const AuditTable& table = *files[f].table;
        const TextColumn* record = nullptr;
        // RecordId is used only when it is a text column.
        if (const auto index = table.find("RecordId"); index && !table.column(*index).is_instant) {
            record = &table.column(*index).text;
        }
        const TextColumn& audit_ids = files[f].audit_ids;
        kept[f].reserve(table.row_count());
        size_t removed = 0;
        for (size_t r = 0; r < table.row_count(); ++r) {
            bool fresh = false;
            // audit_ids may hold fewer entries than the table has rows (none at all when no Ids
            // were produced), hence the size check before falling back to RecordId.
            if (audit_ids.size() > r && !audit_ids.is_missing(r)) {
                fresh = ids.insert(audit_ids.text(r)).second;
            } else if (record && !record->is_missing(r)) {
                fresh = records.insert(record->text(r)).second;
            } else {
                fresh = wholes.insert(whole_row_key(table, r, files[f].file_columns)).second;
            }
            if (fresh) {
                kept[f].push_back(static_cast<uint32_t>(r));
            } else {
                ++removed;
            }
        }
        // Only files that lost rows are listed.
        if (removed > 0) {
            duplicates.push_back({files[f].label, removed});
        }
    }
    return kept;
}

// The column names of the merged table: the files' own columns in first-seen order, then the
// columns derived at load.
std::vector<std::string> merged_names(const std::vector<LoadedFile>& files) {
    std::vector<std::string> names;
    // A linear search keeps each name once, at its first place. For example, file A [X, Y] plus
    // file B [Y, Z], each with derived [D], gives X, Y, Z, D.
    auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    };
    for (const LoadedFile& file : files) {
        for (size_t c = 0; c < file.file_columns; ++c) {
            add(file.table->column(c).name);
        }
    }
    for (const LoadedFile& file : files) {
        for (size_t c = file.file_columns; c < file.table->column_count(); ++c) {
            add(file.table->column(c).name);
        }
    }
    return names;
}

// Several tables as one: the columns of all of them, by name; the kept rows of each in turn.
// Cells are shared with the files, not copied.
std::shared_ptr<AuditTable> merge_files(const std::vector<LoadedFile>& files,
                                        std::vector<DuplicateCount>& duplicates) {
    // This also fills `duplicates` with the per-file counts.
    const std::vector<std::vector<uint32_t>> kept = rows_to_keep(files, duplicates);
    size_t rows = 0;
    for (const auto& k : kept) {
        rows += k.size();
    }
    auto merged = std::make_shared<AuditTable>();
    merged->set_row_count(rows);
    for (const std::string& name : merged_names(files)) {
        // DateTime is built as an instant column. Files that lack it, or hold it as text, give
        // kMissing for each of their kept rows.
        if (name == "DateTime") {
            std::vector<int64_t> values;
            values.reserve(rows);
            for (size_t f = 0; f < files.size(); ++f) {
                const auto index = files[f].table->find(name);
                const AuditTable::Column* column =
                    index ? &files[f].table->column(*index) : nullptr;
                for (uint32_t r : kept[f]) {
                    values.push_back(column && column->is_instant ? column->instants.values()[r]
                                                                  : InstantColumn::kMissing);
                }
            }
            merged->set_instant_column(name, InstantColumn(std::move(values)));
            continue;
        }
        // One part per file, in file order, each with its kept row indices. A null column pointer
        // stands for a file that lacks this text column, so its rows have no cell here.
        std::vector<TextColumn::Part> parts;
        for (size_t f = 0; f < files.size(); ++f) {
            const auto index = files[f].table->find(name);
            const AuditTable::Column* column = index ? &files[f].table->column(*index) : nullptr;
            parts.push_back({column && !column->is_instant ? &column->text : nullptr, &kept[f]});
        }
        merged->set_text_column(name, TextColumn::concat(parts));
    }
    // The sync flags are rebuilt in the same file-then-row order as the columns, so flag i belongs
    // to merged row i.
    std::vector<uint8_t> sync;
    sync.reserve(rows);
    for (size_t f = 0; f < files.size(); ++f) {
        for (uint32_t r : kept[f]) {
            sync.push_back(files[f].table->is_sync_access(r) ? 1 : 0);
        }
    }
    merged->set_sync_flags(std::move(sync));
    return merged;
}

// A size that cannot be read counts as 0, so the file adds nothing to the byte total used for
// progress.
uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// The result has no table, so ok() is false.
AuditImport out_of_memory(const std::string& step) {
    AuditImport failed;
    failed.out_of_memory = true;
    failed.error = "not enough memory " + step;
    return failed;
}

AuditImport import_sources(const std::vector<Source>& sources, const ImportObserver& observer,
                           unsigned threads, RowDocumentSink* sink) {
    AuditImport result;
    if (sources.empty()) {
        result.error = "no file was given";
        return result;
    }
    // With several sources, errors are prefixed with the file name, rows are deduplicated, and no
    // documents go to the sink.
    const bool several = sources.size() > 1;
    // A cancelled load returns without a table, with `cancelled` set.
    auto stop = [&] {
        if (observer.cancelled && observer.cancelled()) {
            result.cancelled = true;
            return true;
        }
        return false;
    };
    // The name prefix is added only when several sources were given.
    auto fail = [&](const std::string& name, const std::string& error) {
        result.error = several ? name + ": " + error : error;
        return std::move(result);
    };
    uint64_t total_bytes = 0;
    for (const Source& source : sources) {
        total_bytes += source.size;
    }
    uint64_t read_bytes = 0;
    uint64_t parsed_rows = 0;
    // Updated before each stage so that an out-of-memory result says where it happened, for
    // example "not enough memory while reading a.csv".
    std::string step = "while starting";
    try {
        std::vector<LoadedFile> files;
        for (const Source& source : sources) {
            if (stop()) {
                return result;
            }
            step = "while reading " + source.name;
            AuditLoadResult loaded = source.read(threads);
            if (!loaded.ok()) {
                return fail(source.name, loaded.error);
            }
            // Progress moves on by the file's declared size only once the whole file has been
            // read.
            read_bytes += source.size;
            if (observer.bytes_read) {
                observer.bytes_read(read_bytes, total_bytes);
            }
            if (stop()) {
                return result;
            }
            // file_columns is filled in after the aliases are applied.
            LoadedFile file{source.label, source.name, loaded.table, 0, {}};
            const std::vector<std::string> renamed = apply_column_aliases(*file.table);
            // Taken after renaming but before process_audit_data adds the derived columns, so
            // every column from this index on is derived; whole_row_key and merged_names depend on
            // that split.
            file.file_columns = file.table->column_count();
            // Several files are merged afterwards, which drops rows: their documents are not
            // handed on.
            ProcessOutcome processed =
                process_audit_data(*file.table, threads, several,
                                   loaded.record_columns_from_audit_data, several ? nullptr : sink);
            // This flag stays set once any file lacks AuditData.
            result.audit_data_missing = result.audit_data_missing || processed.audit_data_missing;
            add_layout_notes(source.name, loaded, renamed, processed, result);
            const std::vector<std::string> missing = missing_grid_columns(*file.table);
            // Only the first file with missing columns is reported.
            if (!missing.empty() && result.missing_columns.empty()) {
                result.missing_columns = missing;
                result.missing_columns_error = missing_columns_message(missing);
                if (several) {
                    result.missing_columns_error =
                        source.name + ": " + result.missing_columns_error;
                }
            }
            add_findings(source.name, loaded, *file.table, processed, result);
            parsed_rows += file.table->row_count();
            if (observer.rows_parsed) {
                // Reported after each whole file, so done and total are always equal.
                observer.rows_parsed(parsed_rows, parsed_rows);
            }
            // The Ids are moved out only after the findings, which read `processed`, have been
            // added.
            file.audit_ids = std::move(processed.audit_ids);
            files.push_back(std::move(file));
        }
        if (stop()) {
            return result;
        }
        step = "while merging the files";
        std::shared_ptr<AuditTable> table =
            files.size() == 1 ? files.front().table : merge_files(files, result.duplicates);
        // Dropping the per-file entries releases whatever `table` does not keep alive.
        files.clear();
        // A cancel that comes after the merge still discards the merged table.
        if (stop()) {
            return result;
        }
        result.table = std::move(table);
        return result;
    } catch (const std::bad_alloc&) {
        return out_of_memory(step);
    }
}

}  // namespace

// The sum of `removed` over every file that lost records.
size_t AuditImport::duplicates_removed() const {
    size_t total = 0;
    for (const DuplicateCount& d : duplicates) {
        total += d.removed;
    }
    return total;
}

AuditImport import_audit_exports(const std::vector<fs::path>& files, const ImportObserver& observer,
                                 unsigned threads, RowDocumentSink* sink) {
    try {
        std::vector<Source> sources;
        for (const fs::path& file : files) {
            // The label is the full path string and the name is the file name alone; the lambda
            // holds its own copy of the path.
            sources.push_back({file.string(), file.filename().string(), file_size_or_zero(file),
                               [file](unsigned n) { return read_audit_log(file.string(), n); }});
        }
        return import_sources(sources, observer, threads, sink);
    } catch (const std::bad_alloc&) {
        return out_of_memory("while starting");
    }
}

// Each export's bytes are moved into a shared_ptr so the copyable std::function can own them; its
// read passes the string on with std::move. No observer is given, so this load reports no progress
// and cannot be cancelled.
AuditImport import_audit_bytes(std::vector<ExportBytes> exports, unsigned threads,
                               RowDocumentSink* sink) {
    try {
        std::vector<Source> sources;
        for (ExportBytes& e : exports) {
            auto bytes = std::make_shared<std::string>(std::move(e.bytes));
            sources.push_back({e.name, e.name, bytes->size(), [bytes](unsigned n) {
                                   return parse_audit_log(std::move(*bytes), n);
                               }});
        }
        return import_sources(sources, {}, threads, sink);
    } catch (const std::bad_alloc&) {
        return out_of_memory("while starting");
    }
}

// For example, "5 records appeared more than once and were kept once. Removed:" followed by lines
// such as "3 from a.csv". Full paths given as labels are cut to their file names.
std::string duplicates_summary(const AuditImport& import) {
    if (import.duplicates.empty()) {
        return {};
    }
    std::string text = std::to_string(import.duplicates_removed()) +
                       " records appeared more than once and were kept once. Removed:";
    for (const DuplicateCount& d : import.duplicates) {
        text += "\n" + std::to_string(d.removed) + " from " + fs::path(d.file).filename().string();
    }
    return text;
}
