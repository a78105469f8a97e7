/*
 * Holds audit-log records whose texts are interned in a TextPool, and measures what their
 * MailItemsAccessed records cover. TextPool copies texts into growing blocks and gives each a
 * numeric id, with id 0 for the empty text. Its intern looks texts up in an open-addressing table
 * so that equal texts share an id, while add always gives a new one. AccessLogBuilder fills an
 * AccessLog record by record and item by item; finish then runs measure_records over every
 * mailbox. coverage_statement turns the resulting AccessCoverage into the report's sentences.
 */
#include "common/access_log.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/date_time.h"

namespace {

std::string utc(int64_t micros) {
    return format_datetime(micros) + " UTC";
}

// count_of(1, "record", "records") gives "1 record"; 0 and every other count take the plural.
std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "<lead>N (a, b, ... and M more)." with at most 20 named.
std::string listed(const std::string& lead, const std::vector<std::string>& names) {
    // With lead "X: " and 23 names the result is "X: 23 (n1, ..., n20 and 3 more)."; with no names
    // it is "X: 0 ()."
    std::string line = lead + std::to_string(names.size()) + " (";
    const size_t shown = std::min<size_t>(names.size(), 20);
    for (size_t i = 0; i < shown; ++i) {
        line += (i ? ", " : "") + names[i];
    }
    if (shown < names.size()) {
        line += " and " + std::to_string(names.size() - shown) + " more";
    }
    return line + ").";
}

std::string day_text(int64_t day) {
    // Keeps only the first ten characters of the formatted time; day is always a midnight time
    // here.
    return format_datetime(day).substr(0, 10);
}

// "Days in that span with no MailItemsAccessed record: 3 (2024-01-05, 2024-01-07 to 2024-01-08)."
std::string days_line(const std::vector<std::pair<int64_t, int64_t>>& runs) {
    // Each run adds its length in whole days plus one, so a run from 2024-01-07 to 2024-01-08
    // counts 2 and the example's two runs give 3.
    constexpr int64_t kDay = int64_t{86400} * kMicrosPerSecond;
    if (runs.empty()) {
        return "Days in that span with no MailItemsAccessed record: none.";
    }
    int64_t days = 0;
    std::vector<std::string> named;
    for (const auto& [first, last] : runs) {
        days += (last - first) / kDay + 1;
        named.push_back(first == last ? day_text(first)
                                      : day_text(first) + " to " + day_text(last));
    }
    // listed starts its text with the number of runs and a space; everything from that space on is
    // kept, and the run count is replaced by the day total.
    std::string line = listed("", named);
    // The count is of days, not of runs.
    line = std::to_string(days) + line.substr(line.find(' '));
    return "Days in that span with no MailItemsAccessed record: " + line;
}

}  // namespace

// Starts with 64 empty slots and one empty view, so id 0 is the empty text before anything is
// added; the table is indexed with its size minus one as a mask, so its size must stay a power of
// two, as 64 and each doubling are.
TextPool::TextPool() : slots_(64) {
    views_.emplace_back();
}

namespace {

constexpr std::size_t kFirstBlock = std::size_t{1} << 16;
constexpr std::size_t kLargestBlock = std::size_t{1} << 21;  // a huge page

}  // namespace

// Blocks come from allocate_large_array, so they go back through release_large_array and not
// through delete[].
void TextPool::FreeBlock::operator()(char* block) const {
    release_large_array(block);
}

char* TextPool::new_block(std::size_t size) {
    // blocks_ owns every block until the pool goes; the returned pointer stays valid because
    // moving the unique_ptr into the vector does not move the bytes.
    std::unique_ptr<char[], FreeBlock> block(static_cast<char*>(allocate_large_array(size)));
    return blocks_.emplace_back(std::move(block)).get();
}

// A moved-from pool is replaced by a fresh one, with its 64 slots and the empty text at id 0,
// before it is used again.
void TextPool::start_again_if_moved_from() {
    if (slots_.empty()) {  // a moved-from pool has neither its slots nor the empty text's id
        *this = TextPool();
    }
}

