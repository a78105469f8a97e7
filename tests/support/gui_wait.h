#pragma once

#include <functional>

namespace testing_support {

// Runs the event loop until `done` holds; fails the test when it does not within `timeout_ms`.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 300000);

}  // namespace testing_support
