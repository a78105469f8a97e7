/*
 * Renders an exposure table as a JSON tree whose keys keep insertion order through
 * nlohmann::ordered_json. exposure_json_value builds the whole tree: headline counts, coverage and
 * scope, then arrays of contexts, unmatched sign-ins, actions, forwarding periods, messages,
 * not-found identifiers, unmatchable items and other mailboxes. exposure_json_text serializes any
 * such tree, and exposure_json gives the indented form of a full table. The HTML page embeds the
 * compact form through the same two functions.
 */
#include <nlohmann/json.hpp>

#include "common/sign_in_json.h"
#include "extraction/report/exposure_reports.h"

using ordered_json = nlohmann::ordered_json;

namespace {

// A missing timestamp becomes JSON null instead of going through exposure_time, so a reader can
// test for absence rather than parse text. A present one carries exposure_time's string.
ordered_json time_json(const std::optional<int64_t>& micros) {
    return micros ? ordered_json(exposure_time(micros)) : ordered_json(nullptr);
}

}  // namespace

// Maps each headline counter to a fixed key, and some keys differ from the field names. For
// example, sent is written as "sent_by_intruder" and unselected_only as
// "read_only_by_contexts_not_chosen", so these keys, not the field names, are what JSON readers
// see.
ordered_json exposure_headline_json(const ExposureHeadline& h) {
    return {{"accessed_items", h.accessed_items},
            {"identifiers", h.identifiers},
            {"found", h.found},
            {"found_several_times", h.found_several},
            {"not_found", h.not_found},
            {"presumed_read_by_sync", h.sync_presumed},
            {"presumed_read_throttled", h.throttled_presumed},
            {"sent_by_intruder", h.sent},
            {"presumed_forwarded", h.forwarded_presumed},
            {"actions", h.actions},
            {"cannot_be_matched", h.unmatchable},
            {"read_only_by_contexts_not_chosen", h.unselected_only},
            {"named_only_by_other_mailboxes", h.other_mailbox_only},
            {"arrived_after_last_sync", h.after_last_sync},
            {"messages_with_keyword_hits", h.keyword_hits},
            {"attachments_not_searchable", h.attachments_not_searchable}};
}

