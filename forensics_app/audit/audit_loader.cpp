#include "audit/audit_loader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "audit/audit_fields.h"
#include "audit/audit_json.h"
#include "audit/audit_table.h"
#include "audit/csv_reader.h"
#include "audit/export_layout.h"
#include "audit/json_records.h"
#include "audit/message_ids.h"
#include "audit/parallel_parts.h"
#include "audit/time_zones.h"
#include "common/date_time.h"
#include "common/file_io.h"

static_assert(TextColumn::kMissing == kCsvMissing && TextColumn::kRawFlag == kCsvRawFlag);

namespace {

// Bytes of a file (or of memory) and what keeps them alive.
struct Bytes {
    std::shared_ptr<const void> owner;
    const char* data = nullptr;
    size_t size = 0;
};

std::string errno_text(int error, const std::string& path) {
    return "[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path + "'";
}

// Reads a stream to its end (for files that cannot be mapped).
std::optional<std::string> read_stream(std::FILE* file, std::string& out) {
    char block[1 << 16];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        out.append(block, got);
    }
    if (std::ferror(file)) {
        return std::string(std::strerror(errno));
    }
    return std::nullopt;
}

// The file's bytes: mapped read-only where the platform allows (nothing is copied; the pages
// come from the page cache as they are first read), read into memory otherwise.
std::optional<Bytes> file_bytes(const std::string& path, std::string& error) {
#if defined(__unix__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text(errno, path);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno_text(errno, path);
        ::close(fd);
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = errno_text(EISDIR, path);
        return std::nullopt;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<size_t>(info.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) {
            if (errno == ENOMEM) {
                throw std::bad_alloc();
            }
            error = errno_text(errno, path);
            return std::nullopt;
        }
        std::shared_ptr<const void> owner(
            map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
        return Bytes{std::move(owner), static_cast<const char*>(map), size};
    }
    ::close(fd);
#endif
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = errno_text(errno, path);
        return std::nullopt;
    }
    auto text = std::make_shared<std::string>();
    const auto failure = read_stream(file, *text);
    const int read_errno = errno;
    std::fclose(file);
    if (failure) {
        error = errno_text(read_errno, path);
        return std::nullopt;
    }
    const char* data = text->data();
    const size_t size = text->size();
    return Bytes{std::move(text), data, size};
}

unsigned thread_count(unsigned requested, size_t work) {
    unsigned n = requested ? requested : std::max(1u, std::thread::hardware_concurrency());
    if (work < 4096) {
        n = 1;
    }
    return n;
}

// Runs `work(begin, end, part)` over [0, rows) split into `parts` ranges.
template <typename Work>
void parallel_rows(size_t rows, unsigned parts, Work&& work) {
    run_parts(parts, [&](unsigned k) { work(rows * k / parts, rows * (k + 1) / parts, k); });
}

// Whether data row `row` repeats the header line cell for cell.
bool repeats_header(const char* text, const CsvColumns& csv, size_t row, std::string& scratch) {
    for (size_t c = 0; c < csv.header.size(); ++c) {
        const uint32_t length = csv.lengths[c][row];
        std::string_view cell;
        if (length == kCsvMissing) {
            cell = {};
        } else if (length & kCsvRawFlag) {
            scratch.clear();
            unescape_csv_field(std::string_view(text + csv.offsets[c][row], length & ~kCsvRawFlag),
                               scratch);
            cell = scratch;
        } else {
            cell = std::string_view(text + csv.offsets[c][row], length);
        }
        if (cell != csv.header[c]) {
            return false;
        }
    }
    return true;
}

