/*
 * Writes the accessed items as CSV, and writes items, actions and audit table rows as Timesketch
 * JSON lines, each into a file_io::AtomicFile that is committed only after every buffer has been
 * written. Each export supplies a per-index callback that appends one line. The callback returns
 * false, having appended nothing, for a line without a time, and that line is counted in
 * without_time. write_lines makes the lines on the calling thread, while write_lines_on_cores
 * gives each thread its own line maker and writes the blocks in index order. In both paths a
 * WriteBehind thread writes one buffer while the next is filled, and a write's exception reaches
 * the caller at its next write or at finish.
 */
#include "audit/accessed_exports.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "audit/parallel_parts.h"
#include "common/atomic_file.h"
#include "common/csv_field.h"
#include "common/date_time.h"

namespace {

using json = nlohmann::ordered_json;

// write_lines hands its buffer to the writer once it reaches 1 MiB, so each file write is large
// and at most about two such buffers are held at a time.
constexpr size_t kFlushBytes = size_t{1} << 20;

// The indices to write: `order`, or every item in order.
std::vector<uint32_t> all_or(const std::vector<uint32_t>& order, size_t count) {
    // For a count of 3 and an empty order, the result is {0, 1, 2}.
    if (!order.empty()) {
        return order;
    }
    std::vector<uint32_t> all(count);
    std::iota(all.begin(), all.end(), 0u);
    return all;
}

// Writes buffers to a file on a thread of its own, so that the next buffer is made while this
// one is written (writing hundreds of megabytes costs the system as much as making them).
class WriteBehind {
  public:
    // The thread starts at once and sleeps in run() until a buffer is handed over or stop() is
    // called.
    explicit WriteBehind(file_io::AtomicFile& file) : file_(file), thread_([this] { run(); }) {}
    // On an exception from fill, finish() is never reached, so the destructor joins the thread; a
    // std::thread destroyed while joinable would call std::terminate. After finish() the thread is
    // no longer joinable and nothing is done.
    ~WriteBehind() {
        if (thread_.joinable()) {
            stop();
        }
    }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands `buffer` over; it comes back empty. Throws what an earlier write threw.
    void write(std::string& buffer) {
        std::unique_lock lock(mutex_);
        // Only one buffer may wait at a time: the caller blocks until the thread has taken the
        // previous one, unless a write already failed.
        changed_.wait(lock, [&] { return !waiting_ || error_; });
        if (error_) {
            std::rethrow_exception(error_);
        }
        // The caller gets back the string the thread cleared after its last write, so its capacity
        // is reused rather than reallocated.
        std::swap(next_, buffer);
        buffer.clear();
        waiting_ = true;
        changed_.notify_all();
    }
    // Waits until everything handed over is written; throws what a write threw.
    void finish() {
        stop();
        // After the join no other thread touches error_, so it can be read without the lock.
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

  private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void run() {
        std::string writing;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // run() returns only when done_ is set and no buffer is waiting, so a buffer
                // handed over just before finish() is still written.
                changed_.wait(lock, [&] { return waiting_ || done_; });
                if (!waiting_) {
                    return;
                }
                // The buffer is taken under the lock and the waiting writer is woken; the write
                // itself runs outside the lock, so the caller can hand over the next buffer
                // meanwhile.
                std::swap(writing, next_);
                waiting_ = false;
                changed_.notify_all();
            }
            try {
                file_.write(writing);
            } catch (...) {
                // The exception is kept and the thread ends; a write() blocked on waiting_ wakes
                // because error_ is now set, and rethrows it.
                std::lock_guard lock(mutex_);
                error_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            writing.clear();
        }
    }

