#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_text.h"
#include "support/test_paths.h"

#ifdef QUELVANE_TEST_SOURCE_DIR
// Fills in the folders that support/test_paths.h reads from the environment when the test runs
// without it (a value that is already set is kept).
inline const bool kTestFoldersDefaulted = [] {
    setenv("QUELVANE_SOURCE_DIR", QUELVANE_TEST_SOURCE_DIR, 0);
    setenv("QUELVANE_FETCHED_DATA", QUELVANE_TEST_SOURCE_DIR "/realdata", 0);
    setenv("QUELVANE_REAL_DATA", QUELVANE_TEST_SOURCE_DIR "/tests/data/real", 0);
    return true;
}();
#endif

// A log callback that appends every line to `lines`.
inline AttachmentLog collect_into(std::vector<std::string>& lines) {
    return [&lines](const std::string& line) { lines.push_back(line); };
}

// Copies the committed fixture attachments/<name> into `dir` under `as` and returns the copy's
// path, so that a test controls the folder and the file name.
inline std::string copy_fixture(const testing_support::TempDir& dir, const std::string& name,
                                const std::string& as) {
    const auto target = dir.path() / as;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(testing_support::fixture("attachments/" + name), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

// Extracts a committed fixture and requires success; returns the text.
inline std::string fixture_text(const std::string& name) {
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(
        testing_support::fixture("attachments/" + name).string(), collect_into(log));
    EXPECT_TRUE(result.ok()) << name << ": " << result.error();
    EXPECT_TRUE(log.empty()) << name << ": " << (log.empty() ? "" : log.front());
    return result.text();
}
