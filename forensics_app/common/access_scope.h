#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/access_log.h"

// Whose mail an access log names and who did the reading: the mailboxes of its records, its
// contexts (one per session), and the analyst's selection of the mailbox the PST holds and of the
// intruder's contexts. Both workbenches read these: the audit side shows them, the mailbox side
// reconciles a run with the selected records only.

// A mailbox the log names, with how much of the log is about it.
struct MailboxCount {
    std::string mailbox;  // as the records name it; empty for records that name none
    size_t records = 0;
    size_t items = 0;
};
// In the order first named.
std::vector<MailboxCount> log_mailboxes(const AccessLog& log);
// The same without the records that name no mailbox.
std::vector<MailboxCount> named_mailboxes(const AccessLog& log);
// The mailbox of `mailboxes` that `given` names, compared without regard to ASCII letter case, in
// the log's spelling; none when the log does not name it.
std::optional<std::string> find_mailbox(const std::vector<MailboxCount>& mailboxes,
                                        std::string_view given);
// "cfo@contoso.com (12 items in 3 records)".
std::string mailbox_count_text(const MailboxCount& mailbox);

// The records of one session: SessionId, else AppAccessContext.AADSessionId. Records with
// neither form one context with an empty session.
struct AccessContext {
    std::string session;
    bool aad_session = false;  // the session is an AADSessionId
    // Distinct values in the order first seen.
    std::vector<std::string> addresses, clients, apps, users, logon_types, mailboxes;
    std::optional<int64_t> first, last;  // UTC microseconds
    size_t records = 0;
    size_t bind_items = 0;    // messages its Bind records name
    size_t sync_folders = 0;  // folders its Sync records name
    size_t throttled_records = 0;
    std::vector<uint32_t> record_indices;  // its records in AccessLog::records
};
// The contexts of the records of `mailbox` (every mailbox when empty), in the order of their first
// record in the log.
std::vector<AccessContext> access_contexts(const AccessLog& log, std::string_view mailbox = {});

// Which records count as the intruder's.
struct AccessSelection {
    // The mailbox the PST holds; empty: every mailbox (only sound when the log names one).
    std::string mailbox = {};
    // The chosen contexts by session (see AccessContext::session); empty: every context.
    std::vector<std::string> sessions = {};
    // The audit filters that chose the records, in words ("--ip 203.0.113.7"), for the report.
    std::vector<std::string> filters = {};
    // Per record of the log: whether it passes those filters; empty: every record does.
    std::vector<bool> passing = {};
    // The same for the log's actions; empty: every action does.
    std::vector<bool> action_passing = {};

    bool empty() const { return mailbox.empty() && sessions.empty() && filters.empty(); }
};

// Whether a record is the selection's: of its mailbox, of a chosen context, passing the filters.
bool in_mailbox(const AccessLog& log, const AccessSelection& selection, uint32_t record);
bool selected(const AccessLog& log, const AccessSelection& selection, uint32_t record);
// Whether an action is the selection's: of its mailbox (compared without regard to ASCII letter
// case; a tenant action is every mailbox's), of a chosen context, passing the filters.
bool action_in_mailbox(const AccessLog& log, const AccessSelection& selection, size_t action);
bool action_selected(const AccessLog& log, const AccessSelection& selection, size_t action);
// Whether the context of `session` is chosen: every context is when none is named.
bool context_chosen(const AccessSelection& selection, std::string_view session);

// What a selection leaves out of a log.
struct SelectionEffect {
    size_t selected_items = 0;
    size_t other_mailbox_items = 0;  // items of other mailboxes
    // Items of the mailbox that the contexts or filters left out, and the sessions they belong to.
    size_t left_out_items = 0;
    size_t left_out_sessions = 0;
};
SelectionEffect selection_effect(const AccessLog& log, const AccessSelection& selection);

// The selection in words, one line each: the mailbox, the contexts or filters, and what they left
// out ("412 items of 3 other sessions not counted."). With no contexts and no filters it says
// that every reader's access is counted, the owner's included.
std::vector<std::string> selection_statement(const AccessLog& log,
                                             const AccessSelection& selection);

// The coverage of one mailbox (every mailbox when empty): the span, counts, throttled windows and
// unreadable records of its MailItemsAccessed records only; the export gaps of the whole load.
AccessCoverage mailbox_coverage(const AccessLog& log, std::string_view mailbox);
