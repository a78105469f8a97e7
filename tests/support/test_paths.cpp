/*
 * Locates test inputs and wraps file reads, file writes and scratch folders. Each folder lookup
 * prefers an environment variable and otherwise falls back to a macro fixed at build time, so runs
 * can redirect data without rebuilding. Read and write failures are reported through gtest checks
 * rather than thrown.
 */
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

fs::path source_dir() {
    // A null result means the variable is unset. A set but empty variable is still used as given.
    const char* dir = std::getenv("QUELVANE_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(QUELVANE_SOURCE_DIR);
}

fs::path fixture(const std::string& relative) {
    return source_dir() / "tests" / "fixtures" / relative;
}

fs::path real_data_dir() {
    const char* dir = std::getenv("QUELVANE_REAL_DATA");
    return dir ? fs::path(dir) : fs::path(QUELVANE_REAL_DATA);
}

fs::path fetched_data_dir() {
    const char* dir = std::getenv("QUELVANE_FETCHED_DATA");
    return dir ? fs::path(dir) : fs::path(QUELVANE_FETCHED_DATA);
}

fs::path real_purview_export() {
    return real_data_dir() / "audit" / "huntress-ctf-2023_rogue-inbox_purview.csv";
}

fs::path enron_pst() {
    return fetched_data_dir() / "pst" / "pst-extractor-1.12.0__enron.pst";
}

fs::path ip_data_dir() {
    const char* dir = std::getenv("QUELVANE_IP_DATA_DIR");
    return dir ? fs::path(dir) : fs::path(QUELVANE_IP_DATA_DIR);
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // EXPECT lets the test continue, and an unreadable file then yields empty text.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE in a void function returns only from write_bytes; the calling test keeps
    // running.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

TempDir::TempDir() {
    std::random_device rd;
    const auto base = fs::temp_directory_path();
    for (;;) {
        // create_directory returns false when the name already exists, so a collision draws a new
        // random name instead of reusing another folder.
        path_ = base / ("quelvane-test-" + std::to_string(rd()));
        if (fs::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; if removal fails, the folder is
    // left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace testing_support
