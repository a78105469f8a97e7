/*
 * Keeps each source name at most once in the per-source lists: setting a source already listed
 * overwrites its value where it stands, otherwise the pair is appended at the end.
 */
#include "extraction/email_scan_result.h"

void EmailScanResult::set_matches(const std::string& source, KeywordCounts counts) {
    for (auto& [name, existing] : sensitive_matches) {
        if (name == source) {
            existing = std::move(counts);
            return;
        }
    }
    sensitive_matches.emplace_back(source, std::move(counts));
}

void EmailScanResult::set_file_path(const std::string& source, const std::string& path) {
    for (auto& [name, existing] : file_paths) {
        if (name == source) {
            existing = path;
            return;
        }
    }
    file_paths.emplace_back(source, path);
}
