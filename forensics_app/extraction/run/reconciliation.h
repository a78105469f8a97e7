#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/access_log.h"
#include "common/access_scope.h"
#include "common/sign_ins.h"
#include "extraction/run/message_record.h"

// Reconciling a run with the audit log's accessed items. Only the selected records (the mailbox
// the PST holds, the intruder's contexts, the audit filters; see access_scope.h) give a basis.
// Every handed-off identifier ends in exactly one class (found once, found several times, not
// found) or is set apart (named only by other mailboxes, only by contexts not chosen, or the store
// Id of an item without a Message-ID). Every message of a folder a selected Sync record names,
// delivered by its last Sync, is presumed read, and so is every message delivered before the end
// of a throttled window of the mailbox.

// Why a message counts as read; several may apply. None: the identifier was listed, but the
// audit log (if any) holds no accessed item for it.
enum AccessBasis : unsigned {
    kBasisNone = 0,
    kBasisBind = 1,       // a selected Bind record names its Message-ID
    kBasisSync = 2,       // it lies in a folder a selected Sync record names, delivered by then
    kBasisThrottled = 4,  // it was delivered before the end of a throttled window of the mailbox
    kBasisForwarded = 8,  // it arrived while a selected context's forwarding was in force
    kBasisSent = 16,      // a selected Send record names it: the intruder sent it
};

// "read by Bind", "presumed by Sync", "presumed read (throttled window)", "presumed forwarded",
// "sent by the intruder", joined by "; "; "listed" for none.
std::string basis_text(unsigned basis);
// The bases as the report's list: "bind", "sync", "throttled", "forwarded", "sent"; {"listed"}
// for none.
std::vector<std::string> basis_names(unsigned basis);

// The folder of a file in readpst's output tree: its folders below `root`, joined by "/".
// readpst writes the whole mailbox below one folder named after the PST's top folder; that
// first folder is left out when `root` holds nothing but it.
class PstFolders {
  public:
    explicit PstFolders(const std::filesystem::path& root);
    std::string folder_of(const std::filesystem::path& file) const;

  private:
    std::filesystem::path base_;
};

// The components of a folder path, split at "\" and "/", empty ones dropped.
std::vector<std::string> folder_components(std::string_view path);

// An audit folder path as a key below the mailbox's root: its components in lower case joined by
// "/", the leading "Top of Information Store" (the root as Exchange names it) left out; empty
// when nothing is left.
std::string audit_folder_key(std::string_view audit_path);
// A PST folder as a key below `root` (a PST folder; empty: the top of readpst's output): its
// components below the root in lower case joined by "/"; nothing when the folder is not below
// the root. The root itself has the empty key.
std::optional<std::string> pst_folder_key(std::string_view pst_folder, std::string_view root);
// Whether a Sync record's folder path names a PST folder: the whole path below the mailbox's
// root, without regard to letter case. "\Inbox" names "<root>/Inbox", not "<root>/Clients/Inbox"
// nor an Inbox outside the root. A path with no component left names no folder.
bool sync_path_names_folder(std::string_view audit_path, std::string_view pst_folder,
                            std::string_view root);

// The mailbox's root folder in readpst's output: the shallowest PST folder whose child folders
// carry the most of `top_names` (the first components of the audit's folder paths), compared
// without regard to case; nothing when no folder has any of them as a child. `folders` are
// PstFolders::folder_of values; their parents count as folders too.
std::optional<std::string> find_mailbox_root(const std::vector<std::string>& folders,
                                             const std::vector<std::string>& top_names);

// The first components of the folder paths of the selected records' items ("Top of Information
// Store" left out), lower-cased, in the order first seen.
std::vector<std::string> audit_top_names(const AccessLog& log, const AccessSelection& selection);

// The root the Sync paths are read from, and how it was had.
struct MailboxRoot {
    enum class How { given, found, not_found };
    std::string path;  // a PST folder; empty: the top of readpst's output
    How how = How::not_found;
    // "given by the analyst", "found from the audit's folder names", "not found: ...".
    std::string how_text() const;
};

// One file of readpst's output that the run walked: kept small, every file is noted.
struct PstMessage {
    std::string message_id;  // normalized; empty when it has none
    std::string folder;      // PstFolders::folder_of
    std::filesystem::path file;
    std::string subject;               // noted for messages of folders read whole
    std::string from, recipients;      // noted with the subject
    std::optional<int64_t> delivered;  // UTC microseconds
    DeliverySource delivered_from = DeliverySource::none;
    std::optional<std::size_t> evidence;  // its place in RunEvidence::messages when scanned
};

// What the accessed items of one identifier (or one Sync folder) say: distinct values in the
// order first seen. `first` and `last` are lower bounds of the accesses: Microsoft drops repeated
// records within an hour when nothing in the context changed.
struct AccessSummary {
    std::size_t items = 0;
    std::optional<int64_t> first, last;  // UTC microseconds
    std::vector<std::string> recorded_ids, addresses, sessions, clients, folders, subjects,
        mailboxes, record_ids, users, logon_types;
    void add(const AccessLog& log, const AccessedItem& item);
    void add_record(const AccessLog& log, const AccessRecord& record);
};

// A delete record that names an identifier.
struct DeletedNote {
    std::optional<int64_t> time;  // UTC microseconds
    std::string operation;        // SoftDelete, HardDelete, MoveToDeletedItems
    std::string session;          // its context
};

