/*
 * Reconciles the messages unpacked from a PST with an access log, deciding for each handed-off
 * Message-ID and each unpacked message on what basis it counts as accessed. Folder paths from the
 * audit and from readpst's output are reduced to lower-cased keys below the mailbox root, so the
 * two can be compared. reconcile reads the log first: items through read_log, rule and forwarding
 * actions through forwarding_periods, sends through sent_message_ids. Each message then gets a bit
 * set of bases. Finally identifiers are sorted by how many copies they have, and other messages go
 * into presumption lists by their first basis.
 */
#include "extraction/run/reconciliation.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/unicode_text.h"
#include "extraction/run/message_id.h"
#include "network/ip_address.h"

namespace fs = std::filesystem;

namespace {

void add_distinct(std::vector<std::string>& values, std::string_view value) {
    // Skips empty values and keeps first-seen order, comparing exactly.
    if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
        values.emplace_back(value);
    }
}

std::vector<std::string> lowered_components(std::string_view path) {
    std::vector<std::string> parts = folder_components(path);
    for (std::string& part : parts) {
        part = unicode_text::to_lower(part);
    }
    return parts;
}

// The audit path's components without the mailbox root's own name.
std::vector<std::string> audit_components(std::string_view audit_path) {
    std::vector<std::string> parts = lowered_components(audit_path);
    // Only a first component equal to "top of information store" after lower-casing is dropped.
    if (!parts.empty() && parts.front() == "top of information store") {
        parts.erase(parts.begin());
    }
    return parts;
}

std::string joined(std::vector<std::string>::const_iterator begin,
                   std::vector<std::string>::const_iterator end) {
    std::string key;
    for (auto it = begin; it != end; ++it) {
        // Joins with "/" whatever separators the source path used, so "Inbox\\Sub" and "inbox/sub"
        // give one key once lowered.
        key += (key.empty() ? "" : "/") + *it;
    }
    return key;
}

// The Sync items the selection counts, by the key of their folder.
struct SyncFolder {
    std::vector<std::size_t> items;  // places in the log's items
    std::optional<int64_t> last;     // the last Sync record's time
};

}  // namespace

std::string basis_text(unsigned basis) {
    std::string text;
    const std::pair<unsigned, const char*> names[] = {
        {kBasisBind, "read by Bind"},
        {kBasisSync, "presumed by Sync"},
        {kBasisThrottled, "presumed read (throttled window)"},
        {kBasisForwarded, "presumed forwarded"},
        {kBasisSent, "sent by the intruder"}};
    // Names follow the table's order, joined by "; ". Example: kBasisBind | kBasisThrottled gives
    // "read by Bind; presumed read (throttled window)". A basis without a known bit reads
    // "listed".
    for (const auto& [bit, name] : names) {
        if (basis & bit) {
            text += (text.empty() ? "" : "; ") + std::string(name);
        }
    }
    return text.empty() ? "listed" : text;
}

std::vector<std::string> basis_names(unsigned basis) {
    std::vector<std::string> names;
    const std::pair<unsigned, const char*> bits[] = {{kBasisBind, "bind"},
                                                     {kBasisSync, "sync"},
                                                     {kBasisThrottled, "throttled"},
                                                     {kBasisForwarded, "forwarded"},
                                                     {kBasisSent, "sent"}};
    // Same order as basis_text with short names, and "listed" alone when no known bit is set.
    for (const auto& [bit, name] : bits) {
        if (basis & bit) {
            names.emplace_back(name);
        }
    }
    if (names.empty()) {
        names.emplace_back("listed");
    }
    return names;
}

std::string MailboxRoot::how_text() const {
    switch (how) {
        case How::given:
            return "given by the analyst";
        case How::found:
            return "found from the audit's folder names";
        case How::not_found:
            break;
    }
    return "not found: Sync paths are read from the top of readpst's output";
}

