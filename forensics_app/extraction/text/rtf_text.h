#pragma once

#include <string>
#include <string_view>

namespace text {

// True when `bytes` start as an RTF document does ("{\rtf", after any white space).
bool looks_like_rtf(std::string_view bytes);

// The plain text of an RTF document, as UTF-8:
// - \par, \line, \sect, \page and \row end a line; \tab and \cell give a tab;
// - \uN characters (with the \ucN fallback characters skipped) and \'hh bytes in the document's
//   code page (\ansicpg, \ansi, \mac, \pc, \pca) or in the code page of the current font's
//   character set;
// - the font and colour tables, the stylesheet, the document information, pictures, embedded
//   object data, field instructions and every \* destination are left out, except footnotes and
//   comments, which are document text even where a writer marks them with \*;
// - HTML that was encapsulated in RTF (\fromhtml) is read as that HTML: the text outside
//   \htmlrtf parts together with the \*\htmltag destinations, turned into text by html_to_text.
// Never throws on malformed input; unbalanced braces end the document where they run out.
std::string rtf_to_text(std::string_view rtf);

}  // namespace text
