/*
 * Runs one piece of work at a time on its own thread and posts its progress and result to this
 * object's thread as queued calls. begin and end bracket each run, and the destructor cancels the
 * work, then joins the thread.
 */
#include "shell/background_task.h"

#include <algorithm>

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask() {
    cancel();
    join();
}

void BackgroundTask::cancel() {
    cancel_.store(true);
}

bool BackgroundTask::begin() {
    if (running_) {
        return false;
    }
    join();
    cancel_.store(false);
    last_reported_.store(-1);
    running_ = true;
    return true;
}

void BackgroundTask::end() {
    running_ = false;
    // The thread has posted its last task and is leaving.
    join();
}

void BackgroundTask::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundTask::post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void BackgroundTask::report(int stage, uint64_t done, uint64_t total) {
    const int permille =
        total == 0 ? 1000 : static_cast<int>(std::min<uint64_t>(1000, done * 1000 / total));
    // Key example: stage 2 at 500 thousandths gives 2502, and a repeat of the last key posts
    // nothing.
    const int key = stage * 1001 + permille;
    if (last_reported_.exchange(key) == key) {
        return;
    }
    post([this, stage, permille] {
        if (running_) {
            Q_EMIT progressed(stage, permille);
        }
    });
}
