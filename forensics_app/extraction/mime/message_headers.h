#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode_text.h"

// The header block of an Internet message, as written.
class MessageHeaders {
  public:
    // Reads the fields before the first empty line. A message that does not begin with a header
    // field has no headers.
    static MessageHeaders parse(std::string_view message);

    // Where the header block ends in the message it was read from (after the empty line), or
    // nothing when the text read so far holds no complete block.
    std::optional<size_t> body_offset() const { return body_offset_; }

    // The value of the first field of that name (any letter case): the text after the colon
    // without the blanks that follow it, up to the field's end; folds keep their line break.
    std::optional<std::string_view> raw(std::string_view name) const;

  private:
    struct Field {
        std::string_view name;
        std::string_view value;
    };
    std::vector<Field> fields_;
    std::optional<size_t> body_offset_;
};

// Raw header bytes as UTF-8: valid UTF-8 is kept, every other byte becomes U+FFFD.
inline std::string header_bytes_to_utf8(std::string_view raw) {
    return unicode_text::replace_invalid_utf8(raw);
}