    file_io::AtomicFile& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string next_;
    bool waiting_ = false;
    bool done_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: starts once the rest is made
};

// Runs `fill(writer, outcome)` into one atomic file, which is committed once everything handed to
// the writer is written; on any failure no file is left and the outcome gives its message.
template <typename Fill>
ExportOutcome write_atomically(const std::filesystem::path& path, Fill&& fill) {
    ExportOutcome outcome;
    try {
        file_io::AtomicFile file(path);
        {
            WriteBehind writer(file);
            fill(writer, outcome);
            // The last write's failure surfaces here at the latest, before commit() can make a
            // partial file visible.
            writer.finish();
        }
        file.commit();
        outcome.ok = true;
    } catch (const std::exception& e) {
        // The outcome is reset so that a failed export reports zero written and zero left out, not
        // the counts of a partial run.
        outcome = ExportOutcome();
        outcome.error = e.what();
    }
    return outcome;
}

// Writes the lines that `line(i, out)` appends to `out` for i in [0, count), through one atomic
// file; a line it returns false for (having appended nothing) is left out and counted.
template <typename Line>
ExportOutcome write_lines(const std::filesystem::path& path, size_t count, Line&& line,
                          const std::string& header = {}) {
    return write_atomically(path, [&](WriteBehind& writer, ExportOutcome& outcome) {
        // The header starts the first buffer, so it precedes every line and is written even when
        // count is 0.
        std::string buffer = header;
        for (size_t i = 0; i < count; ++i) {
            if (!line(i, buffer)) {
                ++outcome.without_time;
                continue;
            }
            buffer += '\n';
            ++outcome.written;
            // Lines stay whole because the check follows a completed line; the handed-over buffer
            // comes back empty.
            if (buffer.size() >= kFlushBytes) {
                writer.write(buffer);
            }
        }
        writer.write(buffer);
    });
}

// As write_lines, with the lines made on every core: `make_line()` gives each thread a line
// maker of its own, whose `line(i, out)` is called for the indices of that thread's blocks. The
// blocks are written in order, while the next ones are made.
template <typename MakeLine>
ExportOutcome write_lines_on_cores(const std::filesystem::path& path, size_t count,
                                   MakeLine&& make_line, const std::string& header = {}) {
    constexpr size_t kBlockLines = 2048;
    // One thread per block of 2048 lines, up to the core count. For example, 5000 lines make (5000
    // + 2047) / 2048 = 3 blocks, so three threads are used on an 8-core machine. A
    // hardware_concurrency of 0 is raised to 1.
    const unsigned threads = static_cast<unsigned>(std::clamp<size_t>(
        std::thread::hardware_concurrency(), 1, (count + kBlockLines - 1) / kBlockLines));
    if (threads <= 1) {
        return write_lines(path, count, make_line(), header);
    }
    return write_atomically(path, [&](WriteBehind& writer, ExportOutcome& outcome) {
        // Each thread needs its own line maker, because the makers keep mutable state such as
        // cached cells, a time format or a store Id reader.
        std::vector<decltype(make_line())> lines;
        lines.reserve(threads);
        for (unsigned k = 0; k < threads; ++k) {
            lines.push_back(make_line());
        }
        std::vector<std::string> blocks(threads);
        std::vector<size_t> written(threads, 0);
        std::vector<size_t> left_out(threads, 0);
        blocks[0] = header;
        // Each round makes threads consecutive blocks. With 3 threads, the round at first = 0
        // covers thread 0 at 0–2047, thread 1 at 2048–4095 and thread 2 at 4096–6143.
        for (size_t first = 0; first < count; first += kBlockLines * threads) {
            run_parts(threads, [&](unsigned k) {
                // In the last round a thread whose block starts past count gets begin == end ==
                // count and leaves its block empty.
                const size_t begin = std::min(count, first + k * kBlockLines);
                const size_t end = std::min(count, begin + kBlockLines);
                std::string& out = blocks[k];
                for (size_t i = begin; i < end; ++i) {
                    if (!lines[k](i, out)) {
                        ++left_out[k];
                        continue;
                    }
                    out += '\n';
                    ++written[k];
                }
            });
            // Blocks are handed over in thread order, so the lines keep index order. Each block
            // comes back empty for the next round, and empty blocks are skipped.
            for (std::string& block : blocks) {
                if (!block.empty()) {
                    writer.write(block);
                }
            }
        }
        // Each thread counted into its own slots, so no counter was shared while lines were made;
        // the counts are summed once all rounds are done.
        for (unsigned k = 0; k < threads; ++k) {
            outcome.written += written[k];
            outcome.without_time += left_out[k];
        }
    });
}

// Appends a line that may be empty (nothing to write).
bool append_line(std::string& out, const std::string& line) {
    out += line;
    // The *_timesketch_line functions return an empty string for an event without a time, so false
    // here makes the caller count it in without_time.
    return !line.empty();
}

std::string dump(const json& object) {
    // An indent of -1 gives compact one-line output, as JSON lines need. The replace handler
    // substitutes U+FFFD for invalid UTF-8 rather than throwing, so one bad text does not fail the
    // whole export.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A field name of the row that would replace one of the three that Timesketch reads.
std::string field_name(const std::string& column) {
    // For example, a column named "message" becomes the field "audit_message", so the line's built
    // message is not overwritten by the row's own cell.
    if (column == "message" || column == "datetime" || column == "timestamp_desc" ||
        column == "timestamp") {
        return "audit_" + column;
    }
    return column;
}

}  // namespace

std::string timesketch_datetime(int64_t micros) {
    std::string text = format_datetime(micros);
    // For 10:00:00.000250 the fraction is 250 and ".000250" is appended. The buffer holds the dot,
    // six digits and the terminator.
    if (const int64_t fraction = micros_of_second(micros); fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction));
        text += digits;
    }
    return text + "+00:00";
}

