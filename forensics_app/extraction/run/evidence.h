#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extraction/attachments/attachment_text.h"

// The file-name part of a message copy: the subject's letters, numbers, spaces, '-' and '_',
// trimmed, cut to 50 characters; "Email" when nothing is left.
std::string safe_subject(std::string_view subject);

// The last component of an attachment name, '/' and '\' both separating.
std::string attachment_base_name(std::string_view name);

// The evidence names of one run. A name that this run has already given out, or that something
// already holds on disk (an earlier run's evidence, anything else), gets "_2", "_3", ... before
// its extension: the run never writes into or over anything but its own new files.
class RunNames {
  public:
    // A file name nobody holds.
    std::filesystem::path claim(const std::filesystem::path& wanted);
    // A folder that did not exist before, created now (with any missing parents). Throws
    // std::filesystem::filesystem_error when it cannot be created.
    std::filesystem::path create_folder(const std::filesystem::path& wanted);

  private:
    // `wanted`, then its numbered variants, until `take` accepts one.
    template <typename Take>
    std::filesystem::path first_free(const std::filesystem::path& wanted, Take take);

    std::set<std::filesystem::path> taken_;
};

// What a run kept of one matched message.
struct MessageEvidence {
    std::string message_id;        // as it matched (normalized)
    std::filesystem::path source;  // the message file that readpst wrote
    // Its record's place in the run's records, once the record is complete.
    std::optional<std::size_t> record;
    std::filesystem::path attachments_folder;  // empty until created
    // Each saved attachment: its name as the record knows it, and the saved file.
    std::vector<std::pair<std::string, std::filesystem::path>> attachments;
    // How a reader read a source of a saved attachment, where that matters ("pages 2, 3 read by
    // OCR"): the attachment's place in `attachments`, the source (the attachment or an item
    // inside it) and the reader's notes.
    struct ReaderNote {
        std::size_t attachment = 0;
        std::string source;
        std::string notes;
    };
    std::vector<ReaderNote> reader_notes;
    std::filesystem::path copy;  // the message copy; empty when it was not saved
    std::string copy_error;      // why not, when saving it failed
};

// An item whose words the run could not search: an attachment of a matched message, or a file
// that could not be read as a message at all.
struct UnsearchedItem {
    // Its message's place in RunEvidence::messages; none for a file whose identifier could not
    // be read.
    std::optional<std::size_t> message;
    std::string attachment;      // the attachment's name; empty for a whole message file
    std::filesystem::path file;  // the saved attachment or the message file; empty if not saved
    NotSearched why = NotSearched::read_failed;
    std::string reason;
};

// Everything the message step kept, in the order it happened.
struct RunEvidence {
    std::vector<MessageEvidence> messages;
    std::vector<UnsearchedItem> not_searched;
};
