#pragma once

#include <functional>
#include <string>
#include <utility>

// Receives one status-log line of a run (UTF-8, without a line break).
using RunLog = std::function<void(const std::string&)>;

// What a run shows the analyst. The tab implements it by posting to the GUI thread; a test
// records the calls.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void log(const std::string& line) = 0;
    virtual void init_progress(int total) = 0;
    virtual void step_progress() = 0;
    virtual void hide_progress() = 0;
    // Shows an error box and returns only once the analyst has closed it.
    virtual void error_box(const std::string& title, const std::string& text) = 0;
    // The keep-temporary-files choice as it stands now (safe to call from the worker).
    virtual bool keep_temporary_files() = 0;
    // Whether the analyst has asked the run to stop (safe to call from the worker); the run looks
    // between files and while readpst runs.
    virtual bool cancelled() { return false; }
};

// Shows nothing and keeps no temporary files: for drivers that want only the files a run writes.
// Error-box texts go to `on_error` when one is given.
class SilentRunObserver : public RunObserver {
  public:
    SilentRunObserver() = default;
    explicit SilentRunObserver(std::function<void(const std::string&)> on_error)
        : on_error_(std::move(on_error)) {}
    void log(const std::string&) override {}
    void init_progress(int) override {}
    void step_progress() override {}
    void hide_progress() override {}
    void error_box(const std::string&, const std::string& text) override {
        if (on_error_) {
            on_error_(text);
        }
    }
    bool keep_temporary_files() override { return false; }

  private:
    std::function<void(const std::string&)> on_error_;
};
