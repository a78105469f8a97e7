/*
 * Turns one run's reconciliation of audit-log identifiers against the mailbox into the exposure
 * table. The table holds one row per found copy or presumed-read message, one row per identifier
 * the mailbox lacks, and the scope, coverage and headline counts. exposure_table drives it: a
 * RowBuilder first indexes the committed files' digests and the unsearched attachments, then fills
 * each row from the message, its access summary and, when the message has evidence, its scan
 * record and saved copy. Rows are appended class by class, so the loops' order is the table's
 * order. Network names are added last, and only when an IP context source is given, with each
 * distinct address looked up once.
 */
#include "extraction/run/exposure_rows.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "common/date_time.h"
#include "network/ip_context.h"

namespace fs = std::filesystem;

namespace {

// Copies the path's UTF-8 bytes into a std::string, so non-ASCII names keep the same bytes
// whatever the platform's native path encoding.
std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// `path` relative to the output folder with "/" between folders; as it stands outside it.
std::string output_relative(const fs::path& path, const std::string& output_dir) {
    // Both paths are normalized lexically, with no filesystem access: with output "out", the path
    // "out/./a/../b.eml" becomes "b.eml".
    const fs::path base = fs::path(output_dir).lexically_normal();
    const fs::path relative = path.lexically_normal().lexically_relative(base);
    // The result is empty when the two paths cannot be related lexically, for example one absolute
    // and one relative. A leading ".." means the path lies outside the output folder. Either way
    // the path is returned as given: with output "out", "other/x.eml" gives "../other/x.eml", so
    // "other/x.eml" is kept.
    if (relative.empty() || *relative.begin() == "..") {
        return to_utf8(path);
    }
    // generic_string puts "/" between folders on every platform.
    return to_utf8(relative.generic_string());
}

// Merges counts by keyword with a linear search, keeping each keyword where it first appeared:
// total {a:2} plus {b:1, a:3} gives {a:5, b:1}.
void add_keywords(KeywordCounts& total, const KeywordCounts& counts) {
    for (const KeywordCount& count : counts) {
        auto it = std::find_if(total.begin(), total.end(), [&](const KeywordCount& existing) {
            return existing.keyword == count.keyword;
        });
        if (it == total.end()) {
            total.push_back(count);
        } else {
            it->count += count.count;
        }
    }
}

// Builds the rows of one run; the digests come from the run's commit journal.
class RowBuilder {
  public:
    // Built once per table; every call to row then reads these two indexes without changing them.
    explicit RowBuilder(const ExposureFacts& facts) : facts_(facts) {
        if (facts.written != nullptr) {
            for (const file_io::WrittenFile& file : *facts.written) {
                // Keys are normalized, so the lookup with evidence.copy.lexically_normal() matches
                // even when the two spellings differ in "." or ".." parts. When two entries share
                // a path, the later digest wins.
                digests_[file.path.lexically_normal()] = file.sha256;
            }
        }
        for (const UnsearchedItem& item : facts.evidence.not_searched) {
            // Only items tied to a message and naming an attachment are indexed, keyed by the
            // message's evidence index; other unsearched items never reach a row.
            if (item.message && !item.attachment.empty()) {
                unsearchable_[*item.message].push_back(item.attachment + ": " + item.reason);
            }
        }
    }

    // The access fields always come from the summary. The scan and evidence fields are filled only
    // when the message's evidence index is in range.
    ExposureRow row(ExposureClass klass, unsigned basis, const PstMessage& message,
                    const AccessSummary& access, const std::string& recorded_id) const {
        ExposureRow row;
        row.klass = klass;
        row.basis = basis;
        // An identifier as the log recorded it wins. The presumed classes pass an empty string, so
        // those rows show the message's own Message-ID.
        row.message_id = recorded_id.empty() ? message.message_id : recorded_id;
        row.pst_folder = message.folder;
        row.subject = message.subject;
        row.delivered = message.delivered;
        row.delivered_from = delivery_source_text(message.delivered_from);
        row.first_access = access.first;
        row.last_access = access.last;
        row.addresses = access.addresses;
        row.sessions = access.sessions;
        row.clients = access.clients;
        row.record_ids = access.record_ids;
        row.audit_folders = access.folders;
        row.users = access.users;
        row.logon_types = access.logon_types;
        // A message without evidence, or with an index past the end, gets a row of PST and access
        // fields only: scanned stays false and the row has no path, digest or attachments.
        if (!message.evidence || *message.evidence >= facts_.evidence.messages.size()) {
            return row;
        }
        const MessageEvidence& evidence = facts_.evidence.messages[*message.evidence];
        // The record index is optional and range-checked on its own, so a message can have a saved
        // copy and attachments without a scan record. A record's subject replaces the PST's.
        if (evidence.record && *evidence.record < facts_.records.size()) {
            const EmailScanResult& record = facts_.records[*evidence.record];
            row.scanned = true;
            row.record = evidence.record;
            row.subject = record.subject;
            row.date = record.delivery_time;
            row.from = record.author;
            row.keyword_total = record.total_matches;
            // The counts of every source of the record are summed into one list by keyword, in
            // first-found order.
            for (const auto& [source, counts] : record.sensitive_matches) {
                add_keywords(row.keywords, counts);
            }
            row.snippets = record.snippets;
            for (const auto& [source, notes] : record.reader_notes) {
                row.reader_notes.push_back(source + ": " + notes);
            }
        }
        // Only the names, the keys of the attachments map, go into the row.
        for (const auto& [name, file] : evidence.attachments) {
            row.attachments.push_back(name);
        }
        // Uses the same evidence index the constructor keyed the unsearched items by.
        if (auto it = unsearchable_.find(*message.evidence); it != unsearchable_.end()) {
            row.unsearchable = it->second;
        }
        // The digest is set only when the copy is among the committed files; otherwise sha256
        // stays empty while the path is still shown.
        if (!evidence.copy.empty()) {
            row.evidence_path = output_relative(evidence.copy, facts_.output_dir);
            if (auto it = digests_.find(evidence.copy.lexically_normal()); it != digests_.end()) {
                row.sha256 = it->second;
            }
        }
        return row;
    }

