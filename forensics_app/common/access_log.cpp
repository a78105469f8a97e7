#include "common/access_log.h"

#include <algorithm>

#include "common/date_time.h"

namespace {

std::string utc(int64_t micros) {
    return format_datetime(micros) + " UTC";
}

std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

TextPool::TextPool() {
    views_.emplace_back();
    ids_.emplace(std::string_view(), 0);
}

std::string_view TextPool::store(std::string_view text) {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    if (text.size() > kBlock / 4) {
        // A long text gets a block of its own, so the current one is not wasted.
        char* own = blocks_.emplace_back(std::make_unique<char[]>(text.size())).get();
        std::copy(text.begin(), text.end(), own);
        return {own, text.size()};
    }
    if (block_size_ - block_used_ < text.size()) {
        current_ = blocks_.emplace_back(std::make_unique<char[]>(kBlock)).get();
        block_size_ = kBlock;
        block_used_ = 0;
    }
    char* place = current_ + block_used_;
    std::copy(text.begin(), text.end(), place);
    block_used_ += text.size();
    return {place, text.size()};
}

TextId TextPool::intern(std::string_view text) {
    if (const auto found = ids_.find(text); found != ids_.end()) {
        return found->second;
    }
    const std::string_view kept = store(text);
    const auto id = static_cast<TextId>(views_.size());
    views_.push_back(kept);
    ids_.emplace(kept, id);
    return id;
}

std::optional<TextId> TextPool::find(std::string_view text) const {
    const auto found = ids_.find(text);
    return found == ids_.end() ? std::nullopt : std::optional<TextId>(found->second);
}

std::string_view AccessLog::context(const AccessRecord& record) const {
    return record.session != 0 ? text(record.session) : text(record.aad_session);
}

std::string AccessLog::client(const AccessRecord& record) const {
    std::string result(text(record.client_info));
    for (const TextId part : {record.app_id, record.client_app_id}) {
        if (part == 0) {
            continue;
        }
        if (!result.empty()) {
            result += "; ";
        }
        result += text(part);
    }
    return result;
}

uint32_t AccessLogBuilder::add_record(const AccessRecordFields& f) {
    TextPool& pool = log_.texts;
    AccessRecord& record = log_.records.emplace_back();
    record.time = f.time;
    record.record_id = pool.intern(f.record_id);
    record.mailbox = pool.intern(f.mailbox);
    record.user = pool.intern(f.user);
    record.client_ip = pool.intern(f.client_ip);
    record.session = pool.intern(f.session);
    record.aad_session = pool.intern(f.aad_session);
    record.client_info = pool.intern(f.client_info);
    record.app_id = pool.intern(f.app_id);
    record.client_app_id = pool.intern(f.client_app_id);
    record.app_access_context = pool.intern(f.app_access_context);
    record.logon_type = pool.intern(f.logon_type);
    record.external_access = pool.intern(f.external_access);
    record.access_type = pool.intern(f.access_type);
    record.row = f.row;
    record.operation_count = f.operation_count;
    record.sync = f.access_type == "Sync";
    record.throttled = f.throttled;
    record.unreadable = f.unreadable || f.unparsed;
    record.unparsed = f.unparsed;
    return static_cast<uint32_t>(log_.records.size() - 1);
}

void AccessLogBuilder::add_item(uint32_t record, const AccessItemFields& f) {
    TextPool& pool = log_.texts;
    AccessedItem& item = log_.items.emplace_back();
    item.record = record;
    item.folder_path = pool.intern(f.folder_path);
    item.message_id = pool.intern(f.message_id);
    item.item_id = pool.intern(f.item_id);
    item.size = pool.intern(f.size);
    item.subject = pool.intern(f.subject);
    ++log_.records[record].items_named;
}

AccessLog AccessLogBuilder::finish() && {
    count_records(log_);
    return std::move(log_);
}

void count_records(AccessLog& log) {
    AccessCoverage& coverage = log.coverage;
    coverage.mail_items_accessed_records = log.records.size();
    coverage.bind_records = 0;
    coverage.sync_records = 0;
    coverage.throttled_windows.clear();
    coverage.unreadable_records.clear();
    for (const AccessRecord& record : log.records) {
        if (!record.unparsed) {
            ++(record.sync ? coverage.sync_records : coverage.bind_records);
        }
        if (record.throttled && record.time) {
            coverage.throttled_windows.push_back(
                {std::string(log.text(record.mailbox)), *record.time,
                 *record.time + kThrottledWindowMicros, std::string(log.text(record.record_id)),
                 std::string(log.context(record))});
        }
        if (record.unreadable) {
            coverage.unreadable_records.push_back(
                record.record_id != 0 ? std::string(log.text(record.record_id))
                                      : "row " + std::to_string(uint64_t{record.row} + 1));
        }
    }
    std::stable_sort(
        coverage.throttled_windows.begin(), coverage.throttled_windows.end(),
        [](const ThrottledWindow& a, const ThrottledWindow& b) { return a.start < b.start; });
}

bool inside_throttled_window(const AccessCoverage& coverage, std::string_view mailbox,
                             int64_t time) {
    for (const ThrottledWindow& window : coverage.throttled_windows) {
        if ((mailbox.empty() || window.mailbox.empty() || window.mailbox == mailbox) &&
            time >= window.start && time < window.end) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> coverage_statement(const AccessCoverage& coverage) {
    std::vector<std::string> lines;
    if (coverage.first && coverage.last) {
        lines.push_back("Records loaded: " + count_of(coverage.records, "record", "records") +
                        ", from " + utc(*coverage.first) + " to " + utc(*coverage.last) + ".");
    } else {
        lines.push_back("Records loaded: " + count_of(coverage.records, "record", "records") +
                        ", none with a time.");
    }
    if (coverage.mail_items_accessed_records == 0) {
        lines.push_back(
            "No MailItemsAccessed records: this log cannot tell which items were read. Usually "
            "the licence or the mailbox's audit settings do not record MailItemsAccessed.");
    } else {
        lines.push_back(
            "MailItemsAccessed records: " + std::to_string(coverage.mail_items_accessed_records) +
            " (" + std::to_string(coverage.bind_records) + " Bind, " +
            std::to_string(coverage.sync_records) + " Sync).");
    }
    if (coverage.sync_records > 0) {
        lines.push_back(
            "Sync records name whole folders: every message in such a folder is presumed read.");
    }
    if (coverage.throttled_windows.empty()) {
        lines.push_back("Throttled windows: none.");
    } else {
        lines.push_back("Throttled windows: " + std::to_string(coverage.throttled_windows.size()) +
                        ". Bind access was not logged in them; every item of the mailbox is "
                        "presumed read:");
        for (const ThrottledWindow& window : coverage.throttled_windows) {
            lines.push_back(
                "  " + (window.mailbox.empty() ? std::string("(no mailbox)") : window.mailbox) +
                ": from " + utc(window.start) + " to " + utc(window.end));
        }
    }
    if (coverage.export_gaps.empty()) {
        lines.push_back("Export gaps found when loading: none.");
    } else {
        lines.push_back("Export gaps found when loading:");
        for (const std::string& gap : coverage.export_gaps) {
            lines.push_back("  " + gap);
        }
    }
    if (coverage.unreadable_records.empty()) {
        lines.push_back("Records whose identifiers could not be read: none.");
    } else {
        std::string line = "Records whose identifiers could not be read: " +
                           std::to_string(coverage.unreadable_records.size()) + " (";
        const size_t shown = std::min<size_t>(coverage.unreadable_records.size(), 20);
        for (size_t i = 0; i < shown; ++i) {
            line += (i ? ", " : "") + coverage.unreadable_records[i];
        }
        if (shown < coverage.unreadable_records.size()) {
            line += " and " + std::to_string(coverage.unreadable_records.size() - shown) + " more";
        }
        lines.push_back(line + ").");
    }
    return lines;
}