// Top-level keys are assigned in a fixed order that ordered_json keeps in the output. Each list
// starts from ordered_json::array(), so an empty list is written as [] and never as null.
ordered_json exposure_json_value(const ExposureTable& table) {
    ordered_json data;
    data["has_access_log"] = table.has_access_log;
    data["headline"] = exposure_headline_json(table.headline);
    data["coverage"] = table.coverage;
    const ExposureScope& scope = table.scope;
    // Scope groups selection's statement lines with its sessions and filters, which neither the
    // CSV nor the page writes.
    data["scope"] = {{"mailbox", scope.mailbox},
                     {"selection",
                      {{"statement", scope.selection},
                       {"sessions", scope.sessions},
                       {"filters", scope.filters}}},
                     {"set_apart", scope.set_apart},
                     {"throttled_windows", scope.windows},
                     {"forwarding", scope.forwarding}};
    // The mailbox root gets its own top-level object, with the mailbox_root_found flag beside the
    // path and the way it was found.
    data["mailbox_root"] = {{"path", scope.mailbox_root},
                            {"how", scope.mailbox_root_how},
                            {"found", scope.mailbox_root_found}};
    ordered_json contexts = ordered_json::array();
    for (const ContextRow& row : table.contexts) {
        const AccessContext& c = row.context;
        // Each context keeps its first and last times, either of which is null when absent, with
        // its joined sign-ins rendered by sign_ins_json.
        contexts.push_back({{"session", c.session},
                            {"addresses", c.addresses},
                            {"clients", c.clients},
                            {"users", c.users},
                            {"logon_types", c.logon_types},
                            {"selected", row.selected},
                            {"first", time_json(c.first)},
                            {"last", time_json(c.last)},
                            {"records", c.records},
                            {"bind_items", c.bind_items},
                            {"sync_folders", c.sync_folders},
                            {"signins", sign_ins_json(row.signins)}});
    }
    data["contexts"] = std::move(contexts);
    ordered_json unmatched = ordered_json::array();
    for (const SignIn& signin : table.unmatched_signins) {
        unmatched.push_back(sign_in_json(signin));
    }
    data["unmatched_signins"] = std::move(unmatched);
    ordered_json actions = ordered_json::array();
    for (const ActionEntry& a : table.actions) {
        // Actions keep the user field, which the CSV and the page leave out.
        actions.push_back({{"time", time_json(a.time)},
                           {"operation", a.operation},
                           {"context", a.context},
                           {"selected", a.selected},
                           {"tenant", a.tenant},
                           {"detail", a.detail},
                           {"address", a.address},
                           {"client", a.client},
                           {"user", a.user},
                           {"record_id", a.record_id},
                           {"message_ids", a.message_ids}});
    }
    data["actions"] = std::move(actions);
    ordered_json forwarding = ordered_json::array();
    for (const ForwardingPeriod& p : table.forwarding) {
        // Each rule condition becomes a name with its list of values. The array is moved into the
        // period object once it is complete.
        ordered_json conditions = ordered_json::array();
        for (const RuleCondition& c : p.conditions) {
            conditions.push_back({{"name", c.name}, {"values", c.values}});
        }
        forwarding.push_back({{"rule", p.rule},
                              {"destinations", p.destinations},
                              {"start", time_json(p.start)},
                              {"started_by", p.started_by},
                              {"end", time_json(p.end)},
                              {"ended_by", p.ended_by},
                              {"record_id", p.record_id},
                              {"session", p.session},
                              {"conditions", std::move(conditions)},
                              {"not_evaluated", p.not_evaluated},
                              {"messages", p.messages}});
    }
    data["forwarding"] = std::move(forwarding);
    ordered_json messages = ordered_json::array();
    for (const ExposureRow& row : table.rows) {
        ordered_json keywords = ordered_json::array();
        for (const KeywordCount& count : row.keywords) {
            keywords.push_back({{"keyword", count.keyword}, {"count", count.count}});
        }
        ordered_json snippets = ordered_json::array();
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(
                {{"source", snippet.source}, {"keyword", snippet.keyword}, {"text", snippet.text}});
        }
        // A message carries both basis_text's single string and basis_names' list. keyword_total
        // is written even when scanned is false, so a reader must check scanned before treating
        // the total as a count of hits.
        messages.push_back({{"class", exposure_class_text(row.klass)},
                            {"basis", basis_text(row.basis)},
                            {"bases", basis_names(row.basis)},
                            {"message_id", row.message_id},
                            {"subject", row.subject},
                            {"pst_folder", row.pst_folder},
                            {"date", row.date},
                            {"delivered", time_json(row.delivered)},
                            {"delivered_from", row.delivered_from},
                            {"from", row.from},
                            {"first_access", time_json(row.first_access)},
                            {"last_access", time_json(row.last_access)},
                            {"addresses", row.addresses},
                            {"network", row.networks},
                            {"sessions", row.sessions},
                            {"clients", row.clients},
                            {"record_ids", row.record_ids},
                            {"audit_folders", row.audit_folders},
                            {"users", row.users},
                            {"logon_types", row.logon_types},
                            {"scanned", row.scanned},
                            {"keyword_total", row.keyword_total},
                            {"keywords", std::move(keywords)},
                            {"snippets", std::move(snippets)},
                            {"attachments", row.attachments},
                            {"attachments_not_searched", row.unsearchable},
                            {"reader_notes", row.reader_notes},
                            {"evidence_path", row.evidence_path},
                            {"sha256", row.sha256}});
    }
    data["messages"] = std::move(messages);
    ordered_json not_found = ordered_json::array();
    for (const NotFoundRow& row : table.not_found) {
        // Not-found entries have no single subject; every subject seen for the identifier is
        // listed under subjects.
        not_found.push_back({{"message_id", row.message_id},
                             {"basis", basis_text(row.basis)},
                             {"bases", basis_names(row.basis)},
                             {"first_access", time_json(row.first_access)},
                             {"last_access", time_json(row.last_access)},
                             {"folders", row.folders},
                             {"addresses", row.addresses},
                             {"network", row.networks},
                             {"sessions", row.sessions},
                             {"clients", row.clients},
                             {"subjects", row.subjects},
                             {"record_ids", row.record_ids},
                             {"users", row.users},
                             {"logon_types", row.logon_types}});
        // deleted is added to the object just pushed only when the row holds a deletion, so
        // otherwise the key is absent rather than null. text gives deleted_text's summary beside
        // the time, operation and session.
        if (row.deleted) {
            not_found.back()["deleted"] = {{"time", time_json(row.deleted->time)},
                                           {"operation", row.deleted->operation},
                                           {"session", row.deleted->session},
                                           {"text", deleted_text(*row.deleted)}};
        }
    }
    data["not_found"] = std::move(not_found);
    ordered_json unmatchable = ordered_json::array();
    for (const UnmatchableItem& item : table.unmatchable) {
        // Unmatchable items carry their record and item IDs, folder, time (null when absent) and
        // size as stored.
        unmatchable.push_back({{"record_id", item.record_id},
                               {"item_id", item.item_id},
                               {"folder", item.folder},
                               {"time", time_json(item.time)},
                               {"size", item.size}});
    }
    data["unmatchable"] = std::move(unmatchable);
    ordered_json others = ordered_json::array();
    for (const OtherMailbox& other : table.other_mailboxes) {
        others.push_back({{"mailbox", other.mailbox},
                          {"message_ids", other.message_ids},
                          {"records", other.records}});
    }
    data["other_mailboxes"] = std::move(others);
    return data;
}

// A negative indent gives one line with no breaks. Non-ASCII is left as UTF-8, and any invalid
// UTF-8 is replaced by U+FFFD instead of making dump throw.
std::string exposure_json_text(const ordered_json& data, int indent) {
    return data.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

// The standalone JSON report uses a two-space indent.
std::string exposure_json(const ExposureTable& table) {
    return exposure_json_text(exposure_json_value(table), 2);
}
