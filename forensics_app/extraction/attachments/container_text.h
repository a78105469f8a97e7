#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "extraction/attachments/attachment_text.h"

// Reading a saved attachment that may hold other files: an archive (ZIP, 7z, RAR, tar, a lone
// gzip, bzip2 or xz file), a message saved as a file (.eml, Outlook .msg) or a TNEF file
// (winmail.dat). Each item inside is read by the reader of its own type, containers again
// included, so one attachment may give many sources.

// The levels of a source name are joined by " › " (U+203A between blanks):
// "mail.eml › invoice.zip › scan.pdf".
inline constexpr std::string_view kSourceLevelSeparator = " \u203A ";

// The bounds of one attachment's walk. Bytes are counted as they are unpacked, so no archive
// fills the disk or memory, whatever its members claim to hold.
struct ContainerLimits {
    // Containers inside containers: the saved attachment is level 1.
    int max_depth = 4;
    // Items (files, attached messages) taken out of all the attachment's containers together.
    std::size_t max_members = 10'000;
    // Bytes unpacked from all of them together.
    std::uint64_t max_total_bytes = std::uint64_t{1} << 30;
    // Bytes of any one item.
    std::uint64_t max_member_bytes = std::uint64_t{256} << 20;
};

// Receives one source: its name and what reading it gave (a text to search, or why it could not
// be searched).
using SourceHandler = std::function<void(const std::string& source, const AttachmentText& text)>;

// Reads the saved attachment at `attachment_path`, recorded under `name`. An attachment that is
// no container gives one source, `name`, read by extract_attachment_text. A container gives a
// source per item inside it that has text ("invoice.zip › scan.pdf", "fwd.eml › Subject",
// "fwd.eml › Email Body"), and one that failed for every item that could not be searched: an
// encrypted member ("encrypted"), one over a bound, an item of no readable type, a broken
// container (its items read before the break keep their sources). Inner items are written one at
// a time to a private temporary folder, read there and removed. Never throws.
void read_attachment_sources(const std::string& attachment_path, const std::string& name,
                             const AttachmentLog& log, const SourceHandler& take,
                             const ContainerLimits& limits = {});

// Whether the file at `path` is read as a container (by its name, and for a TNEF file that is
// not called winmail.dat, by its first bytes).
bool is_container_file(const std::string& path);