// Leaves out the data rows that repeat the header line; returns how many there were.
size_t drop_repeated_headers(const char* text, CsvColumns& csv) {
    if (csv.header.empty() || csv.header[0].empty()) {
        return 0;
    }
    std::string scratch;
    std::vector<uint32_t> keep;
    size_t dropped = 0;
    const std::string& first = csv.header[0];
    for (size_t r = 0; r < csv.rows; ++r) {
        const uint32_t length = csv.lengths[0][r];
        // Only a row whose first cell could be the first heading is looked at closely.
        const bool candidate =
            length != kCsvMissing && ((length & kCsvRawFlag) || length == first.size());
        if (candidate && repeats_header(text, csv, r, scratch)) {
            if (dropped == 0) {
                keep.reserve(csv.rows);
                for (size_t k = 0; k < r; ++k) {
                    keep.push_back(static_cast<uint32_t>(k));
                }
            }
            ++dropped;
        } else if (dropped > 0) {
            keep.push_back(static_cast<uint32_t>(r));
        }
    }
    if (dropped == 0) {
        return 0;
    }
    for (size_t c = 0; c < csv.header.size(); ++c) {
        for (size_t k = 0; k < keep.size(); ++k) {
            csv.offsets[c][k] = csv.offsets[c][keep[k]];
            csv.lengths[c][k] = csv.lengths[c][keep[k]];
        }
        csv.offsets[c].resize(keep.size());
        csv.lengths[c].resize(keep.size());
    }
    csv.rows = keep.size();
    return dropped;
}

// Splits UTF-8 text into a table whose cells point into it. With `any_shape`, JSON records
// and CloudAppEvents exports are read as well.
AuditLoadResult table_from_text(const Bytes& bytes, unsigned threads, bool check_utf8,
                                bool& not_utf8, bool any_shape) {
    if (any_shape && looks_like_json(std::string_view(bytes.data, bytes.size))) {
        JsonRecordsResult json =
            read_json_records(bytes.owner, std::string_view(bytes.data, bytes.size), threads);
        AuditLoadResult result;
        result.table = std::move(json.table);
        result.error = std::move(json.error);
        result.shape = std::move(json.shape);
        result.problems = std::move(json.problems);
        return result;
    }
    CsvColumns csv;
    if (auto error = parse_csv(bytes.data, bytes.size, threads, check_utf8, csv)) {
        not_utf8 = error->not_utf8;
        return {nullptr, error->message};
    }
    AuditLoadResult result;
    result.repeated_headers = drop_repeated_headers(bytes.data, csv);
    auto table = std::make_shared<AuditTable>();
    table->set_row_count(csv.rows);
    const std::string_view view(bytes.data, bytes.size);
    const size_t count = csv.header.size();
    for (size_t c = 0; c < count; ++c) {
        // A repeated heading names a column of its own: "X", "X.1", "X.2", ...
        const std::string base = csv.header[c];
        const auto earlier = csv.header.begin() + static_cast<std::ptrdiff_t>(c);
        auto taken = [&](const std::string& name) {
            return std::find(csv.header.begin(), earlier, name) != earlier;
        };
        for (int n = 1; taken(csv.header[c]); ++n) {
            csv.header[c] = base + "." + std::to_string(n);
        }
    }
    // The columns are made (their cells narrowed where they fit) on every thread at once.
    std::vector<TextColumn> columns(count);
    const unsigned makers =
        static_cast<unsigned>(std::min<size_t>(thread_count(threads, csv.rows), count));
    run_parts(makers, [&](unsigned k) {
        for (size_t c = k; c < count; c += makers) {
            columns[c] = TextColumn(bytes.owner, view, std::span<const uint64_t>(csv.offsets[c]),
                                    std::span<const uint32_t>(csv.lengths[c]));
            MappedArray<uint64_t>().swap(csv.offsets[c]);  // the scratch goes back at once
            MappedArray<uint32_t>().swap(csv.lengths[c]);
        }
    });
    for (size_t c = 0; c < count; ++c) {
        table->set_text_column(csv.header[c], std::move(columns[c]));
    }
    if (any_shape && is_cloud_app_events(*table)) {
        result.table = cloud_app_events_as_export(*table);
        result.shape = "Defender XDR CloudAppEvents records";
        result.record_columns_from_audit_data = true;
        return result;
    }
    result.table = std::move(table);
    return result;
}

Bytes decoded_bytes(DecodedText decoded) {
    std::shared_ptr<const char> owner = std::move(decoded.bytes);
    const char* data = owner.get();
    return Bytes{std::move(owner), data, decoded.size};
}

