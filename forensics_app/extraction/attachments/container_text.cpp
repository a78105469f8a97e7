/*
 * Decides for each saved file whether it holds other files and either hands it to its own reader
 * or walks it item by item, writing each inner file to a fresh temporary slot and reading that
 * again through read_item, so containers nest. One WalkState is shared by every level of an
 * attachment's walk: it counts items and unpacked bytes and records the bound that stopped the
 * walk. Once that bound is set, every Walk refuses further items and reports the cut once for its
 * own container. The containers helpers at the end turn bounds and property strings into text.
 */
#include "extraction/attachments/container_text.h"

#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "common/unicode_text.h"
#include "extraction/attachments/container_walk.h"
#include "extraction/attachments/reader_table.h"
#include "extraction/attachments/readers.h"
#include "extraction/text/html_text.h"

namespace fs = std::filesystem;

namespace {

enum class ContainerKind { none, archive, mail, outlook_msg, tnef };

// Cuts at the last slash or backslash, so "a/b\c.pdf" gives "c.pdf"; a name that ends in a
// separator gives an empty string.
std::string last_component(std::string_view name) {
    const size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// Names decide first; the first four bytes are sniffed only for .dat files and for extensions that
// no reader takes, so ordinary documents are never opened here.
ContainerKind container_kind(const std::string& path) {
    const std::string extension = attachment_extension(path);
    static constexpr std::string_view kArchives[] = {
        ".zip", ".7z", ".rar", ".tar", ".tgz", ".tbz", ".tbz2", ".txz", ".gz", ".bz2", ".xz"};
    for (const std::string_view archive : kArchives) {
        if (extension == archive) {
            return ContainerKind::archive;
        }
    }
    if (extension == ".eml") {
        return ContainerKind::mail;
    }
    if (extension == ".msg") {
        return ContainerKind::outlook_msg;
    }
    if (unicode_text::to_lower(last_component(path)) == "winmail.dat") {
        return ContainerKind::tnef;
    }
    // A TNEF file under another name: a .dat file, or one of a type that no reader reads (an
    // application/ms-tnef part named after its message).
    if (extension == ".dat" || attachment_readers::reader_for_extension(extension) == nullptr) {
        try {
            if (containers::has_tnef_signature(attachment_readers::read_file_head(path, 4))) {
                return ContainerKind::tnef;
            }
        } catch (const std::exception&) {
            // Gives ContainerKind::none, so the file is passed to extract_attachment_text instead.
            return ContainerKind::none;  // its reader says why it cannot be read
        }
    }
    return ContainerKind::none;
}

std::string_view error_prefix(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::archive:
            return "Archive read error: ";
        case ContainerKind::mail:
            return "Email read error: ";
        case ContainerKind::outlook_msg:
            return "Outlook item read error: ";
        case ContainerKind::tnef:
            return "TNEF read error: ";
        case ContainerKind::none:
            break;
    }
    // Only ContainerKind::none reaches this generic prefix.
    return "Extraction error: ";
}

// A folder of our own under the system's temporary folder, made when first needed and removed
// with everything in it at the end.
class TempFolder {
  public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Errors are swallowed because a destructor must not throw; a failed removal leaves the folder
    // behind.
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }

    // A new, empty folder inside it for one item's file.
    fs::path new_slot() {
        if (path_.empty()) {
            // mkdtemp replaces the XXXXXX in place, so the string's writable buffer is handed to
            // it and then kept as the folder's path.
            std::string pattern = (fs::temp_directory_path() / "quelvane-items-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("cannot create a temporary folder for the items");
            }
            path_ = pattern;
        }
        // Slots are numbered from 1, one folder per item, so two items with the same base name
        // never clash and Walk::remove can delete the whole slot.
        fs::path slot = path_ / std::to_string(++slots_);
        fs::create_directory(slot);
        return slot;
    }

  private:
    fs::path path_;
    std::size_t slots_ = 0;
};

// A bound reached while an item's bytes were unpacked.
struct LimitReached {
    std::string bound;       // its name, for AttachmentText::bound_reached
    bool ends_walk = false;  // the whole attachment's bound, not the item's
};

// What the walk over one attachment shares across its levels.
struct WalkState {
    // These are references, so the state must not outlive the caller's limits, log and handler.
    const ContainerLimits& limits;
    const AttachmentLog& log;
    const SourceHandler& take;
    TempFolder temp;
    std::size_t members = 0;
    std::uint64_t bytes = 0;
    std::string cut_bound;  // set when a bound has ended the walk: its name
};

// For a max_depth of 4 this gives "nesting depth of 4 levels".
std::string depth_bound(const ContainerLimits& limits) {
    return "nesting depth of " + std::to_string(limits.max_depth) + " levels";
}

void read_item(WalkState& state, const std::string& path, const std::string& source, int depth);

// The items of one container, at `depth` (the saved attachment's container is depth 1).
class Walk : public containers::ItemSink {
  public:
    Walk(WalkState& state, std::string source, int depth)
        : state_(state), source_(std::move(source)), depth_(depth) {}