void TextPool::reserve(std::size_t texts, std::size_t interned) {
    start_again_if_moved_from();
    views_.reserve(texts);
    // Enough texts to fill the largest blocks: the smaller ones on the way there would each be
    // memory faulted in page by page for little.
    constexpr std::size_t kManyTexts = 1 << 16;
    // Expecting 65536 texts or more makes every new block start at the largest size; fewer texts
    // keep the doubling from the first block size.
    if (texts >= kManyTexts) {
        smallest_next_block_ = kLargestBlock;
    }
    // Likewise the table of interned texts: its first huge page's worth at once. A table that
    // large for a few texts would only spread them over memory.
    constexpr std::size_t kManySlots = kLargestBlock / sizeof(Slot);
    // The table only ever grows here, and only when at least 65536 interned texts are expected.
    if (interned >= kManyTexts && slots_.size() < kManySlots) {
        grow(kManySlots);
    }
}

uint64_t TextPool::pack(std::string_view stored) {
    // The address must fit below kLengthShift bits; the length, capped at kLongText, goes in the
    // bits above, so one 64-bit value holds both.
    const auto address = reinterpret_cast<uintptr_t>(stored.data());
    if (address >> kLengthShift != 0) {
        throw std::runtime_error("a text's address does not fit in 48 bits");
    }
    return uint64_t{address} |
           (uint64_t{std::min<uint64_t>(stored.size(), kLongText)} << kLengthShift);
}

std::string_view TextPool::store(std::string_view text) {
    // Texts over a quarter of the first block, that is over 16384 bytes, get a block of their own.
    if (text.size() > kFirstBlock / 4) {
        // A long text gets a block of its own, so the current one is not wasted; its length is
        // written before it.
        const std::size_t length = text.size();
        char* own = new_block(sizeof length + length);
        std::memcpy(own, &length, sizeof length);
        std::copy(text.begin(), text.end(), own + sizeof length);
        return {own + sizeof length, length};
    }
    // The next block is twice the last, at least smallest_next_block_, and clamped to 64 KiB to 2
    // MiB: after a 64 KiB block comes 128 KiB. The rest of the old block stays unused, and a new
    // block always fits the text, since texts here are at most 16384 bytes.
    if (block_size_ - block_used_ < text.size()) {
        block_size_ =
            std::clamp(std::max(block_size_ * 2, smallest_next_block_), kFirstBlock, kLargestBlock);
        current_ = new_block(block_size_);
        block_used_ = 0;
    }
    char* place = current_ + block_used_;
    std::copy(text.begin(), text.end(), place);
    block_used_ += text.size();
    return {place, text.size()};
}

namespace {

uint32_t text_hash(std::string_view text) {
    // Folds the high 32 bits of a 64-bit hash into the low ones, so both halves affect the slot,
    // which the mask picks from the low bits only.
    const std::size_t h = std::hash<std::string_view>()(text);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

// Every used slot is placed again by linear probing from its stored hash, so no text is hashed
// again and every id stays as it was.
void TextPool::grow(std::size_t slots) {
    LargeArray<Slot> larger(slots);
    const std::size_t mask = larger.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.id != 0) {
            std::size_t at = slot.hash & mask;
            while (larger[at].id != 0) {
                at = (at + 1) & mask;
            }
            larger[at] = slot;
        }
    }
    slots_ = std::move(larger);
}

std::size_t TextPool::slot_of(std::string_view text, uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    // Probing stops at the first empty slot or at one whose hash and text both match; it always
    // stops because insert keeps the table at most half full. slots_ must not be empty, which find
    // checks and the other callers ensure through start_again_if_moved_from.
    while (slots_[at].id != 0 &&
           !(slots_[at].hash == hash && unpack(views_[slots_[at].id]) == text)) {
        at = (at + 1) & mask;
    }
    return at;
}