std::string item_timesketch_line(const AccessLog& log, const AccessedItem& item,
                                 const ItemNetworks* networks, std::string_view item_id) {
    const AccessRecord& record = log.record(item);
    // Returning nothing is how the caller learns that this item is left out.
    if (!record.time) {
        return {};
    }
    auto text = [&log](TextId id) { return std::string(log.text(id)); };
    const std::string folder = text(item.folder_path);
    const std::string ip = text(record.client_ip);
    std::string message;
    // A sync record names a folder rather than items, so the message names the folder.
    if (record.sync) {
        message = "Folder synchronised, whole folder presumed read: " + folder;
    } else {
        message =
            "Mail item accessed: " +
            (item.message_id == 0 ? std::string("(no InternetMessageId)") : text(item.message_id));
        if (!folder.empty()) {
            message += " in " + folder;
        }
    }
    if (!ip.empty()) {
        message += " from " + ip;
    }
    json line;
    line["message"] = message;
    line["datetime"] = timesketch_datetime(*record.time);
    line["timestamp_desc"] = record.sync ? "Mail folder synchronised" : "Mail item accessed";
    line["basis"] = record.sync ? "sync" : "bind";
    line["mailbox"] = text(record.mailbox);
    line["user"] = text(record.user);
    line["client_ip"] = ip;
    line["network"] = std::string(item_network(log, item, networks));
    line["session_id"] = text(record.session);
    line["aad_session_id"] = text(record.aad_session);
    line["client_info"] = text(record.client_info);
    line["app_id"] = text(record.app_id);
    line["client_app_id"] = text(record.client_app_id);
    line["app_access_context"] = text(record.app_access_context);
    line["logon_type"] = text(record.logon_type);
    line["external_access"] = text(record.external_access);
    line["mail_access_type"] = text(record.access_type);
    line["throttled"] = record.throttled;
    line["inside_throttled_window"] =
        inside_throttled_window(log.coverage, log.text(record.mailbox), *record.time);
    line["folder_path"] = folder;
    line["internet_message_id"] = text(item.message_id);
    // The store Id from StoreIds is used when one is given; otherwise the Id kept in the log,
    // which may be empty.
    line["item_id"] = item_id.empty() ? text(item.item_id) : std::string(item_id);
    line["size"] = text(item.size);
    line["subject"] = text(item.subject);
    line["record_id"] = text(record.record_id);
    return dump(line);
}

std::string_view action_timestamp_desc(ActionKind kind) {
    switch (kind) {
        case ActionKind::inbox_rule:
            return "Inbox rule changed";
        case ActionKind::mailbox_forwarding:
            return "Mailbox forwarding changed";
        case ActionKind::send:
            return "Message sent";
        case ActionKind::deletion:
            return "Items deleted";
        case ActionKind::search:
            return "Mailbox searched";
        case ActionKind::grant:
            return "Permission granted";
        case ActionKind::app_consent:
            return "App consented";
    }
    return "Mailbox action";
}

