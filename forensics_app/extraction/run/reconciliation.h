#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/access_log.h"

// Reconciling a run with the audit log's accessed items: every handed-off identifier ends in
// exactly one class (found once, found several times, not found), and every message in a folder
// that a Sync record names is presumed read.

// Why a message counts as read; several may apply. None: the identifier was listed, but the
// audit log (if any) holds no accessed item for it.
enum AccessBasis : unsigned {
    kBasisNone = 0,
    kBasisBind = 1,       // a Bind record names its Message-ID
    kBasisSync = 2,       // it lies in a folder a Sync record names
    kBasisThrottled = 4,  // an access time of its items falls inside a throttled window
};

// "read by Bind", "presumed by Sync", "inside a throttled window", joined by "; "; "listed" for
// none.
std::string basis_text(unsigned basis);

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

// Whether a Sync record's folder path names a PST folder. Both are split into components and
// compared without regard to letter case. The audit path's leading "Top of Information Store"
// (the mailbox's root as Exchange names it) is left out; what remains must be the last
// components of the PST folder: "\Inbox" names "Personal folders/x/Inbox" and ".../inbox", but
// not ".../Old Inbox" nor ".../Inbox/Sub". A path with no component left names no folder.
bool sync_path_names_folder(std::string_view audit_path, std::string_view pst_folder);

// The Sync items of an access log, ready to be matched against PST folders.
class SyncFolders {
  public:
    SyncFolders() = default;
    explicit SyncFolders(const AccessLog* log);
    bool empty() const { return items_.empty(); }
    // The places (in the log's items) of the Sync items that name `pst_folder`.
    std::vector<std::size_t> items_naming(std::string_view pst_folder) const;

  private:
    struct Item {
        std::vector<std::string> tail;  // lower-cased components
        std::size_t index = 0;
    };
    std::vector<Item> items_;
};

// One file of readpst's output that the reconciliation needs: its Message-ID is listed, or it
// lies in a Sync folder.
struct PstMessage {
    std::string message_id;  // normalized; empty when it has none
    std::string folder;      // PstFolders::folder_of
    std::filesystem::path file;
    std::string subject;  // noted for Sync folder messages
    bool in_sync_folder = false;
    std::optional<std::size_t> evidence;  // its place in RunEvidence::messages when scanned
};

// What the accessed items of one identifier (or one Sync folder) say: distinct values in the
// order first seen.
struct AccessSummary {
    std::size_t items = 0;
    std::optional<int64_t> first, last;  // UTC microseconds
    std::vector<std::string> recorded_ids, addresses, sessions, clients, folders, subjects,
        mailboxes, record_ids;
    void add(const AccessLog& log, const AccessedItem& item);
};

struct ReconciledId {
    std::string id;           // normalized, as handed off
    std::string as_recorded;  // the first accessed item's spelling; the normalized id without one
    AccessSummary access;
    unsigned basis = kBasisNone;      // of the identifier itself (Bind, throttled)
    std::vector<std::size_t> copies;  // places in Reconciliation::messages, in run order
};

struct PresumedRead {
    std::size_t message = 0;  // place in Reconciliation::messages
    AccessSummary access;     // of the Sync items naming its folder
    unsigned basis = kBasisSync;
};

struct Reconciliation {
    bool has_access_log = false;
    std::size_t accessed_items = 0;  // the log's items; the identifiers without a log
    std::size_t identifiers = 0;
    std::vector<PstMessage> messages;
    std::vector<ReconciledId> found_once, found_several, not_found;
    // Messages of Sync folders whose Message-ID was not handed off (those are in the classes).
    std::vector<PresumedRead> sync_presumed;
    AccessCoverage coverage;  // empty without a log

    // The basis of one copy of an identifier: its own, and Sync when the copy's folder is one.
    unsigned copy_basis(const ReconciledId& id, std::size_t message) const;
};

// Puts every identifier of `ids` in its class from the messages the run saw. `log` may be null
// (no audit log came with the identifiers): the basis is then unknown ("listed").
Reconciliation reconcile(const std::set<std::string>& ids, const AccessLog* log,
                         std::vector<PstMessage> messages);
