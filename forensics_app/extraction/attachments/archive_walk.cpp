// Archives through libarchive, read as a stream from their file: one member at a time, in
// blocks.

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "extraction/attachments/attachment_text.h"
#include "extraction/attachments/container_walk.h"
#include "extraction/attachments/readers.h"

namespace containers {

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr && *text != '\0' ? text : "damaged archive";
}

// The member name of a lone compressed file: the container's name without its suffix.
std::string lone_member_name(const std::string& display_name) {
    const std::string extension = attachment_extension(display_name);
    std::string name = display_name.substr(0, display_name.size() - extension.size());
    if (extension == ".tgz") {
        name += ".tar";
    }
    return name.empty() ? "data" : name;
}

}  // namespace

void walk_archive(const std::string& path, const std::string& display_name, ItemSink& sink) {
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader) {
        throw attachment_readers::ReadError("cannot start the archive reader");
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    // A lone .gz, .bz2 or .xz file is one member; tar inside it is still read as tar, which bids
    // higher than raw data.
    archive_read_support_format_raw(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        throw attachment_readers::ReadError(error_of(reader.get()));
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            throw attachment_readers::ReadError(error_of(reader.get()));
        }
        const bool raw = archive_format(reader.get()) == ARCHIVE_FORMAT_RAW;
        if (raw && archive_filter_count(reader.get()) <= 1) {
            // Raw data without a compression filter: no archive at all.
            throw attachment_readers::ReadError("not an archive or compressed file");
        }
        if (archive_entry_filetype(entry) != AE_IFREG && !raw) {
            continue;  // folders, links, devices: nothing to read
        }
        if (sink.full()) {
            sink.items_left();
            return;
        }
        const char* pathname = archive_entry_pathname_utf8(entry);
        if (pathname == nullptr) {
            pathname = archive_entry_pathname(entry);
        }
        const std::string name = raw ? lone_member_name(display_name)
                                     : unicode_text::drop_invalid_utf8(pathname ? pathname : "");
        if (archive_entry_is_encrypted(entry)) {
            sink.unsearched(name, NotSearched::encrypted, "encrypted");
            continue;
        }
        sink.file(name, [&](const ByteSink& take) {
            char block[1 << 16];
            for (;;) {
                const la_ssize_t got = archive_read_data(reader.get(), block, sizeof block);
                if (got == 0) {
                    return;
                }
                if (got < 0) {
                    throw attachment_readers::ReadError(error_of(reader.get()));
                }
                take(std::string_view(block, static_cast<size_t>(got)));
            }
        });
    }
}

}  // namespace containers
