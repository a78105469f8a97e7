/*
 * Runs the per-file step of a run: process reads a file's header block, normalizes its Message-ID
 * and decides from the id list and the folder role whether the message is scanned. A scanned
 * message gets its entry in evidence_.messages before anything is written, so a later failure can
 * be tied to it. Its record is built from the headers, then add_counts scans the subject, the body
 * and each attachment that save_attachment streams to disk. A copy of the message file comes last.
 * Every exception inside process is caught there and noted either as a copy error or as a
 * not-searched item.
 */
#include "extraction/run/message_step.h"

#include <stdexcept>

#include "common/atomic_file.h"
#include "common/file_io.h"
#include "extraction/attachments/container_text.h"
#include "extraction/keyword_snippet.h"
#include "extraction/mime/message_headers.h"
#include "extraction/mime/mime_message.h"
#include "extraction/run/message_id.h"
#include "extraction/run/message_record.h"

namespace fs = std::filesystem;

namespace {

// Reads a message file with `read`; a failure reads as the step has always reported it.
template <typename Read>
auto read_message_file(const fs::path& file, Read read) {
    // Only file_io::FileError is translated here. An open failure becomes the "[Errno 2] No such
    // file or directory" text and a failure at any other action becomes the "cannot read" text.
    // Other exceptions pass through unchanged to the handler in process.
    try {
        return read(file);
    } catch (const file_io::FileError& e) {
        if (e.action() == file_io::FileError::Action::open) {
            throw std::runtime_error("[Errno 2] No such file or directory: '" + file.string() +
                                     "'");
        }
        throw std::runtime_error("cannot read '" + file.string() + "'");
    }
}

std::runtime_error attachment_write_error(const file_io::FileError& e) {
    // A failure to create the attachment file gets the "[Errno 13]" prefix, and a failure at any
    // other action gets the plain "cannot write" text. Both name the path carried by the error.
    const bool created = e.action() != file_io::FileError::Action::create;
    return std::runtime_error((created ? "cannot write '" : "[Errno 13] cannot write '") +
                              e.path().string() + "'");
}

}  // namespace

MessageStep::MessageStep(std::set<std::string> ids, std::shared_ptr<const KeywordMatcher> matcher,
                         fs::path output_dir, RunLog log)
    : ids_(std::move(ids)),
      matcher_(std::move(matcher)),
      output_dir_(std::move(output_dir)),
      log_(std::move(log)) {}

// Parses the header block on its own and turns the raw Message-ID bytes into UTF-8 before
// normalizing. A missing header leaves as_written empty. Which log line is written depends only on
// whether normalized came out empty.
MessageStep::MessageId MessageStep::message_id_of(std::string_view head,
                                                  const fs::path& file) const {
    const auto raw_id = MessageHeaders::parse(head).raw("Message-ID");
    MessageId id;
    id.as_written = raw_id ? header_bytes_to_utf8(*raw_id) : std::string();
    id.normalized = normalize_message_id(id.as_written);
    if (!id.normalized.empty()) {
        log_("  Found Message-ID in PST: " + id.as_written +
             " (from file: " + file.filename().string() + ")");
    } else {
        log_("  Warning: No Message-ID found for file: " + file.filename().string() + " in " +
             file.string());
    }
    return id;
}

