#include "common/atomic_file.h"

#include <QSaveFile>

namespace file_io {

namespace {

QString qt_path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

AtomicFile::AtomicFile(const std::filesystem::path& path, LineEnds line_ends)
    : path_(path), file_(std::make_unique<QSaveFile>(qt_path(path))) {
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (line_ends == LineEnds::platform) {
        mode |= QIODevice::Text;
    }
    if (!file_->open(mode)) {
        throw FileError(FileError::Action::create, path_, file_->errorString().toStdString());
    }
}

AtomicFile::~AtomicFile() = default;  // QSaveFile removes an uncommitted temporary file

void AtomicFile::write(std::string_view bytes) {
    if (file_->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        throw FileError(FileError::Action::write, path_, file_->errorString().toStdString());
    }
}

void AtomicFile::commit() {
    if (!file_->commit()) {
        throw FileError(FileError::Action::write, path_, file_->errorString().toStdString());
    }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           LineEnds line_ends) {
    AtomicFile file(path, line_ends);
    file.write(bytes);
    file.commit();
}

}  // namespace file_io
