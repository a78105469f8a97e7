/*
 * Records each observer call in the public vectors that tests read. With echo, log lines also go
 * to standard output and error boxes to standard error. logged looks for an exact line;
 * logged_prefix looks for any line that starts with the prefix.
 */
#include "support/recording_observer.h"

#include <algorithm>
#include <iostream>

namespace testing_support {

void RecordingObserver::log(const std::string& line) {
    lines.push_back(line);
    if (echo_) {
        std::cout << line << '\n';
    }
}

void RecordingObserver::init_progress(int total) {
    total_files = total;
    progress.push_back("init " + std::to_string(total));
}

void RecordingObserver::error_box(const std::string& title, const std::string& text) {
    boxes.push_back(title + ": " + text);
    if (echo_) {
        std::cerr << title << ": " << text << '\n';
    }
}

bool RecordingObserver::logged(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool RecordingObserver::logged_prefix(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

}  // namespace testing_support
