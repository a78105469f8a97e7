#pragma once

#include <functional>
#include <string>
#include <string_view>

// Where the report's text goes: a buffer that is handed on in large pieces, so that a page of
// any size is written as it is built. Without a `spill` the whole text stays in `text`.
class HtmlOut {
  public:
    using Spill = std::function<void(std::string_view)>;
    static constexpr size_t kChunk = size_t{1} << 20;

    HtmlOut() = default;
    explicit HtmlOut(Spill spill) : spill_(std::move(spill)) { text.reserve(2 * kChunk); }

    std::string text;

    // Hands the buffered text on once enough has gathered.
    void checkpoint() {
        if (spill_ && text.size() >= kChunk) {
            flush();
        }
    }
    void flush() {
        if (spill_ && !text.empty()) {
            spill_(text);
            text.clear();
        }
    }

  private:
    Spill spill_;
};