std::string action_timesketch_line(const AccessLog& log, const MailboxAction& action,
                                   const ItemNetworks* networks) {
    if (!action.time) {
        return {};
    }
    auto text = [&log](TextId id) { return std::string(log.text(id)); };
    const std::string operation = text(action.operation);
    const std::string ip = text(action.client_ip);
    json line;
    const std::string detail = log.detail(action);
    // The action's detail is preferred; an action without one falls back to its operation name.
    line["message"] = detail.empty() ? operation : detail;
    line["datetime"] = timesketch_datetime(*action.time);
    line["timestamp_desc"] = std::string(action_timestamp_desc(action.kind));
    line["action"] = std::string(action_kind_words(action.kind));
    line["operation"] = operation;
    line["mailbox"] = text(action.mailbox);
    line["tenant"] = action.tenant;
    line["user"] = text(action.user);
    line["client_ip"] = ip;
    std::string network;
    // Unlike items, an action's network is looked up by its own client IP text.
    if (networks) {
        if (const auto found = networks->find(ip); found != networks->end()) {
            network = found->second;
        }
    }
    line["network"] = network;
    line["session_id"] = text(action.session);
    line["aad_session_id"] = text(action.aad_session);
    line["client_info"] = text(action.client_info);
    const ActionSettings& settings = action.settings();
    if (action.kind == ActionKind::inbox_rule || action.kind == ActionKind::mailbox_forwarding) {
        line["rule"] = settings.rule;
        // The forwarding field is empty when the setting is neither on nor off.
        line["forwarding"] = settings.forwarding == ForwardingSwitch::on    ? "on"
                             : settings.forwarding == ForwardingSwitch::off ? "off"
                                                                            : "";
        line["destinations"] = settings.destinations;
        line["hides"] = settings.hides;
    }
    // An action that gives only an item count still gets an empty internet_message_ids array
    // beside that count.
    if (!action.items.empty() || action.item_count != 0) {
        json message_ids = json::array();
        for (const ActionItem& item : action.items) {
            message_ids.push_back(log.text(item.message_id));
        }
        line["internet_message_ids"] = std::move(message_ids);
        line["item_count"] = action.item_count;
    }
    if (action.kind == ActionKind::search) {
        line["query"] = settings.query;
    }
    if (action.kind == ActionKind::app_consent) {
        line["app_name"] = settings.app_name;
        line["app_id"] = settings.app_id;
    }
    line["record_id"] = text(action.record_id);
    return dump(line);
}

std::string table_timesketch_line(const AuditTable& table, uint32_t row) {
    const auto time_index = table.find("DateTime");
    // A row is exported only if DateTime is an instant column and has a value in this row;
    // otherwise the empty result is counted.
    if (!time_index || !table.column(*time_index).is_instant ||
        table.column(*time_index).instants.is_missing(row)) {
        return {};
    }
    const int64_t time = table.column(*time_index).instants.values()[row];
    auto text = [&](const char* name) {
        const auto cell = table.cell(row, name);
        // A cell reading "N/A" counts as empty in the message, so it adds no " by " or " from "
        // part.
        return cell && *cell != "N/A" ? std::string(*cell) : std::string();
    };
    std::string message = text("Operation");
    if (message.empty()) {
        message = "Audit record";
    }
    if (const std::string user = text("UserId"); !user.empty()) {
        message += " by " + user;
    }
    if (const std::string ip = text("ClientIPAddress"); !ip.empty()) {
        message += " from " + ip;
    }
    json line;
    line["message"] = message;
    line["datetime"] = timesketch_datetime(time);
    line["timestamp_desc"] = "Audit record created";
    std::string scratch;
    for (const AuditTable::Column& column : table.columns()) {
        // operator[] creates each field as null, so a missing cell stays null. Instant cells are
        // formatted like datetime, and DateTime also appears under its own name.
        json& field = line[field_name(column.name)];
        if (column.is_instant) {
            if (!column.instants.is_missing(row)) {
                field = timesketch_datetime(column.instants.values()[row]);
            }
        } else if (!column.text.is_missing(row)) {
            field = std::string(column.text.read(row, scratch));
        }
    }
    return dump(line);
}

