#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/large_array.h"
#include "common/mailbox_action.h"
#include "common/sign_in.h"

// What the audit log says was read, as the audit workbench hands it to the mailbox workbench
// beside the identifier list: the MailItemsAccessed records, one entry per accessed item, and what
// the log can and cannot tell. Plain data; the audit side builds it from its table, the mailbox
// side reconciles a run with it.
//
// A large export names hundreds of thousands of items whose sessions, addresses, clients, users
// and folders repeat: every such text is stored once in the log's TextPool and named by a TextId.
// The items' own identifiers (InternetMessageId, store Id) rarely repeat and are stored as they
// come: compare those by text, not by id.

// A text of a TextPool; 0 is the empty text.
// Texts stored once each, in blocks that never move, so that the views stay valid when the pool
// (or the log holding it) is moved.
class TextPool {
  public:
    TextPool();
    TextPool(TextPool&&) noexcept = default;
    TextPool& operator=(TextPool&&) noexcept = default;
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;

    TextId intern(std::string_view text);
    // Stores a text that is likely new (an item's own identifier) without looking for it: the
    // same text may then have two ids, and find() does not know this one.
    TextId add(std::string_view text);
    std::string_view text(TextId id) const { return unpack(views_[id]); }
    // The id of a text already in the pool.
    std::optional<TextId> find(std::string_view text) const;
    std::size_t size() const { return views_.size(); }
    // Room for `texts` texts in all, of which `interned` interned; a pool that will hold many
    // texts takes its further text blocks at the largest size, and one that will intern many
    // makes its table large at once.
    void reserve(std::size_t texts, std::size_t interned);
    // Takes another pool's texts without copying them: its blocks become this pool's. Returns,
    // for each of its ids, the id the text has here; a text it interned is interned here (the id
    // of an equal text already here when there is one), a text it added is added.
    std::vector<TextId> adopt(TextPool&& other);

  private:
    // A pool that was moved from is made a new one before it is used again.
    void start_again_if_moved_from();
    std::string_view store(std::string_view text);
    // The slot where `text` is, or the empty slot where it belongs.
    std::size_t slot_of(std::string_view text, uint32_t hash) const;
    TextId insert(std::size_t slot, uint32_t hash, std::string_view stored);

    // Blocks grow from 64 KiB to 2 MiB; the large ones are aligned so that the system can back
    // them with huge pages (a large log stores hundreds of megabytes of text).
    struct FreeBlock {
        void operator()(char* block) const;
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> blocks_;
    char* new_block(std::size_t size);
    char* current_ = nullptr;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    std::size_t smallest_next_block_ = 0;
    // Open addressing over the texts' ids: a large log names millions of distinct texts, which a
    // node per text would scatter over memory.
    struct Slot {
        uint32_t hash = 0;
        TextId id = 0;  // 0: empty (the empty text is never stored in the table)
    };
    void grow(std::size_t slots);  // to `slots` slots, a power of two

    // A text's place and length in one word, half the room of a view (a large log names
    // millions of texts): the address in the low 48 bits, the length above it. A text of
    // kLongText bytes or more has its length in the 8 bytes before it (such texts get a block of
    // their own).
    static constexpr unsigned kLengthShift = 48;
    static constexpr uint64_t kLongText = 0xFFFF;
    static uint64_t pack(std::string_view stored);
    static std::string_view unpack(uint64_t word) {
        const char* at = reinterpret_cast<const char*>(word & ((uint64_t{1} << kLengthShift) - 1));
        std::size_t length = word >> kLengthShift;
        if (length == kLongText) {
            std::memcpy(&length, at - sizeof length, sizeof length);
        }
        return {at, length};
    }

