/*
 * Derives from an AccessLog the per-mailbox and per-context summaries the mailbox side works with,
 * and decides which records and actions an AccessSelection keeps. Records are grouped by mailbox
 * id or by context text in first-seen order, then a second pass over the items adds item counts
 * through the record each item points at. selected and action_selected apply three tests in turn:
 * the mailbox, the per-row passing masks, then the chosen contexts. selection_effect and
 * selection_statement report how many items those tests leave out, and mailbox_coverage narrows
 * the log's coverage to one mailbox.
 */
#include "common/access_scope.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Keeps first-seen order and skips empty texts, so a field a record leaves unset adds nothing; the
// search is linear over the values kept so far.
void add_distinct(std::vector<std::string>& values, std::string_view value) {
    if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
        values.emplace_back(value);
    }
}

void widen(std::optional<int64_t>& first, std::optional<int64_t>& last,
           const std::optional<int64_t>& time) {
    if (!time) {
        return;
    }
    first = first ? std::min(*first, *time) : *time;
    last = last ? std::max(*last, *time) : *time;
}

// Example: count_of(1, "item", "items") gives "1 item", and 0 gives "0 items".
std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Mailboxes come in the order of their first record; records that name no mailbox share the group
// of TextId 0, whose text is empty. Items are counted by their record's mailbox, which the first
// loop has already entered, so at() finds it whenever item.record indexes records.
std::vector<MailboxCount> log_mailboxes(const AccessLog& log) {
    std::vector<MailboxCount> mailboxes;
    std::unordered_map<TextId, size_t> place;
    for (const AccessRecord& record : log.records) {
        auto [it, added] = place.emplace(record.mailbox, mailboxes.size());
        if (added) {
            mailboxes.push_back({std::string(log.text(record.mailbox)), 0, 0});
        }
        ++mailboxes[it->second].records;
    }
    for (const AccessedItem& item : log.items) {
        ++mailboxes[place.at(log.record(item).mailbox)].items;
    }
    return mailboxes;
}

// The same counts without the group of records that name no mailbox.
std::vector<MailboxCount> named_mailboxes(const AccessLog& log) {
    std::vector<MailboxCount> mailboxes = log_mailboxes(log);
    mailboxes.erase(std::remove_if(mailboxes.begin(), mailboxes.end(),
                                   [](const MailboxCount& m) { return m.mailbox.empty(); }),
                    mailboxes.end());
    return mailboxes;
}

// The match ignores ASCII case only, and the result is the spelling the log stores; when two
// stored spellings differ only in case, the first in the list wins.
std::optional<std::string> find_mailbox(const std::vector<MailboxCount>& mailboxes,
                                        std::string_view given) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const MailboxCount& m : mailboxes) {
        if (m.mailbox.size() == given.size() &&
            std::equal(given.begin(), given.end(), m.mailbox.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); })) {
            return m.mailbox;
        }
    }
    return std::nullopt;
}

// Example: "a@b (1 item in 3 records)".
std::string mailbox_count_text(const MailboxCount& mailbox) {
    return mailbox.mailbox + " (" + count_of(mailbox.items, "item", "items") + " in " +
           count_of(mailbox.records, "record", "records") + ")";
}

std::vector<AccessContext> access_contexts(const AccessLog& log, std::string_view mailbox) {
    std::vector<AccessContext> contexts;
    std::unordered_map<std::string_view, size_t> place;
    // An empty mailbox takes every record; a mailbox text the pool does not hold can match no
    // record, so the result is empty.
    const std::optional<TextId> mailbox_id =
        mailbox.empty() ? std::nullopt : log.texts.find(mailbox);
    if (!mailbox.empty() && !mailbox_id) {
        return contexts;
    }
    // For each record, the index of its context, or UINT32_MAX when its mailbox was skipped, so
    // that the items loop below passes over its items.
    std::vector<uint32_t> context_of(log.records.size(), UINT32_MAX);
    for (uint32_t r = 0; r < log.records.size(); ++r) {
        const AccessRecord& record = log.records[r];
        if (mailbox_id && record.mailbox != *mailbox_id) {
            continue;
        }
        const std::string_view session = log.context(record);
        // The keys are views into the log's pool, whose texts stay put while the const log is in
        // use.
        auto [it, added] = place.emplace(session, contexts.size());
        if (added) {
            AccessContext& context = contexts.emplace_back();
            context.session = std::string(session);
            // Set from the group's first record only: true when its context text came from
            // AADSessionId because SessionId was empty.
            context.aad_session = record.session == 0 && record.aad_session != 0;
        }
        AccessContext& context = contexts[it->second];
        context_of[r] = static_cast<uint32_t>(it->second);
        ++context.records;
        context.record_indices.push_back(r);
        widen(context.first, context.last, record.time);
        add_distinct(context.addresses, log.text(record.client_ip));
        add_distinct(context.clients, log.text(record.client_info));
        add_distinct(context.apps, log.text(record.app_id));
        add_distinct(context.apps, log.text(record.client_app_id));
        add_distinct(context.users, log.text(record.user));
        add_distinct(context.logon_types, log.text(record.logon_type));
        add_distinct(context.mailboxes, log.text(record.mailbox));
        context.throttled_records += record.throttled ? 1 : 0;
    }
    for (const AccessedItem& item : log.items) {
        const uint32_t c = context_of[item.record];
        if (c != UINT32_MAX) {
            // Sync items are whole folders and are counted apart from Bind items.
            ++(log.is_sync(item) ? contexts[c].sync_folders : contexts[c].bind_items);
        }
    }
    return contexts;
}