ExportOutcome write_accessed_items_csv(const AccessLog& log, const std::vector<uint32_t>& order,
                                       const std::filesystem::path& path, ItemTimeFormat& format,
                                       const ItemNetworks* networks) {
    std::string header;
    for (size_t c = 0; c < kAccessedColumnHeadings.size(); ++c) {
        if (c) {
            header += ',';
        }
        append_csv_field(header, kAccessedColumnHeadings[c]);
    }
    header += '\n';
    const std::vector<uint32_t> rows = all_or(order, log.items.size());
    // The items of a record are mostly written one after another: the cells of the record are
    // made once.
    auto of_record = [](AccessedColumn column) {
        // These are the columns whose value depends only on the record, not on the individual
        // item, so they can be cached once per record.
        return column != AccessedColumn::folder_path && column != AccessedColumn::message_id &&
               column != AccessedColumn::size;
    };
    auto make_line = [&] {
        // made is the record whose cells are cached. own_format is a per-thread copy from
        // format.fresh(), because ItemTimeFormat's methods are not const.
        return [&, made = std::optional<uint32_t>(),
                record_cells = std::array<std::string, kAccessedColumnHeadings.size()>(),
                cell = std::string(),
                own_format = format.fresh()](size_t i, std::string& line) mutable {
            const AccessedItem& item = log.items[rows[i]];
            // Items of one record are usually adjacent, so the cache is usually refilled once per
            // record. If the order interleaves records, it is refilled more often but stays
            // correct.
            if (made != item.record) {
                made = item.record;
                for (size_t c = 0; c < record_cells.size(); ++c) {
                    const auto column = static_cast<AccessedColumn>(c);
                    record_cells[c].clear();
                    if (!of_record(column)) {
                        continue;
                    }
                    // The time column in the CSV uses ISO 8601 with the zone offset, not the
                    // grid's display form.
                    cell = column == AccessedColumn::time
                               ? own_format.iso(log.record(item).time)
                               : accessed_item_cell(log, item, column, own_format, networks);
                    // Cached cells are stored already CSV-escaped, so they are appended verbatim
                    // below.
                    append_csv_field(record_cells[c], cell);
                }
            }
            for (size_t c = 0; c < record_cells.size(); ++c) {
                const auto column = static_cast<AccessedColumn>(c);
                if (c) {
                    line += ',';
                }
                if (of_record(column)) {
                    line += record_cells[c];
                    continue;
                }
                cell.clear();
                append_accessed_item_cell(cell, log, item, column, own_format, networks);
                append_csv_field(line, cell);
            }
            // Every item gets a CSV line, so this export never counts without_time.
            return true;
        };
    };
    return write_lines_on_cores(path, rows.size(), make_line, header);
}

ExportOutcome write_items_timesketch(const AccessLog& log, const std::vector<uint32_t>& order,
                                     const std::filesystem::path& path,
                                     const ItemNetworks* networks, const AuditTable* table) {
    const std::vector<uint32_t> rows = all_or(order, log.items.size());
    auto make_line = [&] {
        // Each thread reads the store Ids it needs again with a reader of its own.
        return [&, store_ids = std::make_shared<StoreIds>(log, table)](size_t i, std::string& out) {
            // Indices past the items are actions. With 10 item rows and 3 actions, indices 10 to
            // 12 map to actions 0 to 2.
            if (i >= rows.size()) {
                return append_line(
                    out, action_timesketch_line(log, log.actions[i - rows.size()], networks));
            }
            return append_line(out, item_timesketch_line(log, log.items[rows[i]], networks,
                                                         store_ids->item_id(rows[i])));
        };
    };
    // All actions are written after the chosen items, whatever order selects.
    return write_lines_on_cores(path, rows.size() + log.actions.size(), make_line);
}

ExportOutcome write_table_timesketch(const AuditTable& table, const std::filesystem::path& path) {
    // Table rows are made on the calling thread only.
    return write_lines(path, table.row_count(), [&](size_t row, std::string& out) {
        return append_line(out, table_timesketch_line(table, static_cast<uint32_t>(row)));
    });
}
