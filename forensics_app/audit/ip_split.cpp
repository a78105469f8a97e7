/*
 * Splits an audit table into one CSV file per distinct ClientIPAddress text. split_by_ip wraps
 * write_split, turning an out-of-memory throw into a result that names the address being written.
 * write_split takes the addresses from split_addresses and groups row indices under their address
 * in one pass. It then gives each address a file name that no other address in the split has
 * taken, renders that address's rows with append_table_csv into a reused buffer, and writes the
 * file atomically. It stops at the first failed write and reports progress in rows after each
 * file.
 */
#include "audit/ip_split.h"

#include <set>
#include <unordered_map>

#include "common/atomic_file.h"
#include "common/csv_field.h"
#include "common/date_time.h"

namespace {

constexpr std::string_view kLineEnd = kPlatformLineEnd;

void append_instant(std::string& out, int64_t micros) {
    char text[19];
    // format_datetime_to fills exactly 19 characters with no terminator, so the whole buffer is
    // appended.
    format_datetime_to(micros, ' ', text);
    out.append(text, sizeof text);
    // A zero fraction writes nothing; a fraction of 1234 is padded to six digits and written as
    // ".001234".
    if (const int64_t fraction = micros_of_second(micros)) {
        std::string digits = std::to_string(fraction);
        out += '.';
        out.append(6 - digits.size(), '0');
        out += digits;
    }
}

const TextColumn* ip_column(const AuditTable& table) {
    auto index = table.find("ClientIPAddress");
    // A missing column and a column of instants both give null, so callers treat either as a table
    // without addresses.
    if (!index || table.column(*index).is_instant) {
        return nullptr;
    }
    return &table.column(*index).text;
}

// The bytes of the UTF-8 character at `i`: 1 for ASCII and for a byte that starts no valid
// sequence.
size_t utf8_sequence_length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Continuation bytes 0x80–0xBF, 0xC0/0xC1 and 0xF5 and above start no valid sequence and count
    // as one byte.
    const size_t length = b < 0x80                 ? 1
                          : b >= 0xF0 && b <= 0xF4 ? 4
                          : b >= 0xE0              ? 3
                          : b >= 0xC2              ? 2
                                                   : 1;
    // A sequence cut off by the end of the text, or with a byte that is not 10xxxxxx, falls back
    // to one byte.
    if (length == 1 || i + length > s.size()) {
        return 1;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

}  // namespace

std::string ip_token(std::string_view ip) {
    std::string token;
    token.reserve(ip.size());
    for (size_t i = 0; i < ip.size();) {
        const char c = ip[i];
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        token.push_back(keep ? c : '_');
        // "fe80::1%eth0" gives "fe80__1_eth0"; two-byte "é" gives a single '_'. Different
        // addresses can give the same token.
        i += utf8_sequence_length(ip, i);
    }
    return token;
}

std::vector<std::string> split_addresses(const AuditTable& table) {
    std::vector<std::string> addresses;
    const TextColumn* ips = ip_column(table);
    if (!ips) {
        return addresses;
    }
    // The set holds views into the column's own texts and only filters duplicates; the vector
    // keeps first-seen order.
    std::set<std::string_view> seen;
    for (size_t r = 0; r < table.row_count(); ++r) {
        if (ips->is_missing(r) || ips->text(r) == "N/A") {
            continue;
        }
        if (seen.insert(ips->text(r)).second) {
            addresses.emplace_back(ips->text(r));
        }
    }
    return addresses;
}

void append_table_csv(std::string& out, const AuditTable& table, const std::vector<uint32_t>& rows,
                      std::string_view eol) {
    bool first = true;
    for (const auto& column : table.columns()) {
        if (!first)
            out += ',';
        first = false;
        append_csv_field(out, column.name);
    }
    out += eol;
    std::string scratch;
    for (uint32_t row : rows) {
        first = true;
        for (const auto& column : table.columns()) {
            if (!first)
                out += ',';
            first = false;
            if (column.is_instant) {
                if (!column.instants.is_missing(row)) {
                    append_instant(out, column.instants.values()[row]);
                }
            } else if (!column.text.is_missing(row)) {
                // scratch is the buffer read() may decode into; a missing cell leaves an empty
                // field between the commas.
                append_csv_field(out, column.text.read(row, scratch));
            }
        }
        out += eol;
    }
}

namespace {

// Does the work of split_by_ip; `in_progress` names the address being written.
void write_split(const AuditTable& table, const std::filesystem::path& dir,
                 const SplitProgress& progress, SplitResult& result, std::string& in_progress) {
    const std::vector<std::string> addresses = split_addresses(table);
    if (addresses.empty()) {
        result.no_addresses = true;
        return;
    }
    // One pass groups every row under its address.
    std::unordered_map<std::string_view, std::vector<uint32_t>> rows_of;
    const TextColumn* ips = ip_column(table);
    for (size_t r = 0; r < table.row_count(); ++r) {
        // "N/A" rows are grouped too, but they are never written, because only listed addresses
        // are looked up.
        if (!ips->is_missing(r)) {
            rows_of[ips->text(r)].push_back(static_cast<uint32_t>(r));
        }
    }
    size_t rows_total = 0;
    for (const std::string& ip : addresses) {
        rows_total += rows_of[ip].size();
    }
    size_t rows_written = 0;
    std::set<std::string> taken;
    std::string content;
    for (const std::string& ip : addresses) {
        in_progress = ip;
        const std::string base = "audit_log_ip_" + ip_token(ip);
        SplitFile file{ip, base + ".csv", false};
        // A taken name gets "_2", "_3" and so on: two addresses that both tokenize to "a_b" get
        // audit_log_ip_a_b.csv and audit_log_ip_a_b_2.csv.
        for (int n = 2; !taken.insert(file.file_name).second; ++n) {
            file.file_name = base + "_" + std::to_string(n) + ".csv";
            file.renamed = true;
        }
        // content is cleared rather than recreated so its capacity carries over to the next file.
        content.clear();
        append_table_csv(content, table, rows_of[ip], kLineEnd);
        try {
            file_io::write_file_atomically(dir / file.file_name, content);
        } catch (const file_io::FileError& e) {
            // Files already written stay in result.written; this address and later ones are not
            // written.
            result.failed_ip = ip;
            result.error = e.what();
            return;
        }
        result.written.push_back(std::move(file));
        rows_written += rows_of[ip].size();
        if (progress) {
            progress(rows_written, rows_total);
        }
    }
    // Cleared on success, so a bad_alloc thrown before the first address (in split_addresses or
    // the grouping) leaves failed_ip empty.
    in_progress.clear();
}

}  // namespace

SplitResult split_by_ip(const AuditTable& table, const std::filesystem::path& dir,
                        const SplitProgress& progress) {
    SplitResult result;
    std::string in_progress;
    try {
        write_split(table, dir, progress, result, in_progress);
    } catch (const std::bad_alloc&) {
        result.failed_ip = in_progress;
        result.error = "not enough memory";
    }
    return result;
}