struct ReconciledId {
    std::string id;           // normalized, as handed off
    std::string as_recorded;  // the first accessed item's spelling; the normalized id without one
    AccessSummary access;
    unsigned basis = kBasisNone;         // of the identifier itself (Bind)
    std::vector<std::size_t> copies;     // places in Reconciliation::messages, in run order
    std::optional<DeletedNote> deleted;  // the first delete record of the mailbox naming it
};

// A message whose identifier was not handed off, presumed read by Sync or a throttled window.
struct PresumedRead {
    std::size_t message = 0;  // place in Reconciliation::messages
    AccessSummary access;     // of the Sync items naming its folder and the windows' records
    unsigned basis = kBasisNone;
};

// A selected Bind item without an InternetMessageId: it cannot be matched with the PST.
struct UnmatchableItem {
    std::string record_id, item_id, folder, size;
    std::optional<int64_t> time;
};

// The items of one other mailbox: never matched with this PST.
struct OtherMailbox {
    std::string mailbox;
    std::vector<std::string> message_ids;  // as recorded, distinct
    std::size_t records = 0;
};

// A throttled window of the mailbox with what fell in it.
struct WindowPresumption {
    ThrottledWindow window;
    bool selected_record_within = false;  // a selected context had a record inside it
    std::size_t messages = 0;             // messages delivered before its end
};

// One action of the mailbox (or of the tenant), as the report lists it.
struct ActionEntry {
    std::optional<int64_t> time;  // UTC microseconds
    std::string operation, detail;
    std::string context, address, client, user, record_id;
    bool selected = false;                 // of a chosen context, passing the filters
    bool tenant = false;                   // an app consent or grant
    std::vector<std::string> message_ids;  // the messages it names, as recorded
};

// A forwarding a selected context put in force (an inbox rule, or the mailbox's forwarding), from
// the action that set it to the one that removed, disabled or replaced it, or to the end of the
// log.
struct ForwardingPeriod {
    std::string rule;  // empty: mailbox forwarding
    std::vector<std::string> destinations;
    std::optional<int64_t> start, end;  // UTC microseconds; no end: in force to the end of the log
    std::string started_by, ended_by;   // the operations; "end of the log" when it ran on
    std::string record_id, session;     // of the action that set it
    std::vector<RuleCondition> conditions;
    // Conditions that cannot be told from the headers (body words, attachments, ...): every
    // message of the period is presumed to meet them.
    std::vector<std::string> not_evaluated;
    std::size_t messages = 0;  // messages of the period that meet the conditions
};

// The forwarding's rule conditions evaluated on a message's headers: false when one evaluated
// condition fails. Conditions that headers cannot tell count as met.
bool forwarding_applies(const ForwardingPeriod& period, const PstMessage& message);

// A context of the mailbox, and whether the selection counts it.
struct ContextRow {
    AccessContext context;
    bool selected = false;
    std::vector<ContextSignIn> signins;  // the sign-ins joined to it, in time order
};

struct Reconciliation {
    bool has_access_log = false;
    std::size_t accessed_items = 0;  // the log's items; the identifiers without a log
    std::size_t identifiers = 0;
    std::vector<PstMessage> messages;
    std::vector<ReconciledId> found_once, found_several, not_found;
    // Messages whose Message-ID was not handed off (those are in the classes), presumed read.
    std::vector<PresumedRead> sync_presumed, throttled_presumed;
    // Messages the intruder sent, and messages presumed forwarded, not in the classes above.
    std::vector<PresumedRead> sent, forwarded_presumed;
    std::vector<ActionEntry> actions;  // the mailbox's and the tenant's, in time order
    std::vector<ForwardingPeriod> forwarding;
    // The bases every message has from Sync and throttled windows, by place in `messages`.
    std::vector<unsigned> message_basis;
    std::vector<UnmatchableItem> unmatchable;
    std::vector<OtherMailbox> other_mailboxes;
    std::vector<WindowPresumption> windows;
    std::vector<ContextRow> contexts;
    // Sign-ins from the log's addresses that joined none of the mailbox's contexts.
    std::vector<SignIn> unmatched_signins;
    std::size_t unselected_only = 0;     // identifiers only unselected contexts of the mailbox read
    std::size_t other_mailbox_only = 0;  // identifiers only other mailboxes' items name
    std::size_t store_ids = 0;           // identifiers that are store Ids of unmatchable items
    std::size_t after_last_sync = 0;     // messages of Sync folders delivered after the last Sync
    std::string mailbox;                 // the selection's mailbox; empty: every mailbox
    std::vector<std::string> selection, sessions, filters;  // the selection in words
    MailboxRoot root;
    AccessCoverage coverage;  // of the mailbox; empty without a log

    // The basis of one copy of an identifier: its own, and what its message has.
    unsigned copy_basis(const ReconciledId& id, std::size_t message) const;
};

// The Message-IDs (normalized) that the selected Send records of the log name: the run scans
// their copies like listed messages.
std::set<std::string> sent_message_ids(const AccessLog& log, const AccessSelection& selection);
// Whether a selected action of the log forwards mail: every message's headers then count.
bool has_forwarding(const AccessLog& log, const AccessSelection& selection);

// Puts every identifier of `ids` in its class from the messages the run walked. `log` may be
// null (no audit log came with the identifiers): the basis is then unknown ("listed").
Reconciliation reconcile(const std::set<std::string>& ids, const AccessLog* log,
                         const AccessSelection& selection, const MailboxRoot& root,
                         std::vector<PstMessage> messages);