TextId TextPool::insert(std::size_t slot, uint32_t hash, std::string_view stored) {
    // The new id is the index of its view. The table doubles once more than half its slots are in
    // use: the 33rd interned text in 64 slots grows it to 128.
    const auto id = static_cast<TextId>(views_.size());
    views_.push_back(pack(stored));
    slots_[slot] = {hash, id};
    if (++interned_ * 2 > slots_.size()) {
        grow(slots_.size() * 2);
    }
    return id;
}

TextId TextPool::intern(std::string_view text) {
    // The empty text is id 0 without touching the table, even in a moved-from pool.
    if (text.empty()) {
        return 0;
    }
    start_again_if_moved_from();
    const uint32_t hash = text_hash(text);
    const std::size_t at = slot_of(text, hash);
    // A text interned twice keeps its first id and is stored only once.
    if (slots_[at].id != 0) {
        return slots_[at].id;
    }
    return insert(at, hash, store(text));
}

// add never looks in or fills the table: equal texts each get their own id and copy, and find
// never returns an id that add gave.
TextId TextPool::add(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    start_again_if_moved_from();
    const auto id = static_cast<TextId>(views_.size());
    views_.push_back(pack(store(text)));
    return id;
}

std::vector<TextId> TextPool::adopt(TextPool&& other) {
    start_again_if_moved_from();
    // ids maps each of other's ids to its id in this pool, and id 0 stays 0. A text counts as
    // interned only if its id sits in other's table; other's empty slots mark index 0, which the
    // loop below skips.
    std::vector<TextId> ids(other.views_.size(), 0);
    std::vector<bool> interned(other.views_.size(), false);
    for (const Slot& slot : other.slots_) {
        interned[slot.id] = slot.id != 0;
    }
    views_.reserve(views_.size() + other.views_.size());
    // Texts that other got through add are appended as new ids, while interned ones are matched
    // against this pool's table, so a text interned in both pools takes the id it already has
    // here.
    for (TextId id = 1; id < other.views_.size(); ++id) {
        if (!interned[id]) {
            ids[id] = static_cast<TextId>(views_.size());
            views_.push_back(other.views_[id]);
            continue;
        }
        const std::string_view text = other.text(id);
        const uint32_t hash = text_hash(text);
        const std::size_t at = slot_of(text, hash);
        // insert is given other's stored bytes rather than a copy; the blocks holding them move
        // into this pool just below, so the packed views stay valid.
        ids[id] = slots_[at].id != 0 ? slots_[at].id : insert(at, hash, text);
    }
    // The texts stay where they are; this pool's current block stays the one it fills.
    for (auto& block : other.blocks_) {
        blocks_.push_back(std::move(block));
    }
    // Resetting other leaves it an empty pool that can be used again, not a moved-from one.
    other = TextPool();
    return ids;
}

std::optional<TextId> TextPool::find(std::string_view text) const {
    // The empty text is found as id 0 even in an empty pool, and a moved-from pool, which has no
    // slots, finds nothing else.
    if (text.empty()) {
        return TextId{0};
    }
    if (slots_.empty()) {
        return std::nullopt;
    }
    const Slot& slot = slots_[slot_of(text, text_hash(text))];
    return slot.id != 0 ? std::optional<TextId>(slot.id) : std::nullopt;
}

std::string_view AccessLog::context(const AccessRecord& record) const {
    // Uses the session when one was recorded, since id 0 stands for the empty text, and falls back
    // to aad_session otherwise.
    return record.session != 0 ? text(record.session) : text(record.aad_session);
}

std::string_view AccessLog::context(const MailboxAction& action) const {
    return action.session != 0 ? text(action.session) : text(action.aad_session);
}

