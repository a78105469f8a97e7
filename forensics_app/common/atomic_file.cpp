#include "common/atomic_file.h"

#include <QSaveFile>

#ifdef __linux__
#include <fcntl.h>
#endif

#include "common/sha256.h"

namespace file_io {

namespace {

QString qt_path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

thread_local CommitJournal* active_journal = nullptr;

}  // namespace

CommitJournal::CommitJournal() : previous_(active_journal) {
    active_journal = this;
}

CommitJournal::~CommitJournal() {
    active_journal = previous_;
}

CommitJournal* CommitJournal::current() {
    return active_journal;
}

void CommitJournal::record(WrittenFile file) {
    if (previous_ != nullptr) {
        previous_->record(file);
    }
    files_.push_back(std::move(file));
}

const WrittenFile* CommitJournal::find(const std::filesystem::path& path) const {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (it->path == path) {
            return &*it;
        }
    }
    return nullptr;
}

AtomicFile::AtomicFile(const std::filesystem::path& path, LineEnds line_ends)
    : path_(path),
      line_ends_(line_ends),
      file_(std::make_unique<QSaveFile>(qt_path(path))),
      journal_(CommitJournal::current()) {
    // Line ends are converted here rather than by the device, so the digest covers the bytes
    // exactly as they reach the file.
    if (!file_->open(QIODevice::WriteOnly)) {
        throw FileError(FileError::Action::create, path_, file_->errorString().toStdString());
    }
    if (journal_ != nullptr) {
        hash_ = std::make_unique<Sha256>();
    }
}

AtomicFile::~AtomicFile() = default;  // QSaveFile removes an uncommitted temporary file

void AtomicFile::write(std::string_view bytes) {
    if (line_ends_ == LineEnds::as_written || kPlatformLineEnd == "\n") {
        write_through(bytes);
        return;
    }
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 32);
    for (const char c : bytes) {
        if (c == '\n') {
            converted.append(kPlatformLineEnd);
        } else {
            converted.push_back(c);
        }
    }
    write_through(converted);
}

void AtomicFile::write_through(std::string_view bytes) {
    if (file_->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        throw FileError(FileError::Action::write, path_, file_->errorString().toStdString());
    }
    if (hash_) {
        hash_->update(bytes);
    }
    size_ += bytes.size();
#ifdef __linux__
    // A large file's pages are sent to the disk while the rest is still being made, rather than
    // all at once by the sync that commit() waits for. Only a start: commit() still syncs.
    constexpr std::uint64_t kDiskStep = std::uint64_t{8} << 20;
    if (size_ - handed_to_disk_ >= kDiskStep && file_->flush()) {
        const int fd = file_->handle();
        if (fd >= 0) {
            sync_file_range(fd, static_cast<off64_t>(handed_to_disk_),
                            static_cast<off64_t>(size_ - handed_to_disk_), SYNC_FILE_RANGE_WRITE);
        }
        handed_to_disk_ = size_;
    }
#endif
}

WrittenFile AtomicFile::commit() {
    if (!file_->commit()) {
        throw FileError(FileError::Action::write, path_, file_->errorString().toStdString());
    }
    WrittenFile written{path_, size_, hash_ ? hash_->hex_digest() : std::string()};
    if (journal_ != nullptr) {
        journal_->record(written);
    }
    return written;
}

WrittenFile write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                  LineEnds line_ends) {
    AtomicFile file(path, line_ends);
    file.write(bytes);
    return file.commit();
}

WrittenFile copy_file_atomically(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    // The source is opened first, so a missing source creates nothing.
    std::unique_ptr<AtomicFile> file;
    read_in_pieces(from, [&](std::string_view piece) {
        if (!file) {
            file = std::make_unique<AtomicFile>(to);
        }
        file->write(piece);
    });
    if (!file) {  // an empty source
        file = std::make_unique<AtomicFile>(to);
    }
    return file->commit();
}

}  // namespace file_io
