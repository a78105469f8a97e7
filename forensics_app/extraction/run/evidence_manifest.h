#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/sha256.h"
#include "extraction/email_scan_result.h"
#include "extraction/run/evidence.h"

inline constexpr std::string_view kManifestName = "evidence_manifest.json";
inline constexpr std::string_view kChecksumsName = "SHA256SUMS";

// One input file of a run as the run found it.
struct InputFile {
    std::string path;                  // as given; empty when the run had none
    std::optional<FileDigest> digest;  // none when it could not be read
    std::string error;                 // why not
};

// Everything a run's evidence manifest records.
struct ManifestFacts {
    std::string started;  // local times, ISO 8601 with the UTC offset
    std::string ended;
    std::filesystem::path output_dir;
    std::filesystem::path readpst_folder;  // where readpst wrote the message files
    std::string readpst_version;
    std::string ocr_engine;
    std::string pdf_library;
    InputFile pst;
    InputFile keyword_file;
    std::vector<std::string> keywords;  // the list the run searched for
    std::set<std::string> ids;          // cleaned identifiers
    std::vector<EmailScanResult> const* records = nullptr;
    RunEvidence const* evidence = nullptr;
    // Every file the run committed, with its digest (CommitJournal).
    std::vector<file_io::WrittenFile> const* written = nullptr;
    // Set when the analyst stopped the run: how far it got. A stopped run writes no reports.
    struct Cancelled {
        std::size_t files_examined = 0;
        std::size_t files_total = 0;
    };
    std::optional<Cancelled> cancelled;
};

// The manifest's JSON text: the inputs with their digests, the tools' versions, the times, the
// identifiers (and those no message carried), each matched message with its copy and saved
// attachments, the reports, and every item whose words were not searched, with the reason.
// Files in the output folder are named relative to it, with "/" between folders.
std::string evidence_manifest_json(const ManifestFacts& facts);

// The line that sha256sum writes for a file `name` with the digest `sha256`, line feed included.
// A name holding a backslash, a line feed or a carriage return has them written as \\, \n and
// \r, and the line then starts with a backslash, as sha256sum does.
std::string sha256sum_line(std::string_view sha256, std::string_view name);

// Writes evidence_manifest.json and then SHA256SUMS into the output folder, each replacing an
// earlier file of its name. SHA256SUMS lists every file of the manifest that lies in the output
// folder and the manifest itself, relative to the folder, so that "sha256sum -c SHA256SUMS" run
// there checks them. Returns the manifest's path; throws file_io::FileError when a file cannot
// be written.
std::filesystem::path write_evidence_manifest(const ManifestFacts& facts);