  private:
    // A reference: the builder must not outlive the facts, which exposure_table keeps by making
    // the builder local.
    const ExposureFacts& facts_;
    std::map<fs::path, std::string> digests_;
    std::map<std::size_t, std::vector<std::string>> unsearchable_;
};

// Positional aggregate initialization: the values follow NotFoundRow's field order, and the {}
// leaves networks empty for exposure_table to fill. Reordering those fields would silently
// misplace values of the same type.
NotFoundRow not_found_row(const ReconciledId& id) {
    return {id.as_recorded,
            id.basis,
            id.access.first,
            id.access.last,
            id.access.folders,
            id.access.addresses,
            id.access.sessions,
            id.access.clients,
            id.access.subjects,
            id.access.record_ids,
            id.access.users,
            id.access.logon_types,
            {},
            id.deleted};
}

// The network of each address, each distinct address looked up once.
class NetworkNames {
  public:
    explicit NetworkNames(const IpContextSource& source) : source_(source) {}

    // Returns one name per address, in the same order, with repeats kept. The cache lasts as long
    // as the object, so one instance shared over all rows looks up each distinct address once.
    std::vector<std::string> of(const std::vector<std::string>& addresses) {
        std::vector<std::string> names;
        names.reserve(addresses.size());
        for (const std::string& address : addresses) {
            auto found = cache_.find(address);
            if (found == cache_.end()) {
                found = cache_.emplace(address, ip_context_text(source_.lookup(address))).first;
            }
            names.push_back(found->second);
        }
        return names;
    }

  private:
    const IpContextSource& source_;
    std::unordered_map<std::string, std::string> cache_;
};

// Added to the coverage only when the run had an access log.
constexpr const char* kLowerBoundNote =
    "First and last seen are lower bounds: Microsoft drops repeated MailItemsAccessed records "
    "within an hour when nothing in the context changed.";

ExposureScope exposure_scope(const Reconciliation& r) {
    ExposureScope scope;
    scope.mailbox = r.mailbox;
    scope.selection = r.selection;
    scope.sessions = r.sessions;
    scope.filters = r.filters;
    scope.mailbox_root = r.root.path;
    scope.mailbox_root_how = r.root.how_text();
    scope.mailbox_root_found = r.root.how == MailboxRoot::How::found;
    // Each count becomes a line only when it is above zero: a store_ids of 3 gives "Identifiers
    // that are store Ids of items without a Message-ID: 3".
    const std::pair<size_t, const char*> apart[] = {
        {r.unselected_only, "Identifiers read only by contexts not chosen: "},
        {r.other_mailbox_only, "Identifiers named only by items of other mailboxes: "},
        {r.store_ids, "Identifiers that are store Ids of items without a Message-ID: "},
        {r.after_last_sync, "Messages of synchronised folders that arrived after the last Sync: "}};
    for (const auto& [count, text] : apart) {
        if (count > 0) {
            scope.set_apart.push_back(text + std::to_string(count));
        }
    }
    for (const ForwardingPeriod& period : r.forwarding) {
        scope.forwarding.push_back(forwarding_text(period));
    }
    // One line per window, ending with whether a selected context had a record inside it; an empty
    // time prints as an empty string.
    for (const WindowPresumption& w : r.windows) {
        scope.windows.push_back(
            "Throttled window " + exposure_time(w.window.start) + " to " +
            exposure_time(w.window.end) + " (record " + w.window.record_id + "): " +
            std::to_string(w.messages) + " messages delivered before its end presumed read; " +
            (w.selected_record_within ? "a selected context had a record within it"
                                      : "no selected context had a record within it"));
    }
    return scope;
}

}  // namespace