StepOutcome MessageStep::process(const fs::path& file, std::vector<EmailScanResult>& records,
                                 FolderRole role) {
    // outcome.read is set only after the header block is read, so a file that cannot be opened
    // reports read as false and is still logged and noted as not searched by the catch below.
    StepOutcome outcome;
    const std::string filename = file.filename().string();
    // Set once the evidence entry exists. The catch uses it to tie a failure to that entry.
    std::optional<std::size_t> matched;  // its place in evidence_.messages
    try {
        const std::string head = read_message_file(file, file_io::read_header_block);
        outcome.read = true;
        MessageId id = message_id_of(head, file);
        outcome.message_id = id.normalized;
        // A message without an id is never listed, even if the id list holds an empty string.
        const bool listed = !id.normalized.empty() && ids_.count(id.normalized) > 0;
        const MessageHeaders headers = MessageHeaders::parse(head);
        outcome.delivered = delivery_time_of(headers);
        // In an ordinary folder an unlisted message ends here. In a listed_whole folder it also
        // reports subject, author and recipients, taken from a record built with no id. A
        // scanned_whole folder makes every readable message a match.
        if (!listed && role != FolderRole::scanned_whole) {
            if (role == FolderRole::listed_whole) {
                EmailScanResult record = record_from_headers(headers, {});
                outcome.subject = std::move(record.subject);
                outcome.from = std::move(record.author);
                outcome.recipients = std::move(record.recipients);
            }
            return outcome;
        }
        outcome.matched = true;
        if (listed) {
            log_("  *** MATCH FOUND for Message-ID: " + id.as_written + " ***");
        } else {
            log_("  Scanning message in a folder read by Sync: " + file.filename().string());
        }
        // The index is taken before emplace_back, so it is the new entry's place.
        // evidence_.messages does not grow again within this call, so the pointer stays valid
        // until process returns.
        matched = evidence_.messages.size();
        outcome.evidence = matched;
        MessageEvidence* evidence = &evidence_.messages.emplace_back();
        evidence->message_id = id.normalized;
        evidence->source = file;

        EmailScanResult record = record_from_headers(headers, std::move(id.normalized));
        log_("  Scanning email for keywords...");
        // The subject is counted only when the header exists, so the "N/A" that the record holds
        // for a missing Subject is never scanned.
        if (headers.raw("Subject")) {
            add_counts(record, "Subject", record.subject);  // decoded once, by the record
        }
        // The file is read a second time, now as a full MIME parse; the header block served only
        // the id, the delivery time and the record.
        MimeContent content = read_message_file(file, parse_mime_file);
        add_counts(record, "Email Body", content.body_text);
        // Swapping with an empty string frees the buffer itself, which clear would keep.
        std::string().swap(content.body_text);  // released before the attachments are read

        // The attachments folder is created even for a message without attachments. names_ may
        // return a different path from the one asked for, which is why the returned path is what
        // gets stored.
        const fs::path folder = names_.create_folder(output_dir_ / ("attachments_" + filename));
        evidence->attachments_folder = folder;
        for (const MessageAttachment& attachment : content.attachments) {
            save_and_scan_attachment(attachment, folder, record, *matched);
        }
        // Outside ordinary folders the outcome carries subject and people. They are copied here
        // because the record is moved into records next.
        if (role != FolderRole::ordinary) {
            outcome.subject = record.subject;
            outcome.from = record.author;
            outcome.recipients = record.recipients;
        }
        // The record is stored before the copy is made, and evidence->record is set right after.
        // The catch relies on that field to tell a failed copy from a failure during scanning.
        records.push_back(std::move(record));
        evidence->record = records.size() - 1;
        keep_message_copy(file, records.back(), *evidence);
    } catch (const std::exception& e) {
        log_("  Error parsing file " + filename + " as email: " + e.what() + ". Skipping.");
        // With a kept record, the error can only come from keep_message_copy, so it is stored on
        // the entry. Otherwise, including a failure before any entry existed (matched empty), the
        // file is noted as read_failed with the entry index when there is one.
        if (matched && evidence_.messages[*matched].record) {
            evidence_.messages[*matched].copy_error = e.what();  // searched; only the copy failed
        } else {
            evidence_.not_searched.push_back(
                {matched, std::string(), file, NotSearched::read_failed, e.what()});
        }
    }
    return outcome;
}

void MessageStep::add_counts(EmailScanResult& record, const std::string& source,
                             std::string_view text) {
    // Without a matcher, or for empty text, nothing is counted and nothing is logged.
    if (!matcher_ || text.empty()) {
        return;
    }
    KeywordScan scan = scan_text_for_keywords(*matcher_, text, source);
    if (scan.log_line) {
        log_(*scan.log_line);
    }
    if (scan.counts.empty()) {
        return;
    }
    // Example: counts {a: 2, b: 1} add 3 to total_matches, and snippets are asked for a and b
    // only. They are tagged with the same source that set_matches then stores the counts under.
    for (const KeywordCount& count : scan.counts) {
        record.total_matches += count.count;
    }
    std::vector<std::string> found;
    found.reserve(scan.counts.size());
    for (const KeywordCount& count : scan.counts) {
        found.push_back(count.keyword);
    }
    for (KeywordSnippet& snippet : keyword_snippets(text, found)) {
        snippet.source = source;
        record.snippets.push_back(std::move(snippet));
    }
    record.set_matches(source, std::move(scan.counts));
}

