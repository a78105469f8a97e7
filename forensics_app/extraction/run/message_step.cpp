#include "extraction/run/message_step.h"

#include <stdexcept>

#include "common/atomic_file.h"
#include "common/file_io.h"
#include "extraction/attachments/attachment_text.h"
#include "extraction/run/message_headers.h"
#include "extraction/run/message_id.h"
#include "extraction/run/message_record.h"
#include "extraction/run/mime_message.h"

namespace fs = std::filesystem;

namespace {

// Reads a message file with `read`; a failure reads as the step has always reported it.
template <typename Read>
std::string read_message_file(const fs::path& file, Read read) {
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

void save_attachment(const fs::path& target, std::string_view content) {
    try {
        file_io::write_file_atomically(target, content);
    } catch (const file_io::FileError& e) {
        const bool created = e.action() != file_io::FileError::Action::create;
        throw std::runtime_error((created ? "cannot write '" : "[Errno 13] cannot write '") +
                                 target.string() + "'");
    }
}

// A byte-for-byte copy of the message file at `from`, whose bytes `message` holds.
void save_copy(std::string_view message, const fs::path& from, const fs::path& to) {
    try {
        file_io::write_file_atomically(to, message);
    } catch (const file_io::FileError& e) {
        throw std::runtime_error("filesystem error: cannot copy file: " + e.reason() + " [" +
                                 from.string() + "] [" + to.string() + "]");
    }
}

}  // namespace

MessageStep::MessageStep(std::set<std::string> ids, std::shared_ptr<const KeywordMatcher> matcher,
                         fs::path output_dir, RunLog log)
    : ids_(std::move(ids)),
      matcher_(std::move(matcher)),
      output_dir_(std::move(output_dir)),
      log_(std::move(log)) {}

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

StepOutcome MessageStep::process(const fs::path& file, std::vector<EmailScanResult>& records) {
    StepOutcome outcome;
    const std::string filename = file.filename().string();
    try {
        const std::string head = read_message_file(file, file_io::read_header_block);
        outcome.read = true;
        MessageId id = message_id_of(head, file);
        if (id.normalized.empty() || !ids_.count(id.normalized)) {
            return outcome;
        }
        outcome.matched = true;
        log_("  *** MATCH FOUND for Message-ID: " + id.as_written + " ***");

        const std::string message = read_message_file(
            file, [](const fs::path& path) { return file_io::read_whole_file(path); });
        EmailScanResult record =
            record_from_headers(MessageHeaders::parse(message), std::move(id.normalized));
        log_("  Scanning email for keywords...");
        const MimeContent content = parse_mime_content(message);
        add_counts(record, "Email Body", content.body_text);

        const fs::path folder = names_.claim(output_dir_ / ("attachments_" + filename));
        fs::create_directories(folder);
        for (const MessageAttachment& attachment : content.attachments) {
            save_and_scan_attachment(attachment, folder, record);
        }
        records.push_back(std::move(record));
        keep_message_copy(message, file, records.back());
    } catch (const std::exception& e) {
        log_("  Error parsing file " + filename + " as email: " + e.what() + ". Skipping.");
    }
    return outcome;
}

void MessageStep::add_counts(EmailScanResult& record, const std::string& source,
                             std::string_view text) {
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
    for (const KeywordCount& count : scan.counts) {
        record.total_matches += count.count;
    }
    record.set_matches(source, std::move(scan.counts));
}

void MessageStep::save_and_scan_attachment(const MessageAttachment& attachment,
                                           const fs::path& folder, EmailScanResult& record) {
    std::string name = attachment.file_name;
    try {
        if (!attachment.content || attachment.content->empty()) {
            log_("    Warning: No payload found for attachment " + name);
            return;
        }
        const std::string base = attachment_base_name(name);
        if (base.empty() || base == "." || base == "..") {
            throw std::runtime_error("the file name '" + name + "' has no usable last component");
        }
        const fs::path target = names_.claim(folder / base);
        if (target.filename().string() != base) {
            name = target.filename().string();  // saved under a new name
        }
        save_attachment(target, *attachment.content);
        record.set_file_path(name, target.string());
        log_("    Scanning attachment: " + name);
        const AttachmentText text = extract_attachment_text(target.string(), log_);
        if (!text.ok()) {
            record.scan_errors.push_back(name + ": " + text.error());
            log_("    Error scanning " + name + ": " + text.error());
        } else {
            add_counts(record, name, text.text());
        }
    } catch (const std::exception& e) {
        const std::string line = "Failed to process attachment " + name + ": " + e.what();
        record.scan_errors.push_back(line);
        log_("    " + line);
    }
}

void MessageStep::keep_message_copy(std::string_view message, const fs::path& file,
                                    EmailScanResult& record) {
    const fs::path copy = names_.claim(
        output_dir_ / (safe_subject(record.subject) + "_" + file.filename().string() + ".eml"));
    save_copy(message, file, copy);
    record.set_file_path("Email Body", copy.string());
    log_("  Saved matched email: " + copy.filename().string());
}
