#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extraction/email_scan_result.h"

// The text around the first whole-word, case-insensitive occurrence of each of `keywords` in
// `text`, found as the matcher finds them (full Unicode lower case, word characters at a
// keyword's word ends must not continue). Meant for the few keywords a scan has already found:
// the text is lower-cased a window (kWindow bytes) at a time into one reused buffer, windows
// overlapping by a few keyword lengths, and the walk ends once every keyword is found, so a
// large attachment costs one window's memory. A snippet holds up to
// kSnippetContext bytes either side, cut at character boundaries, with runs of white space
// written as one blank and "…" where the text goes on; it is taken from the text as written
// when lower-casing kept the window's every byte in place, else from the lower-cased window. A
// keyword that is not found gets no snippet. `source` is left empty for the caller.
std::vector<KeywordSnippet> keyword_snippets(std::string_view text,
                                             const std::vector<std::string>& keywords);

inline constexpr std::size_t kSnippetContext = 40;
inline constexpr std::size_t kWindow = std::size_t{64} << 10;