PstFolders::PstFolders(const fs::path& root) : base_(root) {
    std::error_code ec;
    std::optional<fs::path> only;
    size_t entries = 0;
    // When the root holds exactly one entry and it is a directory, not a symlink, that directory
    // becomes the base for folder_of. A listing error ends the scan with what was counted so far.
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
    // A file directly in the base, or outside it, gives an empty folder. Otherwise the path below
    // the base is returned with "/" separators.
    const fs::path relative = file.parent_path().lexically_relative(base_);
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        return std::string();
    }
    return relative.generic_string();
}

std::vector<std::string> folder_components(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits on both separators and drops empty parts, so "/a//b\\c/" gives a, b and c. The loop
    // runs to i == size to flush the last part.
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

std::string audit_folder_key(std::string_view audit_path) {
    const std::vector<std::string> parts = audit_components(audit_path);
    return joined(parts.begin(), parts.end());
}

std::optional<std::string> pst_folder_key(std::string_view pst_folder, std::string_view root) {
    // The root must be a prefix of the folder, component by component, compared lower-cased; what
    // follows it is the key. Example: folder "Mailbox/Inbox/Sub" with root "mailbox" gives
    // "inbox/sub". An empty root keeps the whole folder, and a folder outside the root gives
    // nullopt.
    const std::vector<std::string> folder = lowered_components(pst_folder);
    const std::vector<std::string> base = lowered_components(root);
    if (base.size() > folder.size() || !std::equal(base.begin(), base.end(), folder.begin())) {
        return std::nullopt;
    }
    return joined(folder.begin() + static_cast<std::ptrdiff_t>(base.size()), folder.end());
}

bool sync_path_names_folder(std::string_view audit_path, std::string_view pst_folder,
                            std::string_view root) {
    const std::string key = audit_folder_key(audit_path);
    const std::optional<std::string> folder = pst_folder_key(pst_folder, root);
    // An empty audit key never matches, not even a folder equal to the root.
    return !key.empty() && folder && *folder == key;
}

std::optional<std::string> find_mailbox_root(const std::vector<std::string>& folders,
                                             const std::vector<std::string>& top_names) {
    // Scores each folder by how many of its children's lower-cased names are among the audit's top
    // names, keeping the highest score and the shallowest on a tie. The empty string stands for
    // the top of the output and is a candidate too. Example: top names Inbox and Sent Items with
    // folders "Root/Inbox" and "Root/Sent Items" gives "Root" a score of 2 and "" a score of 1, so
    // "Root" is returned. nullopt when no folder scores.
    std::set<std::string> wanted;
    for (const std::string& name : top_names) {
        wanted.insert(unicode_text::to_lower(name));
    }
    // Every folder and every parent, each with the lower-cased names of its children.
    std::vector<std::string> order;
    std::map<std::string, std::set<std::string>> children;
    for (const std::string& folder : folders) {
        const std::vector<std::string> parts = folder_components(folder);
        std::string parent;
        for (const std::string& part : parts) {
            // emplace succeeds only when a parent is first seen, so order keeps first-seen order.
            // Among equal scores and depths, the folder seen first wins. Parent paths keep their
            // case; only child names are lowered.
            if (children.emplace(parent, std::set<std::string>{}).second) {
                order.push_back(parent);
            }
            children[parent].insert(unicode_text::to_lower(part));
            parent += (parent.empty() ? "" : "/") + part;
        }
    }
    std::optional<std::string> best;
    size_t best_score = 0, best_depth = 0;
    for (const std::string& folder : order) {
        size_t score = 0;
        for (const std::string& child : children[folder]) {
            score += wanted.count(child);
        }
        const size_t depth = folder_components(folder).size();
        if (score > best_score || (score > 0 && score == best_score && depth < best_depth)) {
            best = folder;
            best_score = score;
            best_depth = depth;
        }
    }
    return best;
}

std::vector<std::string> audit_top_names(const AccessLog& log, const AccessSelection& selection) {
    std::vector<std::string> names;
    for (const AccessedItem& item : log.items) {
        // Only selected items count. From each, the first folder component left after the root's
        // own name is dropped is kept, once.
        if (selected(log, selection, item.record)) {
            const std::vector<std::string> parts = audit_components(log.text(item.folder_path));
            if (!parts.empty()) {
                add_distinct(names, parts.front());
            }
        }
    }
    return names;
}

void AccessSummary::add_record(const AccessLog& log, const AccessRecord& record) {
    // Undated records leave first and last as they are; dated ones widen the span.
    if (record.time) {
        first = first ? std::min(*first, *record.time) : *record.time;
        last = last ? std::max(*last, *record.time) : *record.time;
    }
    add_distinct(addresses, log.text(record.client_ip));
    add_distinct(sessions, log.context(record));
    add_distinct(clients, log.client(record));
    add_distinct(mailboxes, log.text(record.mailbox));
    add_distinct(record_ids, log.text(record.record_id));
    add_distinct(users, log.text(record.user));
    add_distinct(logon_types, log.text(record.logon_type));
}

void AccessSummary::add(const AccessLog& log, const AccessedItem& item) {
    ++items;
    add_record(log, log.record(item));
    add_distinct(recorded_ids, log.text(item.message_id));
    add_distinct(folders, log.text(item.folder_path));
    add_distinct(subjects, log.text(item.subject));
}

unsigned Reconciliation::copy_basis(const ReconciledId& id, size_t message) const {
    // An index beyond message_basis adds no basis of the message to the identifier's own.
    return id.basis | (message < message_basis.size() ? message_basis[message] : kBasisNone);
}

namespace {

// What the log says of each identifier and each folder, for the selection.
struct LogReading {
    std::map<std::string, ReconciledId> by_id;  // the handed-off identifiers
    std::set<std::string> other_mailbox_ids, unselected_ids, store_ids;
    std::map<std::string, SyncFolder> sync;  // by audit_folder_key
};

LogReading read_log(const AccessLog& log, const AccessSelection& selection,
                    const std::set<std::string>& ids, Reconciliation& result) {
    // Each item lands in exactly one place, tested in this order: another mailbox, an unselected
    // context, a Sync record kept by folder key, an item without a Message-ID, an id not handed
    // off, and otherwise a Bind of a handed-off id. Only that last case adds to by_id, with
    // kBasisBind.
    LogReading reading;
    std::map<std::string, size_t> other_places;
    std::vector<std::set<uint32_t>> other_records;
    for (size_t i = 0; i < log.items.size(); ++i) {
        const AccessedItem& item = log.items[i];
        const AccessRecord& record = log.record(item);
        const std::string id =
            item.message_id == 0 ? std::string() : normalize_message_id(log.text(item.message_id));
        if (!in_mailbox(log, selection, item.record)) {
            const std::string mailbox(log.text(record.mailbox));
            // A mailbox gets its place in result.other_mailboxes on first sight. other_records
            // runs alongside it, so that after the loop each mailbox's distinct record numbers can
            // be counted.
            auto [place, added] = other_places.emplace(mailbox, result.other_mailboxes.size());
            if (added) {
                result.other_mailboxes.push_back({mailbox, {}, 0});
                other_records.emplace_back();
            }
            add_distinct(result.other_mailboxes[place->second].message_ids,
                         log.text(item.message_id));
            other_records[place->second].insert(item.record);
            if (!id.empty()) {
                reading.other_mailbox_ids.insert(id);
            }
            continue;
        }
        if (!selected(log, selection, item.record)) {
            if (!id.empty()) {
                reading.unselected_ids.insert(id);
            }
            continue;
        }
        if (record.sync) {
            const std::string key = audit_folder_key(log.text(item.folder_path));
            // Sync items whose folder key comes out empty are dropped. last keeps the latest dated
            // Sync record per folder.
            if (!key.empty()) {
                SyncFolder& folder = reading.sync[key];
                folder.items.push_back(i);
                if (record.time) {
                    folder.last = folder.last ? std::max(*folder.last, *record.time) : *record.time;
                }
            }
            continue;
        }
        if (id.empty()) {
            result.unmatchable.push_back({std::string(log.text(record.record_id)),
                                          std::string(log.text(item.item_id)),
                                          std::string(log.text(item.folder_path)),
                                          std::string(log.text(item.size)), record.time});
            // The item id is normalized like a Message-ID, so a handed-off identifier equal to it
            // is later counted among store_ids.
            if (item.item_id != 0) {
                reading.store_ids.insert(normalize_message_id(log.text(item.item_id)));
            }
            continue;
        }
        if (ids.count(id) == 0) {
            continue;  // not handed off: the analyst left it out
        }
        ReconciledId& entry = reading.by_id[id];
        entry.id = id;
        entry.access.add(log, item);
        entry.basis |= kBasisBind;
    }
    for (size_t m = 0; m < result.other_mailboxes.size(); ++m) {
        result.other_mailboxes[m].records = other_records[m].size();
    }
    return reading;
}

// Whether a selected context had a record inside the window.
bool selected_within(const AccessLog& log, const AccessSelection& selection,
                     const ThrottledWindow& window) {
    for (uint32_t r = 0; r < log.records.size(); ++r) {
        const std::optional<int64_t>& time = log.records[r].time;
        // The window is half-open, with start included and end excluded. Undated records never
        // count.
        if (time && *time >= window.start && *time < window.end && selected(log, selection, r)) {
            return true;
        }
    }
    return false;
}

// The actions of the log in time order (table order among equal times; undated last).
std::vector<size_t> actions_in_time_order(const AccessLog& log) {
    std::vector<size_t> order(log.actions.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The comparator puts a dated action before an undated one and orders dated ones by time.
    // stable_sort keeps table order among equal times and among undated actions.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& x = log.actions[a].time;
        const auto& y = log.actions[b].time;
        return x && (!y || *x < *y);
    });
    return order;
}

ActionEntry action_entry(const AccessLog& log, const AccessSelection& selection, size_t index) {
    const MailboxAction& action = log.actions[index];
    ActionEntry entry;
    entry.time = action.time;
    entry.operation = log.text(action.operation);
    entry.detail = log.detail(action);
    entry.context = log.context(action);
    entry.address = log.text(action.client_ip);
    entry.client = log.text(action.client_info);
    entry.user = log.text(action.user);
    entry.record_id = log.text(action.record_id);
    entry.selected = action_selected(log, selection, index);
    entry.tenant = action.tenant;
    for (const ActionItem& item : action.items) {
        add_distinct(entry.message_ids, log.text(item.message_id));
    }
    return entry;
}

// The periods the selected contexts' forwarding was in force, by rule (or the mailbox's own
// forwarding); an action of any context of the mailbox may end one.
std::vector<ForwardingPeriod> forwarding_periods(const AccessLog& log,
                                                 const AccessSelection& selection) {
    std::vector<ForwardingPeriod> periods;
    std::map<std::string, size_t> open;  // by lower-cased rule name; "" for the mailbox's
    // One period per key is kept open. Any in-mailbox action that switches a key's forwarding
    // closes that key's open period, stamping its time and operation. A new period opens only when
    // the action turns forwarding on, has destinations and is itself selected. Periods still open
    // at the end keep no end time.
    for (size_t index : actions_in_time_order(log)) {
        const MailboxAction& action = log.actions[index];
        const ActionSettings& settings = action.settings();
        if ((action.kind != ActionKind::inbox_rule &&
             action.kind != ActionKind::mailbox_forwarding) ||
            settings.forwarding == ForwardingSwitch::none ||
            !action_in_mailbox(log, selection, index)) {
            continue;
        }
        const std::string key = action.kind == ActionKind::mailbox_forwarding
                                    ? std::string()
                                    : "rule:" + unicode_text::to_lower(settings.rule);
        const std::string operation(log.text(action.operation));
        if (auto it = open.find(key); it != open.end()) {
            periods[it->second].end = action.time;
            periods[it->second].ended_by = operation;
            open.erase(it);
        }
        if (settings.forwarding != ForwardingSwitch::on || settings.destinations.empty() ||
            !action_selected(log, selection, index)) {
            continue;
        }
        ForwardingPeriod& period = periods.emplace_back();
        period.rule = settings.rule;
        period.destinations = settings.destinations;
        period.start = action.time;
        period.started_by = operation;
        period.record_id = log.text(action.record_id);
        period.session = log.context(action);
        period.conditions = settings.conditions;
        // forwarding_applies tests only SubjectContainsWords, From, FromAddressContainsWords and
        // SentTo. Every other condition name is noted as not evaluated, and the body-words one is
        // noted with a description.
        for (const RuleCondition& condition : settings.conditions) {
            const std::string& name = condition.name;
            if (name == "SubjectOrBodyContainsWords") {
                add_distinct(period.not_evaluated, "body words (" + name + ")");
            } else if (name != "SubjectContainsWords" && name != "From" &&
                       name != "FromAddressContainsWords" && name != "SentTo") {
                add_distinct(period.not_evaluated, name);
            }
        }
        open[key] = periods.size() - 1;
    }
    for (const auto& [key, place] : open) {
        periods[place].ended_by = "end of the log";
    }
    return periods;
}

bool contains_any(const std::string& text, const std::vector<std::string>& values) {
    const std::string lowered = unicode_text::to_lower(text);
    // Case-insensitive substring test of any value. Leading stars are removed, and a value of
    // stars alone matches nothing. Example: "**invoice" becomes "invoice" and matches a subject of
    // "Re: INVOICE 12".
    return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
        std::string wanted = unicode_text::to_lower(value);
        // "*@bank.example" names every sender of the domain.
        wanted.erase(0, wanted.find_first_not_of('*'));
        return !wanted.empty() && lowered.find(wanted) != std::string::npos;
    });
}

}  // namespace