    bool gave_anything() const { return gave_; }

    void text(const std::string& item, std::string content) override {
        // Only text that has_words accepts marks the container as having given something.
        if (!has_words(content)) {
            return;  // an empty subject or body, as a message's own
        }
        gave_ = true;
        state_.take(name_of(item), AttachmentText::success(std::move(content)));
    }

    void file(const std::string& item, const containers::ContentReader& read) override {
        // admit counts the item before any bytes are read, so a refused item costs nothing.
        if (!admit()) {
            return;
        }
        const std::string name = name_of(item);
        std::string base = last_component(item);
        // A base name that is empty or that could point outside the slot is replaced by "item".
        if (base.empty() || base == "." || base == "..") {
            base = "item";
        }
        fs::path saved;
        try {
            saved = state_.temp.new_slot() / base;
            write_bounded(saved, read);
        } catch (const LimitReached& limit) {
            // saved is still empty when new_slot threw; remove then does nothing.
            remove(saved);
            state_.take(name, AttachmentText::bound_reached(limit.bound));
            // An item over its own bound loses only itself; the attachment's byte bound also stops
            // every later item through full().
            if (limit.ends_walk) {
                state_.cut_bound = limit.bound;
            }
            return;
        } catch (const std::exception& e) {
            remove(saved);
            state_.take(name, AttachmentText::failure(std::string("cannot unpack: ") + e.what()));
            return;
        }
        // The inner file is read at this container's level; read_item then refuses it if it is
        // itself a container and the depth bound is reached.
        read_item(state_, saved.string(), name, depth_);
        remove(saved);
    }

    void unsearched(const std::string& item, NotSearched why, const std::string& reason) override {
        gave_ = true;
        state_.take(name_of(item), AttachmentText::failure(reason, why));
    }

    void nested(const std::string& item, const std::function<void(ItemSink&)>& walk) override {
        if (!admit()) {
            return;
        }
        const std::string name = name_of(item);
        // With max_depth 4, a nested message found in a level-4 container is listed as over the
        // bound instead of being walked.
        if (depth_ >= state_.limits.max_depth) {
            state_.take(name, AttachmentText::bound_reached(depth_bound(state_.limits)));
            return;
        }
        Walk inner(state_, name, depth_ + 1);
        try {
            // If the walk throws, the items it handed before the error keep their sources.
            walk(inner);
        } catch (const std::exception& e) {
            state_.take(
                name, AttachmentText::failure(std::string("Outlook item read error: ") + e.what()));
            return;
        }
        // Runs only after a walk that did not throw.
        inner.note_if_empty();
    }

    bool full() const override { return !state_.cut_bound.empty(); }

    // Calls admit so that a full walk notes the cut for this container even when its reader has no
    // further item to offer.
    void items_left() override { admit(); }

    // A container without anything to search is listed, so that it never reads as searched.
    void note_if_empty() {
        if (!gave_ && !full()) {
            state_.take(source_, AttachmentText::success({}, "nothing to search inside"));
        }
    }

  private:
    std::string name_of(const std::string& item) const {
        return source_ + std::string(kSourceLevelSeparator) + item;
    }

    // Counts one more item; false, with the cut noted once, when the walk is over.
    bool admit() {
        // Set even for a refused item, so a container whose items were all cut off is not reported
        // as empty.
        gave_ = true;
        // With max_members 10,000, item 10,000 is admitted (members goes from 9,999 to 10,000) and
        // the next call sets the cut.
        if (!full() && state_.members >= state_.limits.max_members) {
            state_.cut_bound =
                "at most " + std::to_string(state_.limits.max_members) + " items per attachment";
        }
        if (full()) {
            // cut_noted_ belongs to this Walk while cut_bound is shared, so each container level
            // that meets the cut lists it once under its own name.
            if (!cut_noted_) {
                cut_noted_ = true;
                state_.take(source_, AttachmentText::bound_reached(
                                         state_.cut_bound + "; the items after it were not read"));
            }
            return false;
        }
        ++state_.members;
        return true;
    }

    // The item's bytes into `path`, counted against the bounds as they come.
    void write_bounded(const fs::path& path, const containers::ContentReader& read) {
        std::ofstream out(path, std::ios::binary);
        if (!out) {
            throw std::runtime_error("cannot create a temporary file for the item");
        }
        std::uint64_t written = 0;
        // Bytes are counted before they are written, so the piece that crosses a bound never
        // reaches the disk. With 256 MiB per item, a piece taking the count from 255 MiB to 257
        // MiB throws. The per-item bound is checked first, so it is the one reported when one
        // piece crosses both.
        read([&](std::string_view piece) {
            written += piece.size();
            state_.bytes += piece.size();
            if (written > state_.limits.max_member_bytes) {
                throw LimitReached{"at most " +
                                       containers::size_text(state_.limits.max_member_bytes) +
                                       " per item",
                                   false};
            }
            if (state_.bytes > state_.limits.max_total_bytes) {
                throw LimitReached{"at most " +
                                       containers::size_text(state_.limits.max_total_bytes) +
                                       " unpacked per attachment",
                                   true};
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (!out) {
                throw std::runtime_error("cannot write a temporary file for the item");
            }
        });
        // Closing flushes the stream; a write error that appears only then is caught here.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write a temporary file for the item");
        }
    }

