#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/mime/part_content.h"

// One part of a message that names a file.
struct MessageAttachment {
    std::string file_name;  // decoded name parameter (filename, else name)
    PartContent content;    // transfer encoding undone, read in pieces; absent for containers
};

// What the evidence step needs from a whole message.
struct MimeContent {
    std::string body_text;  // the text parts, depth-first, as UTF-8 (see parse_mime_content)
    std::vector<MessageAttachment> attachments;
};

// Parses a whole message with GMime. The body text joins, depth-first, every text/plain part
// (attachments included, a multipart/digest's default type honoured, each part converted from
// its declared character set to UTF-8, falling back to UTF-8 with invalid sequences dropped). A
// multipart message, and each attached message, without any text/plain part of its own gives
// the text of its text/html parts instead (html_to_text; each ends at a line end); an attached
// message's text stands where the message does. A message that is not multipart gives its whole
// content whatever its type. Never fails: text that is no message at all is a body without
// headers.
MimeContent parse_mime_content(std::string_view message);
// The same for the message file at `path`, parsed as it is read: the file is not held in memory,
// and each attachment's content is read from the file when it is asked for. Throws
// file_io::FileError when the file cannot be opened.
MimeContent parse_mime_file(const std::filesystem::path& path);

// Decodes a header value for display: raw bytes as UTF-8 where valid, RFC 2047 encoded words
// decoded.
std::string decode_header_text(std::string_view raw);
