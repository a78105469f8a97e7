#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <filesystem>

// The tab starts "readpst" from the search path: while this lives, the stand-in readpst (built
// as FAKE_READPST, for tests that link quelvane_test_fake_readpst) comes first on it, copied into
// `dir`/bin.
class FakeReadpstOnPath {
  public:
    explicit FakeReadpstOnPath(const std::filesystem::path& dir) : old_path_(qgetenv("PATH")) {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::copy_file(FAKE_READPST, dir / "bin" / "readpst");
        qputenv("PATH", QByteArray((dir / "bin").c_str()) + ":" + old_path_);
    }
    ~FakeReadpstOnPath() { qputenv("PATH", old_path_); }
    FakeReadpstOnPath(const FakeReadpstOnPath&) = delete;
    FakeReadpstOnPath& operator=(const FakeReadpstOnPath&) = delete;

  private:
    QByteArray old_path_;
};