    static void remove(const fs::path& path) {
        if (!path.empty()) {
            std::error_code ignored;
            // Deletes the item's whole slot folder, not just its file.
            fs::remove_all(path.parent_path(), ignored);
        }
    }

    WalkState& state_;
    std::string source_;
    int depth_;
    bool gave_ = false;
    bool cut_noted_ = false;
};

// Reads the file at `path` as `source`: a leaf by its reader, a container item by item.
// `depth` is the level of the container that holds it (0 for the saved attachment).
void read_item(WalkState& state, const std::string& path, const std::string& source, int depth) {
    // Leaves go to their reader directly; only containers use the depth bound and a Walk.
    const ContainerKind kind = container_kind(path);
    if (kind == ContainerKind::none) {
        state.take(source, extract_attachment_text(path, state.log));
        return;
    }
    // depth is the level of the holding container, so this container would be level depth + 1.
    // With max_depth 4, the saved attachment (depth 0) becomes level 1, and a container found at
    // depth 4 is refused.
    if (depth >= state.limits.max_depth) {
        state.take(source, AttachmentText::bound_reached(depth_bound(state.limits)));
        return;
    }
    Walk walk(state, source, depth + 1);
    try {
        switch (kind) {
            case ContainerKind::archive:
                containers::walk_archive(path, last_component(source), walk);
                break;
            case ContainerKind::mail:
                containers::walk_mail(path, walk);
                break;
            case ContainerKind::outlook_msg:
                containers::walk_outlook_msg(path, walk);
                break;
            case ContainerKind::tnef:
                // The TNEF reader gets the per-item byte bound as its own limit on the file.
                containers::walk_tnef(path, state.limits.max_member_bytes, walk);
                break;
            case ContainerKind::none:
                break;
        }
    } catch (const containers::BoundReached& bound) {
        // what() already names the bound, so no prefix is added.
        state.take(source, AttachmentText::bound_reached(bound.what()));
        return;
    } catch (const std::exception& e) {
        // The log gets the raw message; the stored failure gets it after sanitize_error_message,
        // which is also given the path.
        if (state.log) {
            state.log(std::string("    ") + std::string(error_prefix(kind)) + source + ": " +
                      e.what());
        }
        state.take(source, AttachmentText::failure(std::string(error_prefix(kind)) +
                                                   sanitize_error_message(e.what(), path)));
        return;
    }
    // Reached only when the walk ended without throwing.
    walk.note_if_empty();
}

}  // namespace

bool is_container_file(const std::string& path) {
    return container_kind(path) != ContainerKind::none;
}

void read_attachment_sources(const std::string& attachment_path, const std::string& name,
                             const AttachmentLog& log, const SourceHandler& take,
                             const ContainerLimits& limits) {
    // The counters start at zero and the temporary folder is made only when the first inner file
    // needs it.
    WalkState state{limits, log, take, {}, 0, 0, {}};
    try {
        read_item(state, attachment_path, name, 0);
    } catch (const std::exception& e) {
        // Any other exception from read_item ends as one failure under the attachment's own name;
        // sources already handed to take stay.
        take(name, AttachmentText::failure(std::string("Extraction error: ") +
                                           sanitize_error_message(e.what(), attachment_path)));
    }
}

namespace containers {

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // 268435456 gives "256 MiB" and 1000 gives "1000 bytes"; 0 divides evenly and gives "0 MiB".
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

bool has_tnef_signature(std::string_view head) {
    return head.starts_with(std::string_view("\x78\x9F\x3E\x22", 4));
}

std::string utf16le_to_utf8(std::string_view bytes) {
    size_t end = 0;
    // Steps through two-byte units from even offsets and stops at the first 00 00 unit; a lone
    // trailing odd byte is dropped. For "A\0B\0\0\0C\0", end stops at 4 and the result is "AB".
    while (end + 1 < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0')) {
        end += 2;
    }
    return attachment_readers::decode_utf16(bytes.substr(0, end), false);
}

std::string eight_bit_to_utf8(std::string_view bytes) {
    // When there is no NUL, find returns npos and the whole view is kept.
    bytes = bytes.substr(0, bytes.find('\0'));
    // Text that is already valid UTF-8 is kept unchanged and is not reinterpreted as Windows-1252.
    if (unicode_text::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    // Windows-1252: Latin-1 with printable characters in 0x80-0x9F.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x80 and from 0xA0 up keep their own value as the code point; in 0x80-0x9F,
        // table entries of 0 mark bytes that are dropped.
        const char32_t code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
        if (code != 0) {
            unicode_text::append_utf8(out, code);
        }
    }
    return out;
}

std::string html_body_text(std::string_view html) {
    return text::html_to_text(eight_bit_to_utf8(html));
}

}  // namespace containers
