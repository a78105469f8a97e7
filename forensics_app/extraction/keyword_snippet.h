#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extraction/email_scan_result.h"

// The text around the first whole-word, case-insensitive occurrence of each of `keywords` in
// `text`, found as the matcher finds them (full Unicode lower case, word characters at a
// keyword's word ends must not continue). Meant for the few keywords a scan has already found:
// it lower-cases the text once and searches it once per keyword. A snippet holds up to
// kSnippetContext bytes either side, cut at character boundaries, with runs of white space
// written as one blank and "…" where the text goes on; it is taken from the text as written
// when lower-casing kept every byte in place, else from the lower-cased text. A keyword that is
// not found gets no snippet. `source` is left empty for the caller.
std::vector<KeywordSnippet> keyword_snippets(std::string_view text,
                                             const std::vector<std::string>& keywords);

inline constexpr std::size_t kSnippetContext = 40;