// Reads the bytes of an export in whatever encoding they are in. Takes the only reference to
// `bytes`, so a file converted to UTF-8 is let go before its rows are split.
AuditLoadResult load_bytes(Bytes bytes, unsigned threads, bool any_shape) {
    const std::string_view view(bytes.data, bytes.size);
    const TextEncoding bom = encoding_from_bom(view);
    if (bom == TextEncoding::utf16le || bom == TextEncoding::utf16be) {
        Bytes text = decoded_bytes(utf16_to_utf8(view, bom == TextEncoding::utf16be, threads));
        bytes = {};
        bool not_utf8 = false;
        AuditLoadResult result = table_from_text(text, threads, false, not_utf8, any_shape);
        result.encoding = bom;
        return result;
    }
    bool not_utf8 = false;
    AuditLoadResult result = table_from_text(bytes, threads, true, not_utf8, any_shape);
    const bool utf8_bom = view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF";
    if (result.ok() || !not_utf8 || utf8_bom) {
        return result;
    }
    // Not UTF-8 and no byte-order mark: a file saved as "ANSI" by Windows tools.
    Bytes text = decoded_bytes(windows1252_to_utf8(view, threads));
    bytes = {};
    result = table_from_text(text, threads, false, not_utf8, any_shape);
    result.encoding = TextEncoding::windows1252;
    return result;
}

// The CreationDate cells of `instants`: each row's text in a slot of its own of 19 bytes (a
// missing time's text is shorter), so that the rows can be written on every core when no time
// zone is converted.
TextColumn creation_dates(const InstantColumn& instants, const std::string& text_for_missing,
                          ZoneConverter* zone, char separator) {
    const size_t kSlot = std::max<size_t>(19, text_for_missing.size());
    const size_t rows = instants.size();
    if (rows > UINT32_MAX / kSlot) {
        throw std::bad_alloc();  // 200 million rows and more: not a table this program holds
    }
    std::shared_ptr<char[]> arena(new char[std::max<size_t>(rows * kSlot, 1)]);
    std::vector<uint32_t> offsets(rows);
    std::vector<uint16_t> lengths(rows);
    // A converter keeps the last transition it used: it is not shared between threads.
    const unsigned parts = zone ? 1 : thread_count(0, rows);
    parallel_rows(rows, parts, [&](size_t begin, size_t end, unsigned) {
        for (size_t r = begin; r < end; ++r) {
            char* slot = arena.get() + r * kSlot;
            offsets[r] = static_cast<uint32_t>(r * kSlot);
            if (instants.is_missing(r)) {
                std::memcpy(slot, text_for_missing.data(), text_for_missing.size());
                lengths[r] = static_cast<uint16_t>(text_for_missing.size());
                continue;
            }
            int64_t micros = instants.values()[r];
            if (zone) {
                micros += int64_t{zone->offset_at(micros)} * kMicrosPerSecond;
            }
            format_datetime_to(micros, separator, slot);
            lengths[r] = 19;
        }
    });
    const std::string_view bytes(arena.get(), rows * kSlot);
    return TextColumn(std::move(arena), bytes, std::move(offsets), std::move(lengths));
}

}  // namespace

namespace {

AuditLoadResult read_file(const std::string& path, unsigned threads, bool any_shape) {
    std::string error;
    std::optional<Bytes> bytes = file_bytes(path, error);
    if (!bytes) {
        return {nullptr, error};
    }
    return load_bytes(std::move(*bytes), threads, any_shape);
}

AuditLoadResult read_memory(std::string bytes, unsigned threads, bool any_shape) {
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    const char* data = owner->data();
    const size_t size = owner->size();
    return load_bytes(Bytes{std::move(owner), data, size}, threads, any_shape);
}

}  // namespace

AuditLoadResult read_audit_csv(const std::string& path, unsigned threads) {
    return read_file(path, threads, false);
}

AuditLoadResult parse_audit_csv(std::string bytes, unsigned threads) {
    return read_memory(std::move(bytes), threads, false);
}

AuditLoadResult read_audit_log(const std::string& path, unsigned threads) {
    return read_file(path, threads, true);
}

AuditLoadResult parse_audit_log(std::string bytes, unsigned threads) {
    return read_memory(std::move(bytes), threads, true);
}

namespace {

// The cells a RowDocumentSink is given besides the document: those of the table's own columns
// where the pass keeps them, else the ones the pass derives (with `record_columns` it remakes
// RecordId, Operation and UserId; without, it adds RecordId and Operation only where missing).
struct SinkColumns {
    bool usable = false;
    const TextColumn* operations = nullptr;  // null: the pass derives Operation
    const TextColumn* record_ids = nullptr;  // null: the pass derives RecordId
    const TextColumn* users = nullptr;       // null: UserId is derived, or there is none
    bool users_derived = false;

