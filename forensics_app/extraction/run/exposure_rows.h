#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "extraction/email_scan_result.h"
#include "extraction/run/evidence.h"
#include "extraction/run/reconciliation.h"

class IpContextSource;

// The exposure answer as rows: what the audit log says was read, what the mailbox holds of it,
// and what the log cannot tell. Made once per run from its reconciliation, records and evidence;
// the report writers (extraction/report/exposure_reports.h) and the results window show it.

// What the report is made from; all of it lives as long as the call.
struct ExposureFacts {
    const Reconciliation& reconciliation;
    const std::vector<EmailScanResult>& records;
    const RunEvidence& evidence;
    std::string output_dir;
    // The files the run committed, with their digests; null when none were kept.
    const std::vector<file_io::WrittenFile>* written = nullptr;
    // Where the addresses come from; null leaves the network column empty and the coverage
    // without the address data's lines.
    const IpContextSource* ip_context = nullptr;
};

enum class ExposureClass {
    found_once,
    found_several,
    sent,
    sync_presumed,
    throttled_presumed,
    forwarded_presumed
};

// "found once", "found several times", "sent by the intruder", "presumed read by Sync",
// "presumed read (throttled window)", "presumed forwarded".
std::string exposure_class_text(ExposureClass klass);

// One message of the mailbox that the log says (or lets one presume) was read.
struct ExposureRow {
    ExposureClass klass = ExposureClass::found_once;
    unsigned basis = kBasisNone;
    std::string message_id;  // as recorded when the log names it, else normalized
    std::string pst_folder;
    std::string subject;
    std::string date;  // the Date header as the record has it; empty when not scanned
    std::string from;
    std::optional<int64_t> delivered;  // UTC microseconds, when the headers tell
    std::string delivered_from;        // delivery_source_text
    // Lower bounds: Microsoft drops repeated records within an hour when nothing changed.
    std::optional<int64_t> first_access, last_access;  // UTC microseconds
    std::vector<std::string> addresses, sessions, clients, record_ids, audit_folders, users,
        logon_types;
    std::vector<std::string> networks;  // ip_context_text of each address; empty without a source
    bool scanned = false;               // its words were searched and its copy kept
    uint64_t keyword_total = 0;
    KeywordCounts keywords;  // summed over the message's sources, in first-found order
    std::vector<KeywordSnippet> snippets;
    std::vector<std::string> attachments;   // saved attachments' names
    std::vector<std::string> unsearchable;  // "name: reason" of attachments not searched
    std::vector<std::string> reader_notes;  // "source: notes", how its readers read (OCR pages)
    std::string evidence_path;              // the message copy, relative to the output folder
    std::string sha256;                     // of the copy, as it was written
    std::optional<std::size_t> record;      // its record in the run's records
};

// An identifier that the mailbox does not hold, with what the audit log knows of it.
struct NotFoundRow {
    std::string message_id;
    unsigned basis = kBasisNone;
    std::optional<int64_t> first_access, last_access;
    std::vector<std::string> folders, addresses, sessions, clients, subjects, record_ids, users,
        logon_types;
    std::vector<std::string> networks;   // as ExposureRow::networks
    std::optional<DeletedNote> deleted;  // a delete record of the mailbox names it
};

// "deleted (SoftDelete) at 2001-04-10T13:10:00 UTC by session S".
std::string deleted_text(const DeletedNote& note);

// What the report says of the mailbox, the selection and the log beyond the rows.
struct ExposureScope {
    std::string mailbox;                 // the selection's mailbox; empty: every mailbox
    std::vector<std::string> selection;  // the selection statement's lines
    std::vector<std::string> sessions, filters;
    std::string mailbox_root;      // the root the Sync paths were read from
    std::string mailbox_root_how;  // MailboxRoot::how_text
    bool mailbox_root_found = false;
    // "N identifiers read only by contexts not chosen" and the like, one line each.
    std::vector<std::string> set_apart;
    // One line per throttled window: its span, record, and whether a selected context was in it.
    std::vector<std::string> windows;
    // One line per forwarding period: what forwarded where, its two ends and its messages.
    std::vector<std::string> forwarding;
};

struct ExposureHeadline {
    std::size_t accessed_items = 0;
    std::size_t identifiers = 0;
    std::size_t found = 0;          // identifiers found once or several times
    std::size_t found_several = 0;  // of those, found several times
    std::size_t not_found = 0;
    std::size_t sync_presumed = 0;
    std::size_t throttled_presumed = 0;
    std::size_t sent = 0;                // messages the intruder sent, in no class above
    std::size_t forwarded_presumed = 0;  // messages presumed forwarded, in no class above
    std::size_t actions = 0;             // the selected contexts' actions
    std::size_t unmatchable = 0;         // selected Bind items without a Message-ID
    std::size_t unselected_only = 0;     // identifiers only contexts not chosen read
    std::size_t other_mailbox_only = 0;  // identifiers only other mailboxes name
    std::size_t after_last_sync = 0;     // Sync folder messages delivered after the last Sync
    std::size_t keyword_hits = 0;        // messages of the rows with at least one keyword found
    std::size_t attachments_not_searchable = 0;
};

struct ExposureTable {
    bool has_access_log = false;
    ExposureHeadline headline;
    // Found once, then found several times, then sent, then Sync, then throttled windows, then
    // forwarded.
    std::vector<ExposureRow> rows;
    std::vector<NotFoundRow> not_found;
    std::vector<std::string> coverage;  // the coverage statement's lines
    ExposureScope scope;
    std::vector<UnmatchableItem> unmatchable;
    std::vector<OtherMailbox> other_mailboxes;
    std::vector<ContextRow> contexts;
    std::vector<SignIn> unmatched_signins;  // from the log's addresses, of no context
    std::vector<ActionEntry> actions;       // in time order
    std::vector<ForwardingPeriod> forwarding;
};

// A forwarding period in words: "Rule 'x' forwarded to a@evil.example from T (New-InboxRule)
// to T (Remove-InboxRule): 3 messages".
std::string forwarding_text(const ForwardingPeriod& period);

ExposureTable exposure_table(const ExposureFacts& facts);

// The headline's lines, in the report's words.
std::vector<std::string> headline_lines(const ExposureHeadline& headline);
// A time as the report writes it: "YYYY-MM-DDTHH:MM:SS UTC"; empty for none.
std::string exposure_time(const std::optional<int64_t>& micros);
// A row's keywords as "word (3); other (1)".
std::string keyword_list(const KeywordCounts& counts);
// "first seen YYYY-MM-DDTHH:MM:SS UTC (or earlier)", "last seen ..."; empty without a time.
std::string first_seen_text(const std::optional<int64_t>& micros);
std::string last_seen_text(const std::optional<int64_t>& micros);
// "keyword in source: text around it".
std::string snippet_text(const KeywordSnippet& snippet);
