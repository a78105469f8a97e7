#include "audit/audit_loader.h"

#include <simdjson.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "audit/audit_fields.h"
#include "audit/audit_table.h"
#include "audit/csv_reader.h"
#include "audit/time_zones.h"
#include "common/date_time.h"
#include "common/file_io.h"

static_assert(TextColumnBuilder::kCellPadding >= simdjson::SIMDJSON_PADDING);

namespace {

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
    std::vector<std::thread> pool;
    for (unsigned k = 1; k < parts; ++k) {
        pool.emplace_back([&, k] { work(rows * k / parts, rows * (k + 1) / parts, k); });
    }
    work(0, rows / parts, 0u);
    for (auto& t : pool) {
        t.join();
    }
}

// `data` holds `size` bytes and simdjson's padding after them; `owner` keeps it alive.
AuditLoadResult table_from_buffer(std::shared_ptr<const void> owner, char* data, size_t size,
                                  unsigned threads) {
    CsvColumns csv;
    if (auto error = parse_csv_in_place(data, size, threads, csv)) {
        return {nullptr, *error};
    }
    auto table = std::make_shared<AuditTable>();
    table->set_row_count(csv.rows);
    const std::string_view bytes(data, size);
    for (size_t c = 0; c < csv.header.size(); ++c) {
        // A repeated heading names a column of its own: "X", "X.1", "X.2", ...
        const std::string base = csv.header[c];
        for (int n = 1; table->has(csv.header[c]); ++n) {
            csv.header[c] = base + "." + std::to_string(n);
        }
        table->set_text_column(csv.header[c], TextColumn(owner, bytes, std::move(csv.offsets[c]),
                                                         std::move(csv.lengths[c])));
    }
    return {std::move(table), {}};
}

TextColumn creation_dates(const InstantColumn& instants, const std::string& text_for_missing,
                          ZoneConverter* zone, char separator) {
    const size_t rows = instants.size();
    std::string arena;
    arena.resize(rows * 19);
    std::vector<uint64_t> offsets(rows);
    std::vector<uint32_t> lengths(rows);
    size_t used = 0;
    for (size_t r = 0; r < rows; ++r) {
        offsets[r] = used;
        if (instants.is_missing(r)) {
            arena.replace(used, text_for_missing.size(), text_for_missing);
            lengths[r] = static_cast<uint32_t>(text_for_missing.size());
            used += text_for_missing.size();
            continue;
        }
        int64_t micros = instants.values()[r];
        if (zone) {
            micros += int64_t{zone->offset_at(micros)} * kMicrosPerSecond;
        }
        format_datetime_to(micros, separator, arena.data() + used);
        lengths[r] = 19;
        used += 19;
    }
    arena.resize(used);
    return TextColumn(std::make_shared<const std::string>(std::move(arena)), std::move(offsets),
                      std::move(lengths));
}

}  // namespace

AuditLoadResult read_audit_csv(const std::string& path, unsigned threads) {
    file_io::PaddedBytes bytes;
    try {
        bytes = file_io::read_whole_file_padded(path, simdjson::SIMDJSON_PADDING, threads);
    } catch (const file_io::FileError& e) {
        return {nullptr, "[Errno " + std::to_string(e.error_number()) + "] " + e.reason() + ": '" +
                             path + "'"};
    }
    char* data = bytes.buffer.get();
    return table_from_buffer(std::move(bytes.buffer), data, bytes.size, threads);
}

AuditLoadResult parse_audit_csv(std::string bytes, unsigned threads) {
    const size_t size = bytes.size();
    bytes.append(simdjson::SIMDJSON_PADDING, '\0');
    auto owner = std::make_shared<std::string>(std::move(bytes));
    char* data = owner->data();
    return table_from_buffer(std::move(owner), data, size, threads);
}

ProcessOutcome process_audit_data(AuditTable& table, unsigned threads) {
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
        return {true};
    }
    const TextColumn& audit = table.column(*audit_index).text;
    std::vector<uint8_t> sync(rows, 0);
    const unsigned parts = thread_count(threads, rows);
    std::vector<TextColumnBuilder> ip_parts(parts);
    parallel_rows(rows, parts, [&](size_t begin, size_t end, unsigned part) {
        simdjson::dom::parser parser;
        TextColumnBuilder& ips = ip_parts[part];
        ips.reserve(end - begin, (end - begin) * 16);
        for (size_t r = begin; r < end; ++r) {
            if (audit.is_missing(r)) {
                ips.push("N/A");
                continue;
            }
            // Cells of a file column sit inside the padded file buffer.
            const AuditFields fields = derive_audit_fields(parser, audit.text(r));
            if (fields.client_ip) {
                ips.push(*fields.client_ip);
            } else {
                ips.push_missing();
            }
            if (fields.creation_time) {
                instants[r] = *fields.creation_time;
            }
            sync[r] = fields.sync_access ? 1 : 0;
        }
    });
    for (unsigned k = 1; k < parts; ++k) {
        ip_parts[0].append(std::move(ip_parts[k]));
    }
    table.set_text_column("ClientIPAddress", std::move(ip_parts[0]).build());
    InstantColumn column(std::move(instants));
    table.set_text_column("CreationDate", creation_dates(column, "N/A", nullptr, 'T'));
    table.set_instant_column("DateTime", std::move(column));
    table.set_sync_flags(std::move(sync));
    return {false};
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
