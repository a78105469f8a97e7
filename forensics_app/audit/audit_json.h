#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

// Parses an AuditData document. `padded_text` needs simdjson::SIMDJSON_PADDING readable bytes
// after it. Text that the JSON grammar allows but the fast parser refuses is read as well, from
// a rewritten copy: a lone surrogate escape stands for U+FFFD, an integer too large for 64 bits
// is read as a floating-point number, and a number beyond the floating-point range as null.
// Throws std::bad_alloc when the parser cannot get the memory it needs.
simdjson::error_code parse_audit_json(simdjson::dom::parser& parser, std::string_view padded_text,
                                      simdjson::dom::element& document);

// The same for text without padding (copied first).
simdjson::error_code parse_audit_json_text(simdjson::dom::parser& parser, std::string_view text,
                                           simdjson::dom::element& document);

// Parses AuditData texts one after another with one parser. A text that lies at the start of
// `buffer` (a cell unescaped into it) is parsed where it is, with room for the padding made
// there; another (a cell read in place) from a padded copy the reader keeps. The document stays
// valid until the next parse.
class AuditJsonReader {
  public:
    simdjson::error_code parse(std::string_view text, std::string& buffer,
                               simdjson::dom::element& document);

  private:
    simdjson::dom::parser parser_;
    std::string padded_;
};

// The rewritten copy parse_audit_json falls back to: nothing is changed but lone surrogate
// escapes and numbers out of range. Returns false when there was nothing to change.
bool normalize_json_text(std::string_view text, std::string& out);
