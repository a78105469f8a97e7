/*
 * Polls `done` every 2 ms while QTest::qWait keeps processing events; once the deadline passes it
 * records a non-fatal failure and returns false.
 */
#include "support/gui_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace testing_support {

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "gave up waiting after " << timeout_ms << " ms";
            return false;
        }
        QTest::qWait(2);
    }
    return true;
}

}  // namespace testing_support
