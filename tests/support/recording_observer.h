#pragma once

#include <string>
#include <vector>

#include "extraction/run/run_observer.h"

namespace testing_support {

// Keeps what an extraction run shows: its log lines, its progress calls ("init N", "hide") and
// steps, and its error boxes ("TITLE: TEXT", closed at once). With `echo`, log lines also go to
// standard output and boxes to standard error (for the programs the browser tests drive).
class RecordingObserver : public RunObserver {
  public:
    explicit RecordingObserver(bool echo = false) : echo_(echo) {}

    void log(const std::string& line) override;
    void init_progress(int total) override;
    void step_progress() override { ++steps; }
    void hide_progress() override { progress.push_back("hide"); }
    void error_box(const std::string& title, const std::string& text) override;
    bool keep_temporary_files() override { return keep; }
    // Asks the run to stop once `stop_after_steps` files have been stepped through.
    bool cancelled() override { return stop_after_steps >= 0 && steps >= stop_after_steps; }

    bool logged(const std::string& line) const;
    bool logged_prefix(const std::string& prefix) const;

    std::vector<std::string> lines;
    std::vector<std::string> progress;
    std::vector<std::string> boxes;
    int steps = 0;
    int total_files = 0;
    // What keep_temporary_files answers.
    bool keep = false;
    // When to answer that the run is to stop; -1: never.
    int stop_after_steps = -1;

  private:
    bool echo_;
};

}  // namespace testing_support