// The comparison is exact here, while action_in_mailbox ignores ASCII case.
bool in_mailbox(const AccessLog& log, const AccessSelection& selection, uint32_t record) {
    return selection.mailbox.empty() || log.text(log.records[record].mailbox) == selection.mailbox;
}

bool selected(const AccessLog& log, const AccessSelection& selection, uint32_t record) {
    if (!in_mailbox(log, selection, record)) {
        return false;
    }
    // An empty mask filters nothing; a record past the end of a non-empty mask counts as not
    // passing.
    if (!selection.passing.empty() &&
        (record >= selection.passing.size() || !selection.passing[record])) {
        return false;
    }
    return context_chosen(selection, log.context(log.records[record]));
}

bool action_in_mailbox(const AccessLog& log, const AccessSelection& selection, size_t action) {
    const MailboxAction& a = log.actions[action];
    // Tenant-wide actions belong to every mailbox.
    if (selection.mailbox.empty() || a.tenant) {
        return true;
    }
    const std::string_view mailbox = log.text(a.mailbox);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return mailbox.size() == selection.mailbox.size() &&
           std::equal(mailbox.begin(), mailbox.end(), selection.mailbox.begin(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

bool action_selected(const AccessLog& log, const AccessSelection& selection, size_t action) {
    if (!action_in_mailbox(log, selection, action)) {
        return false;
    }
    if (!selection.action_passing.empty() &&
        (action >= selection.action_passing.size() || !selection.action_passing[action])) {
        return false;
    }
    return context_chosen(selection, log.context(log.actions[action]));
}

bool context_chosen(const AccessSelection& selection, std::string_view session) {
    // No chosen context means every context is kept, the empty one included; otherwise an empty
    // context passes only if "" was chosen.
    return selection.sessions.empty() ||
           std::find(selection.sessions.begin(), selection.sessions.end(), session) !=
               selection.sessions.end();
}

SelectionEffect selection_effect(const AccessLog& log, const AccessSelection& selection) {
    SelectionEffect effect;
    std::vector<std::string_view> sessions;
    // Each item lands in exactly one of the three counts. The left-out sessions are the distinct
    // contexts of items in the mailbox that failed the passing mask or the context test.
    for (const AccessedItem& item : log.items) {
        if (!in_mailbox(log, selection, item.record)) {
            ++effect.other_mailbox_items;
        } else if (selected(log, selection, item.record)) {
            ++effect.selected_items;
        } else {
            ++effect.left_out_items;
            const std::string_view session = log.context(log.record(item));
            if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) {
                sessions.push_back(session);
            }
        }
    }
    effect.left_out_sessions = sessions.size();
    return effect;
}

std::vector<std::string> selection_statement(const AccessLog& log,
                                             const AccessSelection& selection) {
    std::vector<std::string> lines;
    lines.push_back(selection.mailbox.empty() ? std::string("Mailbox: every mailbox the log names.")
                                              : "Mailbox: " + selection.mailbox + ".");
    // Only with neither sessions nor filters is the owner's own reading called out as counted.
    if (selection.sessions.empty() && selection.filters.empty()) {
        lines.push_back(
            "Readers: no context or filter was chosen, so every reader's access is counted, the "
            "mailbox owner's included.");
    }
    if (!selection.sessions.empty()) {
        std::string line = "Contexts chosen as the intruder's: ";
        for (size_t i = 0; i < selection.sessions.size(); ++i) {
            // An empty context is shown as "(no session)".
            line += (i ? ", " : "") + (selection.sessions[i].empty() ? std::string("(no session)")
                                                                     : selection.sessions[i]);
        }
        lines.push_back(line + ".");
    }
    if (!selection.filters.empty()) {
        std::string line = "Audit filters: ";
        for (size_t i = 0; i < selection.filters.size(); ++i) {
            line += (i ? ", " : "") + selection.filters[i];
        }
        lines.push_back(line + ".");
    }
    const SelectionEffect effect = selection_effect(log, selection);
    // The session count comes from selection_effect, so it covers items dropped by the filters as
    // well as by the context choice.
    if (effect.left_out_items > 0) {
        lines.push_back(count_of(effect.left_out_items, "item", "items") + " of " +
                        count_of(effect.left_out_sessions, "other session", "other sessions") +
                        " not counted.");
    }
    if (effect.other_mailbox_items > 0) {
        lines.push_back(count_of(effect.other_mailbox_items, "item", "items") +
                        " of other mailboxes not matched against this mailbox.");
    }
    return lines;
}

AccessCoverage mailbox_coverage(const AccessLog& log, std::string_view mailbox) {
    AccessCoverage coverage;
    // Export gaps are not split by mailbox, so they are copied whole.
    coverage.export_gaps = log.coverage.export_gaps;
    std::optional<TextId> id;
    if (!mailbox.empty()) {
        // A mailbox the log does not name: no text of the pool can match it.
        id = log.texts.find(mailbox).value_or(static_cast<TextId>(log.texts.size()));
    }
    // measure_records leaves records, first and last unset; the loop below fills them from the
    // same mailbox's records, with an empty mailbox taking all of them.
    measure_records(log, id, coverage);
    for (const AccessRecord& record : log.records) {
        if (!id || record.mailbox == *id) {
            ++coverage.records;
            widen(coverage.first, coverage.last, record.time);
        }
    }
    return coverage;
}
