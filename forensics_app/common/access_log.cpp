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

std::string AccessedItem::client() const {
    std::string text = client_info;
    for (const std::string* part : {&app_id, &client_app_id}) {
        if (part->empty()) {
            continue;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += *part;
    }
    return text;
}

bool inside_throttled_window(const AccessCoverage& coverage, const std::string& mailbox,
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