    LargeArray<uint64_t> views_;
    LargeArray<Slot> slots_;    // a power of two long, at most half full
    std::size_t interned_ = 0;  // texts in slots_ (added ones are not)
};

// One MailItemsAccessed record.
struct AccessRecord {
    std::optional<int64_t> time;  // CreationTime, UTC microseconds
    TextId record_id = 0;         // the record's Id
    // Whose mail it is: MailboxOwnerUPN, else MailboxUPN, else MailboxGuid.
    TextId mailbox = 0;
    TextId user = 0;         // UserId: who read it
    TextId client_ip = 0;    // the client address as the grid shows it
    TextId session = 0;      // SessionId
    TextId aad_session = 0;  // AppAccessContext.AADSessionId
    TextId client_info = 0;  // ClientInfoString
    TextId app_id = 0;
    TextId client_app_id = 0;
    TextId app_access_context = 0;  // the member as JSON text
    TextId logon_type = 0;
    TextId external_access = 0;
    TextId access_type = 0;                   // MailAccessType as recorded: Bind or Sync
    uint32_t row = 0;                         // the table row it was read from
    std::optional<uint64_t> operation_count;  // OperationCount, when recorded
    uint32_t items_named = 0;                 // the folder items (Bind) or folders (Sync) it named
    bool sync = false;                        // MailAccessType is Sync
    bool throttled = false;                   // IsThrottled is "True"
    bool unreadable = false;                  // its AuditData or Folders could not be read whole
    bool unparsed = false;  // its AuditData could not be read at all: no access type either
};

// One accessed item: a folder item of a Bind record, or the whole folder of a Sync record.
struct AccessedItem {
    uint32_t record = 0;     // its record in AccessLog::records
    TextId folder_path = 0;  // the folder's Path, as recorded (for example \Inbox)
    TextId message_id = 0;   // the item's InternetMessageId as recorded; empty for Sync (added)
    TextId item_id = 0;      // the item's store Id as recorded (added)
    TextId size = 0;         // SizeInBytes as recorded (added)
    TextId subject = 0;      // the item's subject, when the record has one
};

// The 24 hours after a record marked IsThrottled, in which the mailbox logged no Bind access:
// every item of that mailbox must be presumed read in it.
struct ThrottledWindow {
    std::string mailbox;
    int64_t start = 0;  // UTC microseconds
    int64_t end = 0;
    std::string record_id;     // the throttled record
    std::string session = {};  // its context (SessionId, else AADSessionId)
};

// More than kThrottleLimit MailItemsAccessed records of one mailbox within 24 hours, none of them
// marked IsThrottled: Microsoft throttles a mailbox's logging above that, so the log may be
// incomplete there or the flag lost.
struct UnflaggedBurst {
    std::string mailbox;
    int64_t start = 0;  // the first record's time, UTC microseconds
    int64_t end = 0;    // the last record's time within 24 hours of it
    size_t records = 0;
};

// What the loaded records can tell, stated above every list of accessed items.
struct AccessCoverage {
    size_t records = 0;                  // rows the items were built from
    std::optional<int64_t> first, last;  // the span of their times (UTC microseconds)
    size_t mail_items_accessed_records = 0;
    size_t bind_records = 0;
    size_t sync_records = 0;
    std::vector<ThrottledWindow> throttled_windows;  // in time order
    std::vector<std::string> export_gaps;            // as the load found them, one per line
    // Record IDs (or "row N" without one) of MailItemsAccessed records whose items could not be
    // read; their identifiers may still come from the text fallback of the hand-off.
    std::vector<std::string> unreadable_records;
    // Those of them whose AuditData could not be read at all: they name no mailbox, so they may be
    // any mailbox's.
    std::vector<std::string> unparsed_records;
    // The span of the MailItemsAccessed records' times (UTC microseconds), and the UTC days
    // inside it with none, as runs of days: the first and last day's midnight.
    std::optional<int64_t> accessed_first, accessed_last;
    std::vector<std::pair<int64_t, int64_t>> silent_days;
    std::vector<UnflaggedBurst> unflagged_bursts;  // in time order
    // Records whose OperationCount is greater than the items they name, and by how much in all.
    size_t undernamed_records = 0;
    uint64_t unnamed_accesses = 0;
    // The earliest Sync record.
    std::optional<int64_t> first_sync;
    std::string first_sync_record;
};

struct AccessLog {
    TextPool texts;
    LargeArray<AccessRecord> records;  // in table order
    LargeArray<AccessedItem> items;    // in table order, each record's items in document order
    AccessCoverage coverage;
    // The other footprints of the same view (rules, forwarding, sending, deleting, searching,
    // granting), in table order.
    LargeArray<MailboxAction> actions;
    // The Entra ID sign-ins loaded beside the exports (empty when none were), in file order; the
    // audit side adds them after the build, the joins are in common/sign_ins.h.
    std::vector<SignIn> signins;
    // With sign-ins: the client address of every row of the view, each once (not only of its
    // MailItemsAccessed records and actions), which the sign-ins that joined no context are
    // listed from.
    std::vector<TextId> view_addresses;

