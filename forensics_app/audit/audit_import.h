#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audit/audit_table.h"
#include "audit/row_documents.h"

// What a long load reports while it runs, and how it is stopped. Every member is optional and
// may be called from the loading thread.
struct ImportObserver {
    // Bytes read so far over all files, and their total.
    std::function<void(uint64_t done, uint64_t total)> bytes_read;
    // Rows whose AuditData has been read so far, and their total.
    std::function<void(uint64_t done, uint64_t total)> rows_parsed;
    // Asked between steps; true stops the load, which then ends `cancelled`.
    std::function<bool()> cancelled;
};

// Records dropped from one file because an earlier file (or an earlier row) held them already.
struct DuplicateCount {
    std::string file;  // the file name as given
    size_t removed = 0;
};

// One or more exports loaded as one table, with the derived columns filled in.
struct AuditImport {
    std::shared_ptr<AuditTable> table;  // null when the load failed or was cancelled
    std::string error;                  // why the load failed
    bool cancelled = false;
    bool audit_data_missing = false;  // no AuditData column: no addresses or times
    // The columns the grid needs (RecordId, Operation, CreationDate, ClientIPAddress) that a
    // file lacks and cannot stand in for (no AuditData to take RecordId or Operation from), in
    // that order. Such a load must not count as loaded: show `missing_columns_error` (the grid's
    // own "Missing one or more required columns: ... Please check your CSV.", after "{file}: "
    // when several files were given) and keep no table. `table` is still set, so that the
    // error can also come from drawing it.
    std::vector<std::string> missing_columns;
    std::string missing_columns_error;
    bool out_of_memory = false;              // the load ran out of memory; nothing is kept
    std::vector<std::string> notes;          // log lines about how the files were read
    std::vector<DuplicateCount> duplicates;  // only files that lost records
    std::vector<std::string> findings;       // possible gaps in the evidence, one per line
    bool ok() const { return table != nullptr; }
    size_t duplicates_removed() const;
};

// Loads the files in the given order as one table. Older portal exports and the cmdlet's
// Export-Csv load like the current export (see apply_column_aliases; RecordId and Operation
// are taken from AuditData where a file has neither). With several files a record that appears
// more than once (same AuditData Id, else same RecordId, else the same whole row) is kept once,
// where it first appears; one file on its own is kept row for row. Rows are labelled 0..n-1 in
// load order. Display dates are left in UTC. Running out of memory ends in an error, never in
// an exception. With one file, `sink` is given every row's AuditData document on the way (see
// process_audit_data); with several it is given nothing.
AuditImport import_audit_exports(const std::vector<std::filesystem::path>& files,
                                 const ImportObserver& observer = {}, unsigned threads = 0,
                                 RowDocumentSink* sink = nullptr);

// An export given as bytes (for tests and fuzzing): a name for messages and the file's bytes.
struct ExportBytes {
    std::string name;
    std::string bytes;
};
// The same load over exports already in memory.
AuditImport import_audit_bytes(std::vector<ExportBytes> exports, unsigned threads = 0,
                               RowDocumentSink* sink = nullptr);

// The lines of the box that tells the analyst which records were dropped as duplicates; empty
// when none were.
std::string duplicates_summary(const AuditImport& import);
