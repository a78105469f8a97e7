#include "extraction/run/evidence.h"

#include "common/unicode_text.h"

std::string safe_subject(std::string_view subject) {
    const std::string text = unicode_text::drop_invalid_utf8(subject);
    std::string kept;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 1;
        const char32_t c = unicode_text::decode_at(text, pos, &length);
        const bool keep = c == ' ' || c == '-' || unicode_text::is_word_char(c);
        if (keep) {
            kept.append(text, pos, length);
        }
        pos += length;
    }
    size_t begin = kept.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return "Email";
    }
    kept = kept.substr(begin, kept.find_last_not_of(' ') + 1 - begin);
    // Cut to 50 characters (code points).
    size_t count = 0, pos = 0;
    while (pos < kept.size() && count < 50) {
        size_t length = 1;
        unicode_text::decode_at(kept, pos, &length);
        pos += length;
        ++count;
    }
    kept.resize(pos);
    return kept.empty() ? "Email" : kept;
}

std::string attachment_base_name(std::string_view name) {
    const size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

namespace {

// Something (a file, a folder, a link, even a dangling one) holds the name. A name that cannot
// be looked at counts as free: writing it then fails with the reason.
bool held_on_disk(const std::filesystem::path& path) {
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path, ec).type();
    return type != std::filesystem::file_type::not_found &&
           type != std::filesystem::file_type::none;
}

}  // namespace

template <typename Take>
std::filesystem::path RunNames::first_free(const std::filesystem::path& wanted, Take take) {
    if (!taken_.count(wanted) && take(wanted)) {
        taken_.insert(wanted);
        return wanted;
    }
    const std::string stem = wanted.stem().string();
    const std::string extension = wanted.extension().string();
    for (int n = 2;; ++n) {
        std::filesystem::path candidate =
            wanted.parent_path() / (stem + "_" + std::to_string(n) + extension);
        if (!taken_.count(candidate) && take(candidate)) {
            taken_.insert(candidate);
            return candidate;
        }
    }
}

std::filesystem::path RunNames::claim(const std::filesystem::path& wanted) {
    return first_free(wanted, [](const std::filesystem::path& p) { return !held_on_disk(p); });
}

std::filesystem::path RunNames::create_folder(const std::filesystem::path& wanted) {
    std::filesystem::create_directories(wanted.parent_path());
    // create_directory reports whether it made the folder, so a folder that appeared since the
    // name was looked at is never shared.
    return first_free(wanted, [](const std::filesystem::path& p) {
        return !held_on_disk(p) && std::filesystem::create_directory(p);
    });
}
