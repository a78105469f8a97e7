#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/email_scan_result.h"
#include "extraction/keyword_matcher.h"
#include "extraction/run/evidence.h"
#include "extraction/run/message_record.h"
#include "extraction/run/run_observer.h"

struct MessageAttachment;

// What the step made of one file.
struct StepOutcome {
    bool read = false;       // its header block was read: it counts as a potential email file
    bool matched = false;    // it was scanned: its Message-ID is listed, or its folder asked for it
    std::string message_id;  // normalized; empty when it has none or was not read
    // Its subject as the record reads it; set only for a file in a folder read whole.
    std::string subject;
    std::string from, recipients;         // From, and To/Cc/Bcc, noted with the subject
    std::optional<std::size_t> evidence;  // its place in evidence().messages when scanned
    DeliveryTime delivered;               // when it reached the mailbox, when its headers tell
};

// What the run knows of a file's folder before the step reads it.
enum class FolderRole {
    ordinary,      // only a listed Message-ID makes the file a match
    listed_whole,  // a folder read whole: the file's subject is noted as well
    scanned_whole  // a folder read whole and scanned: every message in it is a match
};

// The per-file step of a run. A file whose Message-ID is not listed is done after its header
// block. A listed message is parsed as it is read from its file: its headers become the record,
// its subject line, its body text and each attachment are scanned for keywords (an archive, an
// attached message or a TNEF file item by item, each a source of its own), and a byte-for-byte
// copy of the message is kept. Each attachment is decoded piece by piece straight into its file in
// attachments_<file name>/, which extract_attachment_text then reads: the step never holds a
// whole message or attachment in memory (the body text aside). Every file is written under a
// temporary name and renamed into place, under a name that neither this run nor anything on disk
// holds. A failure is logged and ends the file's step; the step never throws. What the step kept,
// and every item it could not search, it notes in evidence().
class MessageStep {
  public:
    MessageStep(std::set<std::string> ids, std::shared_ptr<const KeywordMatcher> matcher,
                std::filesystem::path output_dir, RunLog log);

    // Appends the record of a matched message to `records` once its attachments are done, before
    // its copy is saved (a message whose copy fails keeps its record).
    StepOutcome process(const std::filesystem::path& file, std::vector<EmailScanResult>& records,
                        FolderRole role = FolderRole::ordinary);

    const RunEvidence& evidence() const { return evidence_; }

  private:
    struct MessageId {
        std::string as_written;  // the header's value as UTF-8
        std::string normalized;  // empty when the message has none
    };
    // The Message-ID of a header block, logged.
    MessageId message_id_of(std::string_view head, const std::filesystem::path& file) const;
    // Counts the keywords of `text` and stores them under `source`, with a snippet around the
    // first occurrence of each keyword found.
    void add_counts(EmailScanResult& record, const std::string& source, std::string_view text);
    // `message` is the attachment's message's place in evidence_.messages.
    void save_and_scan_attachment(const MessageAttachment& attachment,
                                  const std::filesystem::path& folder, EmailScanResult& record,
                                  std::size_t message);
    // The decoded content of `attachment` in a new file of `folder`; nothing when it has none.
    std::optional<std::filesystem::path> save_attachment(const MessageAttachment& attachment,
                                                         const std::filesystem::path& folder,
                                                         std::string& name);
    void keep_message_copy(const std::filesystem::path& file, EmailScanResult& record,
                           MessageEvidence& evidence);

    std::set<std::string> ids_;
    std::shared_ptr<const KeywordMatcher> matcher_;
    std::filesystem::path output_dir_;
    RunLog log_;
    RunNames names_;
    RunEvidence evidence_;
};