bool forwarding_applies(const ForwardingPeriod& period, const PstMessage& message) {
    // Every tested condition must hold, and each holds when any of its values is found. Conditions
    // not tested never block, so a period without conditions applies to every message.
    for (const RuleCondition& condition : period.conditions) {
        const std::string& name = condition.name;
        if (name == "SubjectContainsWords" && !contains_any(message.subject, condition.values)) {
            return false;
        }
        if ((name == "From" || name == "FromAddressContainsWords") &&
            !contains_any(message.from, condition.values)) {
            return false;
        }
        if (name == "SentTo" && !contains_any(message.recipients, condition.values)) {
            return false;
        }
    }
    return true;
}

std::set<std::string> sent_message_ids(const AccessLog& log, const AccessSelection& selection) {
    std::set<std::string> ids;
    for (size_t i = 0; i < log.actions.size(); ++i) {
        const MailboxAction& action = log.actions[i];
        // Only send-kind actions of a selected context count, and items without a Message-ID are
        // skipped.
        if (action.kind == ActionKind::send && action_selected(log, selection, i)) {
            for (const ActionItem& item : action.items) {
                if (item.message_id != 0) {
                    ids.insert(normalize_message_id(log.text(item.message_id)));
                }
            }
        }
    }
    return ids;
}

