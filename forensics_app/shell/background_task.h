#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// What a piece of background work sees of its task: where it reports how far it has got, and
// whether it has been asked to stop. Called on the work's own thread.
class TaskProgress {
  public:
    virtual ~TaskProgress() = default;
    // Stage `stage` (a small number to which the receiver gives a meaning) has done `done` of
    // `total`.
    virtual void report(int stage, uint64_t done, uint64_t total) = 0;
    virtual bool cancelled() const = 0;
};

// Runs one piece of work at a time on a thread of its own, and hands its progress and then its
// result to the thread this object lives on (the GUI thread) through that thread's event queue,
// in the order they were posted. The work must touch no widget and must not throw.
//
// Destroying the task asks the work to stop and waits for its thread; what the work posts after
// that never runs.
class BackgroundTask : public QObject, private TaskProgress {
    Q_OBJECT
  public:
    explicit BackgroundTask(QObject* parent = nullptr);
    ~BackgroundTask() override;

    // From start() until `done` has been called.
    bool running() const { return running_; }
    // Asks the work under way to stop; it sees this through TaskProgress::cancelled().
    void cancel();
    bool cancel_requested() const { return cancel_.load(); }

    // Runs `work` on a new thread, then `done` with its result on this object's thread. Does
    // nothing and returns false while another piece of work is running.
    template <typename Result>
    bool start(std::function<Result(TaskProgress&)> work, std::function<void(Result&)> done) {
        if (!begin()) {
            return false;
        }
        thread_ = std::thread([this, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<Result>(work(*this));
            post([this, done, result] {
                end();
                done(*result);
                Q_EMIT finished();
            });
        });
        return true;
    }

  Q_SIGNALS:
    // The latest progress of a stage in thousandths; at most one signal per thousandth.
    void progressed(int stage, int permille);
    // After a piece of work's `done` has run.
    void finished();

  private:
    bool begin();
    void end();
    void join();
    void post(std::function<void()> task);
    void report(int stage, uint64_t done, uint64_t total) override;
    bool cancelled() const override { return cancel_.load(); }

    std::thread thread_;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<int> last_reported_{-1};
};