    std::string_view text(TextId id) const { return texts.text(id); }
    const AccessRecord& record(const AccessedItem& item) const { return records[item.record]; }
    bool is_sync(const AccessedItem& item) const { return records[item.record].sync; }
    // The record's context: its SessionId, else its AppAccessContext.AADSessionId; empty with
    // neither.
    std::string_view context(const AccessRecord& record) const;
    // The client as one text: ClientInfoString, then the app identifiers that are set, joined by
    // "; ".
    std::string client(const AccessRecord& record) const;
    void append_client(std::string& out, const AccessRecord& record) const;
    // An action's context, by the same rule as a record's.
    std::string_view context(const MailboxAction& action) const;
    // What an action did, in words: "sent 'Invoice 42' (Message-ID <a@b>)", "moved 3 items to
    // Deleted Items: 'x', 'y'", "rule 'x' forwards mail ... to a@evil.example". A send's and a
    // deletion's words are made from its items, the others' were stored when it was read.
    std::string detail(const MailboxAction& action) const;
    // The identifier an item is matched by: its InternetMessageId; empty without one.
    std::string_view message_id(const AccessedItem& item) const { return text(item.message_id); }
};

// The fields of a record or an item as texts, for building a log piece by piece (the audit
// side's build, and tests).
struct AccessRecordFields {
    std::optional<int64_t> time = {};
    std::string record_id = {}, mailbox = {}, user = {}, client_ip = {}, session = {},
                aad_session = {}, client_info = {}, app_id = {}, client_app_id = {},
                app_access_context = {}, logon_type = {}, external_access = {}, access_type = {};
    uint32_t row = 0;
    std::optional<uint64_t> operation_count = {};
    bool throttled = false;
    bool unreadable = false;
    bool unparsed = false;
};
struct AccessItemFields {
    std::string folder_path = {}, message_id = {}, item_id = {}, size = {}, subject = {};
};

// Builds a log: records, then their items; `finish` counts the records and makes the throttled
// windows.
class AccessLogBuilder {
  public:
    // A Sync record when `access_type` is "Sync".
    uint32_t add_record(const AccessRecordFields& fields);
    void add_item(uint32_t record, const AccessItemFields& fields);
    AccessLog& log() { return log_; }
    AccessLog finish() &&;

  private:
    AccessLog log_;
};

// Fills the coverage's counts, throttled windows and unreadable records from the log's records.
void count_records(AccessLog& log);

// Fills what `coverage` says of MailItemsAccessed records (every field but `records`, `first`,
// `last` and `export_gaps`) from the records of `mailbox`, or of every mailbox without one.
// Unparsed records name no mailbox: they are counted for every mailbox as unreadable and
// unparsed, and for none otherwise.
void measure_records(const AccessLog& log, std::optional<TextId> mailbox, AccessCoverage& coverage);

// Microsoft throttles the MailItemsAccessed logging of a mailbox above this many records in 24
// hours.
inline constexpr size_t kThrottleLimit = 1000;
// Unified audit exports hold Sync records from about this day on (2023-08-01T00:00:00 UTC).
inline constexpr int64_t kSyncRecordsSince = int64_t{1690848000} * 1000000;

// What the audit workbench hands the mailbox workbench, as one value: the message identifiers
// that the view's MailItemsAccessed records name, and what the log says of them. Every hand-off
// replaces it whole, so the two always describe the same view.
struct MessageIdHandoff {
    std::vector<std::string> compromised_emails = {};  // the identifiers, in the order found
    // The accessed items of the same view; null when they could not be built.
    std::shared_ptr<const AccessLog> access_log = {};
    // The contexts the analyst chose as the intruder's in the accessed-items window (sessions,
    // see access_scope.h), and the audit filters of the view in words; empty: none chosen.
    std::vector<std::string> sessions = {};
    std::vector<std::string> filters = {};
};

// The 24 hours a throttled window lasts.
inline constexpr int64_t kThrottledWindowMicros = int64_t{24} * 3600 * 1000000;

// Whether `time` falls inside one of `mailbox`'s throttled windows (start inclusive, end
// exclusive); an empty mailbox matches a window of any mailbox.
bool inside_throttled_window(const AccessCoverage& coverage, std::string_view mailbox,
                             int64_t time);

// The coverage statement, one line per point, times as YYYY-MM-DDTHH:MM:SS UTC. With no
// MailItemsAccessed record it says that the log cannot tell what was read, and why that usually
// is.
std::vector<std::string> coverage_statement(const AccessCoverage& coverage);