std::string exposure_class_text(ExposureClass klass) {
    // Every enumerator has a case; the trailing return yields an empty string only for a value
    // outside the enum.
    switch (klass) {
        case ExposureClass::found_once:
            return "found once";
        case ExposureClass::found_several:
            return "found several times";
        case ExposureClass::sent:
            return "sent by the intruder";
        case ExposureClass::forwarded_presumed:
            return "presumed forwarded";
        case ExposureClass::sync_presumed:
            return "presumed read by Sync";
        case ExposureClass::throttled_presumed:
            return "presumed read (throttled window)";
    }
    return {};
}

// With operation "SoftDelete", no time and no session, the text is "deleted (SoftDelete) (no
// session logged)".
std::string deleted_text(const DeletedNote& note) {
    std::string text = "deleted (" + note.operation + ")";
    if (note.time) {
        text += " at " + exposure_time(note.time);
    }
    return text + (note.session.empty() ? std::string(" (no session logged)")
                                        : " by session " + note.session);
}

// With no rule, destinations {a, b}, an unknown start begun by X, no end and one message, the text
// is "Mailbox forwarding to a, b from an unknown time (X) to the end of the log: 1 message
// delivered in it". started_by is written even when the start is unknown.
std::string forwarding_text(const ForwardingPeriod& p) {
    std::string destinations;
    for (const std::string& d : p.destinations) {
        destinations += (destinations.empty() ? "" : ", ") + d;
    }
    std::string text =
        (p.rule.empty() ? std::string("Mailbox forwarding") : "Rule '" + p.rule + "'") + " to " +
        destinations + " from " +
        (p.start ? exposure_time(p.start) : std::string("an unknown time")) + " (" + p.started_by +
        ") to " +
        (p.end ? exposure_time(p.end) + " (" + p.ended_by + ")"
               : std::string("the end of the log")) +
        ": " + std::to_string(p.messages) + (p.messages == 1 ? " message" : " messages") +
        " delivered in it";
    // The messages "met" the rule's conditions only when every condition was evaluated. When some
    // were not, the text says "presumed", and the next clause says that every message of the
    // period counts.
    if (!p.conditions.empty()) {
        text +=
            p.not_evaluated.empty() ? " met its conditions" : " presumed to meet its conditions";
    }
    if (!p.not_evaluated.empty()) {
        std::string names;
        for (const std::string& n : p.not_evaluated) {
            names += (names.empty() ? "" : ", ") + n;
        }
        text += "; not evaluated: " + names + ", so every message of the period counts";
    }
    return text;
}

std::string exposure_time(const std::optional<int64_t>& micros) {
    return micros ? format_datetime(*micros) + " UTC" : std::string();
}

std::string keyword_list(const KeywordCounts& counts) {
    std::string text;
    for (const KeywordCount& count : counts) {
        text +=
            (text.empty() ? "" : "; ") + count.keyword + " (" + std::to_string(count.count) + ")";
    }
    return text;
}

// "(or earlier)" because first seen is a lower bound; the last-seen text carries no such
// qualifier.
std::string first_seen_text(const std::optional<int64_t>& micros) {
    return micros ? "first seen " + exposure_time(micros) + " (or earlier)" : std::string();
}

std::string last_seen_text(const std::optional<int64_t>& micros) {
    return micros ? "last seen " + exposure_time(micros) : std::string();
}

std::string snippet_text(const KeywordSnippet& snippet) {
    return snippet.keyword + " in " + snippet.source + ": " + snippet.text;
}