std::string AccessLog::detail(const MailboxAction& action) const {
    // Only send and deletion actions are put into words here; every other kind shows its stored
    // detail text.
    if (action.kind != ActionKind::send && action.kind != ActionKind::deletion) {
        return std::string(text(action.detail));
    }
    std::string words;
    if (action.kind == ActionKind::send) {
        // Subject Q3 and Message-ID m1 give "sent 'Q3' (Message-ID m1)"; a send with no items is
        // worded from a default-made ActionItem instead of reading items[0].
        const ActionItem sent = action.items.empty() ? ActionItem() : action.items[0];
        const std::string_view subject = text(sent.subject);
        const std::string_view message_id = text(sent.message_id);
        words.reserve(32 + subject.size() + message_id.size());
        words.append("sent ");
        if (subject.empty()) {
            words.append("a message");
        } else {
            words.append("'").append(subject).append("'");
        }
        if (!message_id.empty()) {
            words.append(" (Message-ID ").append(message_id).append(")");
        }
        return words;
    }
    const std::string_view operation = text(action.operation);
    const std::string count = std::to_string(action.item_count);
    const std::string_view noun = action.item_count == 1 ? " item" : " items";
    // MoveToDeletedItems with item_count 3 and items titled A and B gives "moved 3 items to
    // Deleted Items: 'A', 'B'"; items without a subject are left out, and the count comes from
    // item_count, not from the items listed.
    if (operation == "MoveToDeletedItems") {
        words.append("moved ").append(count).append(noun).append(" to Deleted Items");
    } else if (operation == "HardDelete") {
        words.append("purged ").append(count).append(noun).append(" (HardDelete)");
    } else {
        words.append("deleted ").append(count).append(noun).append(" (").append(operation);
        words.append(")");
    }
    std::string_view separator = ": ";
    for (const ActionItem& item : action.items) {
        if (const std::string_view subject = text(item.subject); !subject.empty()) {
            words.append(separator).append("'").append(subject).append("'");
            separator = ", ";
        }
    }
    return words;
}

std::string AccessLog::client(const AccessRecord& record) const {
    std::string result;
    append_client(result, record);
    return result;
}

void AccessLog::append_client(std::string& out, const AccessRecord& record) const {
    const size_t start = out.size();
    out += text(record.client_info);
    for (const TextId part : {record.app_id, record.client_app_id}) {
        if (part == 0) {
            continue;
        }
        // The separator is added only after text this call has written, so a record with only an
        // app_id gives that text alone, and text already in out never gets a separator from this
        // call.
        if (out.size() > start) {
            out += "; ";
        }
        out += text(part);
    }
}

uint32_t AccessLogBuilder::add_record(const AccessRecordFields& f) {
    TextPool& pool = log_.texts;
    // The returned index is the record's position in records, which add_item takes to attach
    // items; each text field is interned, so repeated mailboxes, users and IPs share one stored
    // copy.
    AccessRecord& record = log_.records.emplace_back();
    record.time = f.time;
    record.record_id = pool.intern(f.record_id);
    record.mailbox = pool.intern(f.mailbox);
    record.user = pool.intern(f.user);
    record.client_ip = pool.intern(f.client_ip);
    record.session = pool.intern(f.session);
    record.aad_session = pool.intern(f.aad_session);
    record.client_info = pool.intern(f.client_info);
    record.app_id = pool.intern(f.app_id);
    record.client_app_id = pool.intern(f.client_app_id);
    record.app_access_context = pool.intern(f.app_access_context);
    record.logon_type = pool.intern(f.logon_type);
    record.external_access = pool.intern(f.external_access);
    record.access_type = pool.intern(f.access_type);
    record.row = f.row;
    record.operation_count = f.operation_count;
    // sync holds only for an access_type of exactly "Sync"; every other value, including an empty
    // one, is counted as Bind later.
    record.sync = f.access_type == "Sync";
    record.throttled = f.throttled;
    // An unparsed record is always unreadable as well, which measure_records relies on when it
    // lists unparsed records inside the unreadable branch.
    record.unreadable = f.unreadable || f.unparsed;
    record.unparsed = f.unparsed;
    return static_cast<uint32_t>(log_.records.size() - 1);
}

void AccessLogBuilder::add_item(uint32_t record, const AccessItemFields& f) {
    TextPool& pool = log_.texts;
    AccessedItem& item = log_.items.emplace_back();
    item.record = record;
    item.folder_path = pool.intern(f.folder_path);
    // Message ids, item ids and sizes go in through add: each is stored again and can never be
    // reached through find.
    item.message_id = pool.add(f.message_id);
    item.item_id = pool.add(f.item_id);
    item.size = pool.add(f.size);
    item.subject = pool.intern(f.subject);
    // items_named is later compared with the record's OperationCount to count unnamed accesses;
    // record must be an index that add_record returned.
    ++log_.records[record].items_named;
}

