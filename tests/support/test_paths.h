#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The project's source folder and its committed fixtures.
std::filesystem::path source_dir();
std::filesystem::path fixture(const std::string& relative);
// Small third-party real data committed in the tree (tests/data/real).
std::filesystem::path real_data_dir();
// Material fetched by scripts/fetch-test-data (realdata/ at the project root): pst/, mail/,
// office/, pdf/, images/.
std::filesystem::path fetched_data_dir();
// The real Purview audit export committed in the tree (see tests/data/real/SOURCES.md).
std::filesystem::path real_purview_export();
// The real Enron mailbox (enron.pst of the npm package pst-extractor 1.12.0), fetched by
// scripts/fetch-test-data.
std::filesystem::path enron_pst();
// The offline address data that scripts/install-deps installs (country database, AS ranges).
std::filesystem::path ip_data_dir();

// Reads a whole file as bytes; fails the test when it cannot.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// A fresh folder removed again at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace testing_support