    SinkColumns(const AuditTable& table, bool record_columns, bool need_operations) {
        auto text = [&](const char* name) -> const TextColumn* {
            const auto index = table.find(name);
            return index && !table.column(*index).is_instant ? &table.column(*index).text : nullptr;
        };
        // The operations column the finished table will have: this one, unless it is the
        // Operation column that the pass fills (then, or when there is none, the derived one).
        const AuditTable::Column* column = find_operations_column(table);
        if (column && !(need_operations && column->name == "Operation")) {
            if (column->is_instant) {
                return;
            }
            operations = &column->text;
        } else if (!need_operations) {
            return;
        }
        record_ids = record_columns ? nullptr : text("RecordId");
        users = record_columns ? nullptr : text("UserId");
        users_derived = record_columns;
        usable = true;
    }

    RowDocument row(size_t r, const simdjson::dom::element* document, std::string_view client_ip,
                    const AuditFields& fields) const {
        RowDocument out;
        out.row = static_cast<uint32_t>(r);
        out.document = document;
        out.time = fields.creation_time;
        out.client_ip = client_ip;
        out.record_id = record_ids         ? record_ids->text(r)
                        : fields.record_id ? std::string_view(*fields.record_id)
                                           : std::string_view();
        out.user = users                             ? users->text(r)
                   : users_derived && fields.user_id ? std::string_view(*fields.user_id)
                                                     : std::string_view();
        if (operations) {
            out.operation = operations->text(r);
            out.operation_missing = operations->is_missing(r);
        } else if (fields.operation) {
            out.operation = *fields.operation;
            out.operation_missing = false;
        }
        return out;
    }
};

}  // namespace