// finish works only on an rvalue builder, and it moves the log out of it.
AccessLog AccessLogBuilder::finish() && {
    count_records(log_);
    return std::move(log_);
}

void count_records(AccessLog& log) {
    // nullopt measures every mailbox, and the result goes into the log's own coverage.
    measure_records(log, std::nullopt, log.coverage);
}

namespace {

constexpr int64_t kMicrosPerDay = int64_t{86400} * kMicrosPerSecond;

int64_t day_of(int64_t micros) {
    // Rounds down for times before 1970 as well: one microsecond before 1970 falls on day −1, not
    // day 0.
    return micros >= 0 ? micros / kMicrosPerDay : (micros - kMicrosPerDay + 1) / kMicrosPerDay;
}

// The runs of days in [first, last] on which no time of `times` falls.
std::vector<std::pair<int64_t, int64_t>> silent_days(const LargeArray<int64_t>& times,
                                                     int64_t first, int64_t last) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    const int64_t first_day = day_of(first);
    // Both ends count, so a first and last on the same day give 1 day.
    const int64_t days = day_of(last) - first_day + 1;
    // A span of centuries is a wrong clock, not a log to list the days of.
    if (days > 36600) {
        return runs;
    }
    std::vector<bool> named(static_cast<size_t>(days));
    // Every time must lie in [first, last] or the index would fall outside named; measure_records
    // takes first and last from the same times.
    for (const int64_t time : times) {
        named[static_cast<size_t>(day_of(time) - first_day)] = true;
    }
    for (int64_t d = 0; d < days; ++d) {
        if (named[static_cast<size_t>(d)]) {
            continue;
        }
        // Each silent day is given as its midnight, and a day right after the last run's end
        // extends that run, so silent days 5, 7 and 8 become the runs (5, 5) and (7, 8).
        const int64_t day = (first_day + d) * kMicrosPerDay;
        if (!runs.empty() && runs.back().second + kMicrosPerDay == day) {
            runs.back().second = day;
        } else {
            runs.emplace_back(day, day);
        }
    }
    return runs;
}

struct TimedRecord {
    int64_t time;
    bool throttled;
};

// Stretches of more than kThrottleLimit records within 24 hours with no throttled record among
// them; `records` in time order. After one is found the search goes on behind it.
void find_unflagged_bursts(std::string_view mailbox, const LargeArray<TimedRecord>& records,
                           std::vector<UnflaggedBurst>& bursts) {
    // [begin, end) holds the records less than kThrottledWindowMicros after records[begin]; end
    // only moves forward, so the scan is linear.
    size_t end = 0;
    size_t throttled_inside = 0;  // throttled records in [begin, end)
    for (size_t begin = 0; begin < records.size();) {
        while (end < records.size() &&
               records[end].time - records[begin].time < kThrottledWindowMicros) {
            throttled_inside += records[end].throttled ? 1 : 0;
            ++end;
        }
        // A window with more than kThrottleLimit records and no throttled one is a burst, and the
        // search resumes at its end, so bursts never overlap; otherwise begin moves one step on,
        // and the throttled count drops if the record that left was throttled.
        if (end - begin > kThrottleLimit && throttled_inside == 0) {
            bursts.push_back(
                {std::string(mailbox), records[begin].time, records[end - 1].time, end - begin});
            begin = end;
            throttled_inside = 0;
            continue;
        }
        throttled_inside -= records[begin].throttled ? 1 : 0;
        ++begin;
        // Keeps [begin, end) a valid range after begin moves.
        end = std::max(end, begin);
    }
}

}  // namespace

