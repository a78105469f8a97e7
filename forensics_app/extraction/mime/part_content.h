#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GMimePart GMimePart;

// The content of one leaf part of a parsed message, its transfer encoding undone, decoded in
// pieces as it is read from wherever the parsed message lies (its file, or memory): however
// large the part, only one piece is held at a time. Copies share the part.
class PartContent {
  public:
    // Absent: a container (multipart, attached message) or a part without content.
    PartContent() = default;
    // The content of `part`, which this object keeps alive; absent when the part has none.
    explicit PartContent(GMimePart* part);

    explicit operator bool() const { return part_ != nullptr; }

    // Hands the decoded content to `take` in pieces of at most 64 KiB, in order; nothing for
    // absent or empty content. Throws std::runtime_error when the message cannot be read, and
    // lets whatever `take` throws pass.
    void read(const std::function<void(std::string_view)>& take) const;
    // The whole decoded content in memory (for small parts).
    std::string read_all() const;

  private:
    std::shared_ptr<GMimePart> part_;
};