bool has_forwarding(const AccessLog& log, const AccessSelection& selection) {
    for (size_t i = 0; i < log.actions.size(); ++i) {
        // Any selected action whose settings switch forwarding on counts, whatever its kind.
        if (log.actions[i].settings().forwarding == ForwardingSwitch::on &&
            action_selected(log, selection, i)) {
            return true;
        }
    }
    return false;
}

Reconciliation reconcile(const std::set<std::string>& ids, const AccessLog* log,
                         const AccessSelection& selection, const MailboxRoot& root,
                         std::vector<PstMessage> messages) {
    Reconciliation result;
    // Without a log, accessed_items counts the identifiers and nothing else is read. Every
    // identifier then enters by_id with no basis, and messages gain no basis.
    result.has_access_log = log != nullptr;
    result.identifiers = ids.size();
    result.accessed_items = log ? log->items.size() : ids.size();
    result.root = root;
    result.mailbox = selection.mailbox;
    result.sessions = selection.sessions;
    result.filters = selection.filters;
    result.messages = std::move(messages);
    result.message_basis.assign(result.messages.size(), kBasisNone);

    LogReading reading;
    if (log) {
        result.coverage = mailbox_coverage(*log, selection.mailbox);
        result.selection = selection_statement(*log, selection);
        std::vector<AccessContext> contexts = access_contexts(*log, selection.mailbox);
        const SignInJoins joins = join_sign_ins(*log, contexts, address_key);
        // Each context carries the sign-ins joined to it by address_key and whether the selection
        // chose it. Sign-ins joined to no context are kept apart.
        for (size_t c = 0; c < contexts.size(); ++c) {
            const bool chosen = context_chosen(selection, contexts[c].session);
            result.contexts.push_back(
                {std::move(contexts[c]), chosen, context_sign_ins(*log, joins.contexts[c])});
        }
        for (const uint32_t s : joins.unmatched) {
            result.unmatched_signins.push_back(log->signins[s]);
        }
        reading = read_log(*log, selection, ids, result);
        for (const ThrottledWindow& window : result.coverage.throttled_windows) {
            // Every throttled window is listed with whether a selected record fell inside it; its
            // message count starts at zero and grows below.
            result.windows.push_back({window, selected_within(*log, selection, window), 0});
        }
        for (size_t index : actions_in_time_order(*log)) {
            if (action_in_mailbox(*log, selection, index)) {
                result.actions.push_back(action_entry(*log, selection, index));
            }
        }
        result.forwarding = forwarding_periods(*log, selection);
    }
    const std::set<std::string> sent_ids =
        log ? sent_message_ids(*log, selection) : std::set<std::string>();
    // What the intruder sent, by identifier: the first Send record naming it.
    std::map<std::string, const ActionEntry*> sent_by;
    std::map<std::string, DeletedNote> deleted;
    // result.actions is in time order and emplace keeps the first entry, so the first selected
    // send naming an id wins, and the first delete note likewise. A send counts only when its id
    // is also in sent_ids.
    for (const ActionEntry& action : result.actions) {
        for (const std::string& recorded : action.message_ids) {
            const std::string id = normalize_message_id(recorded);
            const bool send = action.operation == "Send" || action.operation == "SendAs" ||
                              action.operation == "SendOnBehalf";
            if (send && action.selected && sent_ids.count(id)) {
                sent_by.emplace(id, &action);
            } else if (action.operation == "SoftDelete" || action.operation == "HardDelete" ||
                       action.operation == "MoveToDeletedItems") {
                deleted.emplace(id, DeletedNote{action.time, action.operation, action.context});
            }
        }
    }
    // The identifiers the classes hold: read by a selected Bind, or named by no item at all.
    std::map<std::string, ReconciledId>& by_id = reading.by_id;
    // An identifier no selected Bind named is counted by the first of these that names it: an
    // unselected context, another mailbox, a store item id. Only an identifier none of them names
    // enters by_id, with no basis.
    for (const std::string& id : ids) {
        if (by_id.count(id)) {
            continue;
        }
        if (reading.unselected_ids.count(id)) {
            ++result.unselected_only;
        } else if (reading.other_mailbox_ids.count(id)) {
            ++result.other_mailbox_only;
        } else if (reading.store_ids.count(id)) {
            ++result.store_ids;
        } else {
            by_id[id].id = id;
        }
    }

    for (size_t i = 0; i < result.messages.size(); ++i) {
        const PstMessage& message = result.messages[i];
        unsigned& basis = result.message_basis[i];
        AccessSummary access;
        const std::optional<std::string> key = pst_folder_key(message.folder, root.path);
        const auto sync = key ? reading.sync.find(*key) : reading.sync.end();
        if (sync != reading.sync.end()) {
            // A message delivered after its folder's last Sync record is counted in
            // after_last_sync and gets no Sync basis. An undated message, or a folder whose Sync
            // records are all undated, is presumed synced.
            if (message.delivered && sync->second.last && *message.delivered > *sync->second.last) {
                ++result.after_last_sync;
            } else {
                basis |= kBasisSync;
                for (size_t item : sync->second.items) {
                    access.add(*log, log->items[item]);
                }
            }
        }
        for (WindowPresumption& window : result.windows) {
            // A message counts for a window when it is undated or was delivered before the
            // window's end; the window's start is not tested.
            if (!message.delivered || *message.delivered < window.window.end) {
                basis |= kBasisThrottled;
                ++window.messages;
                add_distinct(access.record_ids, window.window.record_id);
                add_distinct(access.sessions, window.window.session);
            }
        }
        // Forwarding acts on mail as it arrives: what the mailbox sent or drafted never did.
        const std::string top = key ? key->substr(0, key->find('/')) : std::string();
        const bool delivered = top != "sent items" && top != "drafts" && top != "outbox";
        for (ForwardingPeriod& period : result.forwarding) {
            // Undated messages fall within every period. The start is inclusive and the end
            // exclusive, and a missing start or end leaves that side open.
            const bool within =
                delivered &&
                (!message.delivered || ((!period.start || *message.delivered >= *period.start) &&
                                        (!period.end || *message.delivered < *period.end)));
            if (within && forwarding_applies(period, message)) {
                basis |= kBasisForwarded;
                ++period.messages;
                add_distinct(access.record_ids, period.record_id);
                add_distinct(access.sessions, period.session);
            }
        }
        if (auto sent =
                message.message_id.empty() ? sent_by.end() : sent_by.find(message.message_id);
            sent != sent_by.end()) {
            // The send's time, record, session, address and client join the message's access
            // summary.
            basis |= kBasisSent;
            const ActionEntry& action = *sent->second;
            access.first =
                access.first ? std::min(*access.first, action.time.value_or(0)) : action.time;
            access.last =
                access.last ? std::max(*access.last, action.time.value_or(0)) : action.time;
            add_distinct(access.record_ids, action.record_id);
            add_distinct(access.sessions, action.context);
            add_distinct(access.addresses, action.address);
            add_distinct(access.clients, action.client);
        }
        // A message whose id is held in by_id becomes a copy of that identifier whatever its
        // basis. Any other message goes to exactly one list, the first of sent, Sync, throttled
        // and forwarded its basis holds. A message with no basis goes to none.
        const auto it = message.message_id.empty() ? by_id.end() : by_id.find(message.message_id);
        if (it != by_id.end()) {
            it->second.copies.push_back(i);
        } else if (basis & kBasisSent) {
            result.sent.push_back({i, std::move(access), basis});
        } else if (basis & kBasisSync) {
            result.sync_presumed.push_back({i, std::move(access), basis});
        } else if (basis & kBasisThrottled) {
            result.throttled_presumed.push_back({i, std::move(access), basis});
        } else if (basis & kBasisForwarded) {
            result.forwarded_presumed.push_back({i, std::move(access), basis});
        }
    }
    for (auto& [id, entry] : by_id) {
        // as_recorded is the first form in which the log wrote the id, or the normalized id when
        // no item named it. A deletion note is kept only for an identifier without a copy. The
        // copy count of zero, one or more picks not_found, found_once or found_several.
        entry.as_recorded =
            entry.access.recorded_ids.empty() ? entry.id : entry.access.recorded_ids.front();
        if (auto note = deleted.find(id); entry.copies.empty() && note != deleted.end()) {
            entry.deleted = note->second;
        }
        auto& target = entry.copies.empty()       ? result.not_found
                       : entry.copies.size() == 1 ? result.found_once
                                                  : result.found_several;
        target.push_back(std::move(entry));
    }
    return result;
}