std::optional<fs::path> MessageStep::save_attachment(const MessageAttachment& attachment,
                                                     const fs::path& folder, std::string& name) {
    std::unique_ptr<file_io::AtomicFile> file;
    fs::path target;
    try {
        // The file is opened inside the read callback on the first piece, so content that yields
        // no piece produces no file and a nullopt result. commit is reached only after every piece
        // was written. `name` is in-out: when names_.claim returns a path with another last
        // component, name takes it, so later logs and records show the name on disk.
        attachment.content.read([&](std::string_view piece) {
            if (!file) {
                // Only an attachment with content is given a file.
                const std::string base = attachment_base_name(name);
                // An empty base, "." or ".." would name the folder itself or its parent, so it is
                // refused before any file is opened.
                if (base.empty() || base == "." || base == "..") {
                    throw std::runtime_error("the file name '" + name +
                                             "' has no usable last component");
                }
                target = names_.claim(folder / base);
                if (target.filename().string() != base) {
                    name = target.filename().string();  // saved under a new name
                }
                file = std::make_unique<file_io::AtomicFile>(target);
            }
            file->write(piece);
        });
        if (!file) {
            return std::nullopt;
        }
        file->commit();
    } catch (const file_io::FileError& e) {
        // Only FileError is translated; the error for an unusable name and any exception from the
        // content reader pass unchanged.
        throw attachment_write_error(e);
    }
    return target;
}

void MessageStep::save_and_scan_attachment(const MessageAttachment& attachment,
                                           const fs::path& folder, EmailScanResult& record,
                                           std::size_t message) {
    // name starts as the attachment's own file name and may be changed by save_attachment. The
    // catch reports whatever it holds at that point. saved stays empty when the failure came
    // before the file existed.
    std::string name = attachment.file_name;
    fs::path saved;
    try {
        const std::optional<fs::path> target = save_attachment(attachment, folder, name);
        if (!target) {
            log_("    Warning: No payload found for attachment " + name);
            return;
        }
        saved = *target;
        // The record and the evidence entry get the saved path before its text is read, so a read
        // failure still leaves the file listed.
        record.set_file_path(name, saved.string());
        evidence_.messages[message].attachments.emplace_back(name, saved);
        log_("    Scanning attachment: " + name);
        // An archive, a message or a TNEF file gives a source per item inside it.
        read_attachment_sources(
            saved.string(), name, log_, [&](const std::string& source, const AttachmentText& text) {
                // Each source's outcome is kept on its own: a failed read becomes a scan error,
                // readable text is counted, notes are kept, and a not_searched verdict is noted
                // with the saved file. One source failing does not stop the next.
                if (!text.ok()) {
                    record.scan_errors.push_back(source + ": " + text.error());
                    log_("    Error scanning " + source + ": " + text.error());
                } else {
                    add_counts(record, source, text.text());
                }
                if (!text.notes().empty()) {
                    record.reader_notes.emplace_back(source, text.notes());
                    MessageEvidence& kept = evidence_.messages[message];
                    // The note refers to the attachment just appended to the entry, hence
                    // attachments.size() - 1.
                    kept.reader_notes.push_back(
                        {kept.attachments.size() - 1, source, text.notes()});
                }
                if (text.not_searched() != NotSearched::no) {
                    evidence_.not_searched.push_back(
                        {message, source, saved, text.not_searched(), text.reason()});
                }
            });
    } catch (const std::exception& e) {
        // Any exception from saving or reading lands here. It is kept both in the record's
        // scan_errors and as a not-searched item of this message, and the caller's loop goes on
        // with the next attachment.
        const std::string line = "Failed to process attachment " + name + ": " + e.what();
        record.scan_errors.push_back(line);
        log_("    " + line);
        evidence_.not_searched.push_back(
            {message, name, saved, NotSearched::read_failed, e.what()});
    }
}

void MessageStep::keep_message_copy(const fs::path& file, EmailScanResult& record,
                                    MessageEvidence& evidence) {
    // The copy is named from the subject made safe, the original file name and ".eml", through
    // names_.claim. A FileError becomes a runtime_error, which process treats as a copy failure
    // because the record is already stored. evidence.copy and the Email Body path are set only
    // once the copy succeeded.
    const fs::path copy = names_.claim(
        output_dir_ / (safe_subject(record.subject) + "_" + file.filename().string() + ".eml"));
    try {
        file_io::copy_file_atomically(file, copy);
    } catch (const file_io::FileError& e) {
        throw std::runtime_error("filesystem error: cannot copy file: " + e.reason() + " [" +
                                 file.string() + "] [" + copy.string() + "]");
    }
    evidence.copy = copy;
    record.set_file_path("Email Body", copy.string());
    log_("  Saved matched email: " + copy.filename().string());
}
