#pragma once

#include <string>
#include <string_view>

// Calendar and contact files (iCalendar, vCalendar, vCard) as text a person reads.
namespace text {

// Whether the first content line of `bytes` opens a calendar or contact object ("BEGIN:...").
bool looks_like_content_lines(std::string_view bytes);

// The content lines of a calendar or contact file, one a line:
// - folded lines are unfolded (a line break followed by a blank or a tab continues the line),
//   and so are quoted-printable soft line breaks (vCard 2.1, vCalendar 1.0);
// - each property becomes "NAME: value", or "NAME (PARAM=value; ...): value" when it has
//   parameters (the attendee's CN, the telephone number's TYPE), without the group prefix and
//   without the ENCODING, CHARSET and VALUE parameters;
// - the escapes \n, \N, \, \; and \\ are undone; the components of a name, address or
//   organisation (N, ADR, ORG) are joined by ", ";
// - quoted-printable and base64 values are decoded: text in the declared CHARSET (else UTF-8,
//   else windows-1252), binary data (a PHOTO) as "(binary data, N bytes)".
// A byte-order mark is honoured (UTF-8, UTF-16). Never throws.
std::string content_lines_to_text(std::string_view bytes);

}  // namespace text