void measure_records(const AccessLog& log, std::optional<TextId> mailbox,
                     AccessCoverage& coverage) {
    // Every field this fills is reset first, so a coverage can be measured again; records, first,
    // last and export_gaps are left untouched.
    coverage.mail_items_accessed_records = 0;
    coverage.bind_records = 0;
    coverage.sync_records = 0;
    coverage.throttled_windows.clear();
    coverage.unreadable_records.clear();
    coverage.unparsed_records.clear();
    coverage.accessed_first.reset();
    coverage.accessed_last.reset();
    coverage.silent_days.clear();
    coverage.unflagged_bursts.clear();
    coverage.undernamed_records = 0;
    coverage.unnamed_accesses = 0;
    coverage.first_sync.reset();
    coverage.first_sync_record.clear();

    // Room for every record up front: most logs are of one mailbox.
    LargeArray<int64_t> times;
    times.reserve(log.records.size());
    std::unordered_map<TextId, LargeArray<TimedRecord>> by_mailbox;
    for (const AccessRecord& record : log.records) {
        // With a mailbox given, other mailboxes' records are skipped, except unparsed ones, which
        // are listed as unreadable for any mailbox measured but are not counted.
        const bool counted = !mailbox || record.mailbox == *mailbox;
        if (!counted && !record.unparsed) {
            continue;
        }
        if (record.unreadable) {
            // A record without an id is named by its row counted from 1, so row 0 becomes "row 1".
            std::string name = record.record_id != 0
                                   ? std::string(log.text(record.record_id))
                                   : "row " + std::to_string(uint64_t{record.row} + 1);
            if (record.unparsed) {
                coverage.unparsed_records.push_back(name);
            }
            coverage.unreadable_records.push_back(std::move(name));
        }
        if (!counted) {
            continue;
        }
        ++coverage.mail_items_accessed_records;
        // Unparsed records count toward the MailItemsAccessed total but as neither Bind nor Sync,
        // so Bind plus Sync can be less than the total.
        if (!record.unparsed) {
            ++(record.sync ? coverage.sync_records : coverage.bind_records);
        }
        // OperationCount 5 with 2 items named adds one record and 3 unnamed accesses.
        if (record.operation_count && *record.operation_count > record.items_named) {
            ++coverage.undernamed_records;
            coverage.unnamed_accesses += *record.operation_count - record.items_named;
        }
        // Records with no time are counted above but take no part in the span, silent days,
        // throttled windows or bursts.
        if (!record.time) {
            continue;
        }
        const int64_t time = *record.time;
        times.push_back(time);
        coverage.accessed_first = std::min(coverage.accessed_first.value_or(time), time);
        coverage.accessed_last = std::max(coverage.accessed_last.value_or(time), time);
        // The first Sync is the earliest by time, not by log order; on equal times the record seen
        // first is kept.
        if (record.sync && (!coverage.first_sync || time < *coverage.first_sync)) {
            coverage.first_sync = time;
            coverage.first_sync_record = std::string(log.text(record.record_id));
        }
        if (record.throttled) {
            // Each throttled record opens a window of kThrottledWindowMicros starting at its own
            // time.
            coverage.throttled_windows.push_back(
                {std::string(log.text(record.mailbox)), time, time + kThrottledWindowMicros,
                 std::string(log.text(record.record_id)), std::string(log.context(record))});
        }
        // Unparsed records are left out of the per-mailbox burst search.
        if (!record.unparsed) {
            auto [place, first] = by_mailbox.try_emplace(record.mailbox);
            // Only the first mailbox seen gets room for every record; later mailboxes grow as
            // needed.
            if (first && by_mailbox.size() == 1) {
                place->second.reserve(log.records.size());
            }
            place->second.push_back({time, record.throttled});
        }
    }
    // stable_sort keeps log order among windows with the same start.
    std::stable_sort(
        coverage.throttled_windows.begin(), coverage.throttled_windows.end(),
        [](const ThrottledWindow& a, const ThrottledWindow& b) { return a.start < b.start; });
    if (coverage.accessed_first) {
        coverage.silent_days =
            silent_days(times, *coverage.accessed_first, *coverage.accessed_last);
    }
    for (auto& [id, records] : by_mailbox) {
        // A mailbox with at most kThrottleLimit timed records cannot hold a burst, so it is
        // neither sorted nor searched.
        if (records.size() <= kThrottleLimit) {
            continue;
        }
        std::stable_sort(
            records.begin(), records.end(),
            [](const TimedRecord& a, const TimedRecord& b) { return a.time < b.time; });
        find_unflagged_bursts(log.text(id), records, coverage.unflagged_bursts);
    }
    // Bursts from all mailboxes are ordered by start, then by mailbox name.
    std::sort(coverage.unflagged_bursts.begin(), coverage.unflagged_bursts.end(),
              [](const UnflaggedBurst& a, const UnflaggedBurst& b) {
                  return a.start != b.start ? a.start < b.start : a.mailbox < b.mailbox;
              });
}