ProcessOutcome process_audit_data(AuditTable& table, unsigned threads, bool keep_ids,
                                  bool record_columns, RowDocumentSink* sink) {
    ProcessOutcome outcome;
    const size_t rows = table.row_count();
    const auto audit_index = table.find("AuditData");
    std::vector<int64_t> instants(rows, InstantColumn::kMissing);
    if (!audit_index || table.column(*audit_index).is_instant) {
        TextColumnBuilder ips;
        for (size_t r = 0; r < rows; ++r) {
            ips.push("N/A");
        }
        table.set_text_column("ClientIPAddress", std::move(ips).build());
        InstantColumn none(std::move(instants));
        table.set_text_column("CreationDate", creation_dates(none, "N/A", nullptr, 'T'));
        table.set_instant_column("DateTime", std::move(none));
        table.set_sync_flags({});
        outcome.audit_data_missing = true;
        return outcome;
    }
    const TextColumn& audit = table.column(*audit_index).text;
    const bool need_ids = keep_ids || record_columns || !table.has("RecordId");
    const bool need_operations = record_columns || !table.has("Operation");
    const bool with_record = need_ids || need_operations;
    std::vector<uint8_t> sync(rows, 0);
    const unsigned parts = thread_count(threads, rows);
    std::vector<TextColumnBuilder> ip_parts(parts);
    std::vector<TextColumnBuilder> id_parts(need_ids ? parts : 0);
    std::vector<TextColumnBuilder> operation_parts(need_operations ? parts : 0);
    std::vector<TextColumnBuilder> user_parts(record_columns ? parts : 0);
    std::vector<TextColumnBuilder> type_parts(record_columns ? parts : 0);
    std::vector<size_t> unreadable(parts, 0);
    const SinkColumns sink_columns(table, record_columns, need_operations);
    if (sink && !(sink_columns.usable && sink->begin(table, parts))) {
        sink = nullptr;
    }
    parallel_rows(rows, parts, [&](size_t begin, size_t end, unsigned part) {
        simdjson::dom::parser parser;
        std::string scratch;
        TextColumnBuilder& ips = ip_parts[part];
        // Room for the part's cells, and in the first part for every part's, as the others are
        // appended to it when the parts are joined: each cell is then copied once. Room never
        // written costs no memory.
        const size_t room = part == 0 ? rows : end - begin;
        auto make_room = [&](std::vector<TextColumnBuilder>& builders, size_t cell_bytes) {
            if (!builders.empty()) {
                builders[part].reserve(room, room * cell_bytes + TextColumnBuilder::kCellPadding);
            }
        };
        make_room(ip_parts, 40);
        make_room(id_parts, 40);
        make_room(operation_parts, 32);
        make_room(user_parts, 48);
        make_room(type_parts, 4);
        auto push = [&](std::vector<TextColumnBuilder>& builders,
                        const std::optional<std::string>& value) {
            if (builders.empty()) {
                return;
            }
            if (value) {
                builders[part].push(*value);
            } else {
                builders[part].push_missing();
            }
        };
        for (size_t r = begin; r < end; ++r) {
            if (audit.is_missing(r)) {
                ips.push("N/A");
                push(id_parts, std::nullopt);
                push(operation_parts, std::nullopt);
                push(user_parts, std::nullopt);
                push(type_parts, std::nullopt);
                if (sink) {
                    sink->take(part, sink_columns.row(r, nullptr, "N/A", AuditFields{}));
                }
                continue;
            }
            // Parsed where it lies when the parser's padding can be read after it (a JSON
            // record in its file), else unescaped or copied into memory with the padding.
            const std::string_view text = audit.read_padded(r, scratch, simdjson::SIMDJSON_PADDING);
            simdjson::dom::element document;
            const bool parsed = parse_audit_json(parser, text, document) == simdjson::SUCCESS;
            const AuditFields fields =
                parsed ? derive_audit_fields(document, with_record) : AuditFields{};
            if (fields.client_ip) {
                ips.push(*fields.client_ip);
            } else {
                ips.push_missing();
            }
            if (fields.creation_time) {
                instants[r] = *fields.creation_time;
            }
            sync[r] = fields.sync_access ? 1 : 0;
            unreadable[part] += fields.readable ? 0 : 1;
            push(id_parts, fields.record_id);
            push(operation_parts, fields.operation);
            push(user_parts, fields.user_id);
            push(type_parts, fields.record_type);
            if (sink) {
                sink->take(part,
                           sink_columns.row(r, parsed ? &document : nullptr,
                                            fields.client_ip ? std::string_view(*fields.client_ip)
                                                             : std::string_view(),
                                            fields));
            }
        }
    });
    auto joined = [&](std::vector<TextColumnBuilder>& builders) {
        for (unsigned k = 1; k < parts; ++k) {
            builders[0].append(std::move(builders[k]));
        }
        return std::move(builders[0]).build();
    };
    for (size_t n : unreadable) {
        outcome.unreadable += n;
    }
    if (need_ids) {
        outcome.audit_ids = joined(id_parts);
        if (record_columns || !table.has("RecordId")) {
            outcome.record_ids_derived = !table.has("RecordId");
            table.set_text_column("RecordId", outcome.audit_ids);
        }
    }
    if (need_operations) {
        outcome.operations_derived = !table.has("Operation");
        table.set_text_column("Operation", joined(operation_parts));
    }
    if (record_columns) {
        table.set_text_column("RecordType", joined(type_parts));
        table.set_text_column("UserId", joined(user_parts));
    }
    table.set_text_column("ClientIPAddress", joined(ip_parts));
    InstantColumn column(std::move(instants));
    table.set_text_column("CreationDate", creation_dates(column, "N/A", nullptr, 'T'));
    table.set_instant_column("DateTime", std::move(column));
    table.set_sync_flags(std::move(sync));
    return outcome;
}

void update_display_dates(AuditTable& table, bool local, std::string_view zone) {
    const auto index = table.find("DateTime");
    if (!index || !table.column(*index).is_instant || table.row_count() == 0) {
        return;
    }
    const InstantColumn& instants = table.column(*index).instants;
    if (local && zone != "UTC") {
        const QTimeZone tz = time_zone_by_name(zone);
        if (tz.isValid()) {
            ZoneConverter converter(tz);
            table.set_text_column("CreationDate", creation_dates(instants, "N/A", &converter, 'T'));
            return;
        }
        // Reported once per redraw; the cells fall back to the unconverted UTC value.
        for (size_t r = 0; r < instants.size(); ++r) {
            if (!instants.is_missing(r)) {
                convert_utc_to_timezone(instants.at(r), zone);
                break;
            }
        }
        table.set_text_column("CreationDate", creation_dates(instants, "N/A", nullptr, ' '));
        return;
    }
    table.set_text_column("CreationDate", creation_dates(instants, "N/A", nullptr, 'T'));
}