ExposureTable exposure_table(const ExposureFacts& facts) {
    const Reconciliation& r = facts.reconciliation;
    const RowBuilder builder(facts);
    ExposureTable table;
    table.has_access_log = r.has_access_log;
    // Relies on each found_once identifier carrying at least one copy index; the row uses the
    // first.
    for (const ReconciledId& id : r.found_once) {
        table.rows.push_back(builder.row(ExposureClass::found_once, r.copy_basis(id, id.copies[0]),
                                         r.messages[id.copies[0]], id.access, id.as_recorded));
    }
    for (const ReconciledId& id : r.found_several) {
        // One row per copy, each with the identifier's access summary. Such an identifier adds
        // several rows but counts once in h.found.
        for (size_t copy : id.copies) {
            table.rows.push_back(builder.row(ExposureClass::found_several, r.copy_basis(id, copy),
                                             r.messages[copy], id.access, id.as_recorded));
        }
    }
    // The sent, Sync, throttled and forwarded loops run in that order, giving the rows' class
    // order.
    for (const PresumedRead& presumed : r.sent) {
        table.rows.push_back(builder.row(ExposureClass::sent, presumed.basis,
                                         r.messages[presumed.message], presumed.access, {}));
    }
    for (const PresumedRead& presumed : r.sync_presumed) {
        table.rows.push_back(builder.row(ExposureClass::sync_presumed, presumed.basis,
                                         r.messages[presumed.message], presumed.access, {}));
    }
    for (const PresumedRead& presumed : r.throttled_presumed) {
        table.rows.push_back(builder.row(ExposureClass::throttled_presumed, presumed.basis,
                                         r.messages[presumed.message], presumed.access, {}));
    }
    for (const PresumedRead& presumed : r.forwarded_presumed) {
        table.rows.push_back(builder.row(ExposureClass::forwarded_presumed, presumed.basis,
                                         r.messages[presumed.message], presumed.access, {}));
    }
    // Not-found identifiers go to their own list, never into rows.
    for (const ReconciledId& id : r.not_found) {
        table.not_found.push_back(not_found_row(id));
    }
    table.scope = exposure_scope(r);
    table.unmatchable = r.unmatchable;
    table.other_mailboxes = r.other_mailboxes;
    table.contexts = r.contexts;
    table.unmatched_signins = r.unmatched_signins;
    table.actions = r.actions;
    table.forwarding = r.forwarding;
    ExposureHeadline& h = table.headline;
    h.accessed_items = r.accessed_items;
    h.identifiers = r.identifiers;
    // Counts identifiers, not rows.
    h.found = r.found_once.size() + r.found_several.size();
    h.found_several = r.found_several.size();
    h.not_found = r.not_found.size();
    h.sync_presumed = r.sync_presumed.size();
    h.throttled_presumed = r.throttled_presumed.size();
    h.sent = r.sent.size();
    h.forwarded_presumed = r.forwarded_presumed.size();
    // Only the selected actions are counted, while table.actions keeps them all.
    h.actions = static_cast<std::size_t>(std::count_if(
        r.actions.begin(), r.actions.end(), [](const ActionEntry& a) { return a.selected; }));
    h.unmatchable = r.unmatchable.size();
    h.unselected_only = r.unselected_only;
    h.other_mailbox_only = r.other_mailbox_only;
    h.after_last_sync = r.after_last_sync;
    // Both counts are per row, so a message found several times adds its hits and unsearchable
    // attachments once per copy.
    for (const ExposureRow& row : table.rows) {
        h.keyword_hits += row.keyword_total > 0 ? 1 : 0;
        h.attachments_not_searchable += row.unsearchable.size();
    }
    // Without an access log, the coverage is the single sentence below and neither the log's
    // coverage statement nor the lower-bound note appears.
    if (r.has_access_log) {
        table.coverage = coverage_statement(r.coverage);
        table.coverage.push_back(kLowerBoundNote);
    } else {
        table.coverage = {
            "No audit log came with the identifiers: when, where from and how each was read is "
            "unknown, and folders read by Sync and throttled windows cannot be told."};
    }
    // Networks are filled after all rows exist. A null source leaves every networks list empty and
    // adds no address-data lines.
    if (facts.ip_context != nullptr) {
        NetworkNames names(*facts.ip_context);
        for (ExposureRow& row : table.rows) {
            row.networks = names.of(row.addresses);
        }
        for (NotFoundRow& row : table.not_found) {
            row.networks = names.of(row.addresses);
        }
        for (std::string& line : ip_data_lines(facts.ip_context->status())) {
            table.coverage.push_back(std::move(line));
        }
    }
    return table;
}

std::vector<std::string> headline_lines(const ExposureHeadline& h) {
    // Thirteen lines in a fixed order, each count printed as it stands.
    return {"Accessed items: " + std::to_string(h.accessed_items) + " (" +
                std::to_string(h.identifiers) + " identifiers handed over)",
            "Found in the PST: " + std::to_string(h.found) + " (" +
                std::to_string(h.found_several) + " of them several times)",
            "Not found in the PST: " + std::to_string(h.not_found),
            "Presumed read by Sync: " + std::to_string(h.sync_presumed) + " other messages",
            "Presumed read (throttled window): " + std::to_string(h.throttled_presumed) +
                " other messages",
            "Sent by the intruder: " + std::to_string(h.sent) + " other messages",
            "Presumed forwarded: " + std::to_string(h.forwarded_presumed) + " other messages",
            "Actions of the chosen contexts: " + std::to_string(h.actions),
            "Cannot be matched: no Message-ID in the log: " + std::to_string(h.unmatchable),
            "Identifiers read only by contexts not chosen: " + std::to_string(h.unselected_only),
            "Messages of synchronised folders that arrived after the last Sync: " +
                std::to_string(h.after_last_sync),
            "Messages with keyword hits: " + std::to_string(h.keyword_hits),
            "Attachments not searchable: " + std::to_string(h.attachments_not_searchable)};
}