bool inside_throttled_window(const AccessCoverage& coverage, std::string_view mailbox,
                             int64_t time) {
    for (const ThrottledWindow& window : coverage.throttled_windows) {
        // An empty mailbox on either side matches any mailbox, so a window with no mailbox applies
        // to every one; the end is exclusive.
        if ((mailbox.empty() || window.mailbox.empty() || window.mailbox == mailbox) &&
            time >= window.start && time < window.end) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> coverage_statement(const AccessCoverage& coverage) {
    std::vector<std::string> lines;
    // records, first and last are not set by measure_records and keep whatever the loader put
    // there.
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
    if (coverage.accessed_first && coverage.accessed_last) {
        lines.push_back("MailItemsAccessed records span " + utc(*coverage.accessed_first) + " to " +
                        utc(*coverage.accessed_last) + ".");
        lines.push_back(days_line(coverage.silent_days));
    }
    if (coverage.sync_records > 0) {
        lines.push_back(
            "Sync records name whole folders: every message in such a folder is presumed read.");
    }
    if (coverage.first_sync) {
        lines.push_back("First Sync record: " + utc(*coverage.first_sync) +
                        (coverage.first_sync_record.empty()
                             ? std::string()
                             : " (" + coverage.first_sync_record + ")") +
                        ".");
    }
    // Takes the start of the MailItemsAccessed span when there is one, and otherwise the start of
    // all records.
    const std::optional<int64_t> start =
        coverage.accessed_first ? coverage.accessed_first : coverage.first;
    // The warning also requires at least one MailItemsAccessed record.
    if (coverage.mail_items_accessed_records > 0 && start && *start < kSyncRecordsSince) {
        lines.push_back(
            "The records start before 2023-08-01: unified audit exports from before about August "
            "2023 hold no Sync records, so whole-folder reads before then may be missing.");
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
    if (!coverage.unflagged_bursts.empty()) {
        lines.push_back(
            "More than 1,000 MailItemsAccessed records in 24 hours with no throttle flag: " +
            std::to_string(coverage.unflagged_bursts.size()) +
            ". Microsoft throttles the logging above 1,000 in 24 hours, so the log may be "
            "incomplete there or the flag lost:");
        for (const UnflaggedBurst& burst : coverage.unflagged_bursts) {
            lines.push_back("  " +
                            (burst.mailbox.empty() ? std::string("(no mailbox)") : burst.mailbox) +
                            ": " + count_of(burst.records, "record", "records") + " from " +
                            utc(burst.start) + " to " + utc(burst.end));
        }
    }
    if (coverage.undernamed_records > 0) {
        lines.push_back(
            "OperationCount above the items named: " +
            count_of(coverage.undernamed_records, "record", "records") + "; the log counted " +
            count_of(coverage.unnamed_accesses, "access", "accesses") + " it did not name.");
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
        lines.push_back(
            listed("Records whose identifiers could not be read: ", coverage.unreadable_records));
    }
    // Unparsed records are listed a second time here, as a subset of the unreadable ones above.
    if (!coverage.unparsed_records.empty()) {
        lines.push_back(
            listed("Of them, unreadable as a whole and so in no mailbox (they may be any "
                   "mailbox's): ",
                   coverage.unparsed_records));
    }
    return lines;
}
