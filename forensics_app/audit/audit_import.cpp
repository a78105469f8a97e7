#include "audit/audit_import.h"

#include <simdjson.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "audit/audit_loader.h"

namespace fs = std::filesystem;

namespace {

// The identity of a row for duplicate removal: the AuditData Id, else the RecordId, else every
// cell of the row.
class RecordKeys {
  public:
    std::string key(const AuditTable& table, size_t row) {
        if (const auto audit = table.cell(row, "AuditData")) {
            simdjson::dom::element doc;
            std::string_view id;
            // File cells sit inside the file buffer, which ends in simdjson's padding.
            if (parser_.parse(audit->data(), audit->size(), false).get(doc) == simdjson::SUCCESS &&
                doc["Id"].get(id) == simdjson::SUCCESS && !id.empty()) {
                return "I" + std::string(id);
            }
        }
        if (const auto record = table.cell(row, "RecordId"); record && !record->empty()) {
            return "R" + std::string(*record);
        }
        // Files may order their columns differently, and a column one file lacks is a missing
        // cell: the row is its present cells by column name.
        std::vector<std::pair<std::string_view, std::string_view>> cells;
        for (const AuditTable::Column& column : table.columns()) {
            if (!column.is_instant && !column.text.is_missing(row)) {
                cells.emplace_back(column.name, column.text.text(row));
            }
        }
        std::sort(cells.begin(), cells.end());
        std::string whole = "W";
        for (const auto& [name, text] : cells) {
            whole.append(name).append(1, '\x1f').append(text).append(1, '\x1e');
        }
        return whole;
    }

  private:
    simdjson::dom::parser parser_;
};

// Several tables as one: the columns of all of them, by name, in first-seen order; the rows of
// each in turn, each record once.
std::shared_ptr<AuditTable> merge_tables(const std::vector<std::shared_ptr<AuditTable>>& tables,
                                         const std::vector<fs::path>& files,
                                         std::vector<DuplicateCount>& duplicates) {
    std::vector<std::string> names;
    for (const auto& table : tables) {
        for (const AuditTable::Column& column : table->columns()) {
            bool known = false;
            for (const std::string& name : names) {
                known = known || name == column.name;
            }
            if (!known) {
                names.push_back(column.name);
            }
        }
    }
    std::vector<TextColumnBuilder> builders(names.size());
    std::unordered_set<std::string> seen;
    RecordKeys keys;
    size_t rows = 0;
    for (size_t t = 0; t < tables.size(); ++t) {
        const AuditTable& table = *tables[t];
        std::vector<const TextColumn*> sources(names.size(), nullptr);
        for (size_t c = 0; c < names.size(); ++c) {
            if (const auto index = table.find(names[c])) {
                sources[c] = &table.column(*index).text;
            }
        }
        size_t removed = 0;
        for (size_t r = 0; r < table.row_count(); ++r) {
            if (!seen.insert(keys.key(table, r)).second) {
                ++removed;
                continue;
            }
            for (size_t c = 0; c < names.size(); ++c) {
                if (sources[c] && !sources[c]->is_missing(r)) {
                    builders[c].push(sources[c]->text(r));
                } else {
                    builders[c].push_missing();
                }
            }
            ++rows;
        }
        if (removed > 0) {
            duplicates.push_back({files[t].string(), removed});
        }
    }
    auto merged = std::make_shared<AuditTable>();
    merged->set_row_count(rows);
    for (size_t c = 0; c < names.size(); ++c) {
        merged->set_text_column(names[c], std::move(builders[c]).build());
    }
    return merged;
}

uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

size_t AuditImport::duplicates_removed() const {
    size_t total = 0;
    for (const DuplicateCount& d : duplicates) {
        total += d.removed;
    }
    return total;
}

AuditImport import_audit_exports(const std::vector<fs::path>& files, const ImportObserver& observer,
                                 unsigned threads) {
    AuditImport result;
    if (files.empty()) {
        result.error = "no file was given";
        return result;
    }
    auto stop = [&] {
        if (observer.cancelled && observer.cancelled()) {
            result.cancelled = true;
            return true;
        }
        return false;
    };
    uint64_t total_bytes = 0;
    for (const fs::path& file : files) {
        total_bytes += file_size_or_zero(file);
    }
    uint64_t read_bytes = 0;
    std::vector<std::shared_ptr<AuditTable>> tables;
    for (const fs::path& file : files) {
        if (stop()) {
            return result;
        }
        AuditLoadResult loaded = read_audit_csv(file.string(), threads);
        if (!loaded.ok()) {
            result.error =
                files.size() > 1 ? file.filename().string() + ": " + loaded.error : loaded.error;
            return result;
        }
        tables.push_back(std::move(loaded.table));
        read_bytes += file_size_or_zero(file);
        if (observer.bytes_read) {
            observer.bytes_read(read_bytes, total_bytes);
        }
    }
    if (stop()) {
        return result;
    }
    std::shared_ptr<AuditTable> table =
        tables.size() == 1 ? tables.front() : merge_tables(tables, files, result.duplicates);
    tables.clear();
    if (stop()) {
        return result;
    }
    result.audit_data_missing = process_audit_data(*table, threads).audit_data_missing;
    if (observer.rows_parsed) {
        observer.rows_parsed(table->row_count(), table->row_count());
    }
    if (stop()) {
        return result;
    }
    result.table = std::move(table);
    return result;
}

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
