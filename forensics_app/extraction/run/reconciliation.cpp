#include "extraction/run/reconciliation.h"

#include <algorithm>
#include <map>

#include "common/unicode_text.h"
#include "extraction/run/message_id.h"

namespace fs = std::filesystem;

namespace {

void add_distinct(std::vector<std::string>& values, std::string_view value) {
    if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
        values.emplace_back(value);
    }
}

bool throttled_access(const AccessLog& log, const AccessedItem& item) {
    const AccessRecord& record = log.record(item);
    return record.time &&
           inside_throttled_window(log.coverage, log.text(record.mailbox), *record.time);
}

std::vector<std::string> lowered_components(std::string_view path) {
    std::vector<std::string> parts = folder_components(path);
    for (std::string& part : parts) {
        part = unicode_text::to_lower(part);
    }
    return parts;
}

// The audit path's components without the mailbox root's own name.
std::vector<std::string> audit_tail(std::string_view audit_path) {
    std::vector<std::string> parts = lowered_components(audit_path);
    if (!parts.empty() && parts.front() == "top of information store") {
        parts.erase(parts.begin());
    }
    return parts;
}

bool ends_with(const std::vector<std::string>& folder, const std::vector<std::string>& tail) {
    return !tail.empty() && tail.size() <= folder.size() &&
           std::equal(tail.rbegin(), tail.rend(), folder.rbegin());
}

}  // namespace

std::string basis_text(unsigned basis) {
    std::string text;
    const std::pair<unsigned, const char*> names[] = {
        {kBasisBind, "read by Bind"},
        {kBasisSync, "presumed by Sync"},
        {kBasisThrottled, "inside a throttled window"}};
    for (const auto& [bit, name] : names) {
        if (basis & bit) {
            text += (text.empty() ? "" : "; ") + std::string(name);
        }
    }
    return text.empty() ? "listed" : text;
}

PstFolders::PstFolders(const fs::path& root) : base_(root) {
    std::error_code ec;
    std::optional<fs::path> only;
    size_t entries = 0;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        ++entries;
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            only = it->path();
        }
    }
    if (entries == 1 && only) {
        base_ = *only;
    }
}

std::string PstFolders::folder_of(const fs::path& file) const {
    const fs::path relative = file.parent_path().lexically_relative(base_);
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        return std::string();
    }
    return relative.generic_string();
}

std::vector<std::string> folder_components(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (i > start) {
                parts.emplace_back(path.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return parts;
}

bool sync_path_names_folder(std::string_view audit_path, std::string_view pst_folder) {
    return ends_with(lowered_components(pst_folder), audit_tail(audit_path));
}

SyncFolders::SyncFolders(const AccessLog* log) {
    if (log == nullptr) {
        return;
    }
    for (size_t i = 0; i < log->items.size(); ++i) {
        const AccessedItem& item = log->items[i];
        if (log->is_sync(item)) {
            std::vector<std::string> tail = audit_tail(log->text(item.folder_path));
            if (!tail.empty()) {
                items_.push_back({std::move(tail), i});
            }
        }
    }
}

std::vector<size_t> SyncFolders::items_naming(std::string_view pst_folder) const {
    std::vector<size_t> found;
    if (items_.empty()) {
        return found;
    }
    const std::vector<std::string> folder = lowered_components(pst_folder);
    for (const Item& item : items_) {
        if (ends_with(folder, item.tail)) {
            found.push_back(item.index);
        }
    }
    return found;
}

void AccessSummary::add(const AccessLog& log, const AccessedItem& item) {
    const AccessRecord& record = log.record(item);
    ++items;
    if (record.time) {
        first = first ? std::min(*first, *record.time) : *record.time;
        last = last ? std::max(*last, *record.time) : *record.time;
    }
    add_distinct(recorded_ids, log.text(item.message_id));
    add_distinct(addresses, log.text(record.client_ip));
    add_distinct(sessions, log.context(record));
    add_distinct(clients, log.client(record));
    add_distinct(folders, log.text(item.folder_path));
    add_distinct(subjects, log.text(item.subject));
    add_distinct(mailboxes, log.text(record.mailbox));
    add_distinct(record_ids, log.text(record.record_id));
}

unsigned Reconciliation::copy_basis(const ReconciledId& id, size_t message) const {
    return id.basis | (messages[message].in_sync_folder ? kBasisSync : kBasisNone);
}

Reconciliation reconcile(const std::set<std::string>& ids, const AccessLog* log,
                         std::vector<PstMessage> messages) {
    Reconciliation result;
    result.has_access_log = log != nullptr;
    result.identifiers = ids.size();
    result.accessed_items = log ? log->items.size() : ids.size();
    if (log) {
        result.coverage = log->coverage;
    }
    result.messages = std::move(messages);

    std::map<std::string, ReconciledId> by_id;
    for (const std::string& id : ids) {
        by_id[id].id = id;
    }
    if (log) {
        for (const AccessedItem& item : log->items) {
            if (log->is_sync(item) || item.message_id == 0) {
                continue;
            }
            const auto it = by_id.find(normalize_message_id(log->text(item.message_id)));
            if (it == by_id.end()) {
                continue;  // not handed off: the analyst left it out
            }
            ReconciledId& entry = it->second;
            entry.access.add(*log, item);
            entry.basis |= kBasisBind;
            if (throttled_access(*log, item)) {
                entry.basis |= kBasisThrottled;
            }
        }
    }
    const SyncFolders sync(log);
    for (size_t i = 0; i < result.messages.size(); ++i) {
        const PstMessage& message = result.messages[i];
        const auto it = message.message_id.empty() ? by_id.end() : by_id.find(message.message_id);
        if (it != by_id.end()) {
            it->second.copies.push_back(i);
            continue;
        }
        if (!message.in_sync_folder) {
            continue;
        }
        PresumedRead presumed{i, {}, kBasisSync};
        for (size_t item : sync.items_naming(message.folder)) {
            presumed.access.add(*log, log->items[item]);
            if (throttled_access(*log, log->items[item])) {
                presumed.basis |= kBasisThrottled;
            }
        }
        result.sync_presumed.push_back(std::move(presumed));
    }
    for (auto& [id, entry] : by_id) {
        entry.as_recorded =
            entry.access.recorded_ids.empty() ? entry.id : entry.access.recorded_ids.front();
        auto& target = entry.copies.empty()       ? result.not_found
                       : entry.copies.size() == 1 ? result.found_once
                                                  : result.found_several;
        target.push_back(std::move(entry));
    }
    return result;
}
