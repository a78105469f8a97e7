#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A page, or a piece of one, with named slots written "{{name}}". The writer walks it front to
// back: the text up to each slot is copied as it stands and the caller fills the slot, so a page
// of any size is written in order without building it whole.
class PageTemplate {
  public:
    explicit PageTemplate(std::string_view text) : rest_(text) {}

    // Appends the text before the next slot, which must be `slot`, and steps past that slot.
    void up_to(std::string& out, std::string_view slot) {
        const size_t open = rest_.find("{{");
        const size_t close = open == std::string_view::npos ? open : rest_.find("}}", open + 2);
        if (close == std::string_view::npos || rest_.substr(open + 2, close - open - 2) != slot) {
            throw std::logic_error("page template: the next slot is not '" + std::string(slot) +
                                   "'");
        }
        out.append(rest_.substr(0, open));
        rest_.remove_prefix(close + 2);
    }

    // Appends the text after the last slot; every slot must have been filled.
    void finish(std::string& out) {
        if (rest_.find("{{") != std::string_view::npos) {
            throw std::logic_error("page template: a slot is left unfilled");
        }
        out.append(rest_);
        rest_ = {};
    }

  private:
    std::string_view rest_;
};
