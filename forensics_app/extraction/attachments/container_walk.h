#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "extraction/attachments/attachment_text.h"

// The readers of the container formats, and what they hand their items to. Each reader goes
// through one container and names its items relative to it; the walk behind
// read_attachment_sources puts the names together, bounds the bytes and reads each item.
namespace containers {

// A reader stopped by one of the walk's bounds; what() names the bound ("at most 256 MiB per
// TNEF file").
class BoundReached : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using ByteSink = std::function<void(std::string_view)>;
// Hands an item's bytes to the sink in pieces, in order; throws when they cannot be read.
using ContentReader = std::function<void(const ByteSink&)>;

class ItemSink {
  public:
    virtual ~ItemSink() = default;
    // A text of the container itself: a message's "Subject" or "Email Body".
    virtual void text(const std::string& item, std::string content) = 0;
    // A file inside the container (`item` may hold folders: "folder/member.docx").
    virtual void file(const std::string& item, const ContentReader& read) = 0;
    // An item that could not be read at all.
    virtual void unsearched(const std::string& item, NotSearched why,
                            const std::string& reason) = 0;
    // A message held inside the container (an Outlook item's attached item): `walk` reads it
    // into a sink of its own.
    virtual void nested(const std::string& item, const std::function<void(ItemSink&)>& walk) = 0;
    // A bound ends the walk: readers hand nothing more, and tell items_left() when the
    // container holds more.
    virtual bool full() const = 0;
    virtual void items_left() = 0;
};

// `display_name` is the container's own base name: a lone compressed file's member is named
// by it without the compression suffix. Throws attachment_readers::ReadError when the archive is
// broken (items handed before that stay).
void walk_archive(const std::string& path, const std::string& display_name, ItemSink& sink);
// A message file (.eml) read with the project's MIME parser: "Subject", "Email Body" and each
// attachment.
void walk_mail(const std::string& path, ItemSink& sink);
// An Outlook item saved as a file (.msg): an OLE2 compound document.
void walk_outlook_msg(const std::string& path, ItemSink& sink);
// A TNEF file (winmail.dat, application/ms-tnef). Files above `max_bytes` are not read
// (BoundReached).
void walk_tnef(const std::string& path, std::uint64_t max_bytes, ItemSink& sink);

// A bound's byte count in words: "256 MiB", or "1000 bytes" when it is no whole MiB.
std::string size_text(std::uint64_t bytes);

// Whether `head` starts with the TNEF signature (0x223E9F78, little-endian).
bool has_tnef_signature(std::string_view head);

// Property strings as UTF-8, up to their first NUL character: UTF-16LE (unpaired surrogates
// dropped), and 8-bit text as it is when that is valid UTF-8, else as Windows-1252.
std::string utf16le_to_utf8(std::string_view bytes);
std::string eight_bit_to_utf8(std::string_view bytes);

// The text of a message body given as HTML bytes or as compressed RTF (MS-OXRTFCP).
std::string html_body_text(std::string_view html);
std::string compressed_rtf_text(std::string_view compressed);

}  // namespace containers
