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
// The folder of the output folder that keeps every run's own records.
inline constexpr std::string_view kRunsFolderName = "runs";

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
    // The run's own folder (create_run_folder): its manifest, its checksums and its reports
    // stay there, whatever later runs into the same output folder write.
    std::filesystem::path run_folder;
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

// Creates the folder that keeps one run's records for good: runs/<utc_stamp>-<n> in
// `output_dir`, where n counts the runs kept there, this one included (raised while the name is
// taken). Never reuses a folder. Throws std::filesystem::filesystem_error.
std::filesystem::path create_run_folder(const std::filesystem::path& output_dir,
                                        std::string_view utc_stamp);

// The manifest's JSON text: the inputs with their digests, the tools' versions, the times, the
// identifiers (and those no message carried), each matched message with its copy and saved
// attachments, the reports, and every item whose words were not searched, with the reason.
// Files in the output folder are named relative to it, with "/" between folders.
std::string evidence_manifest_json(const ManifestFacts& facts);

// The line that sha256sum writes for a file `name` with the digest `sha256`, line feed included.
// A name holding a backslash, a line feed or a carriage return has them written as \\, \n and
// \r, and the line then starts with a backslash, as sha256sum does.
std::string sha256sum_line(std::string_view sha256, std::string_view name);

// Keeps the run's records in its run folder, then puts the latest copies at the top of the
// output folder:
// - each report the run wrote at the top of the output folder is copied into the run folder;
// - the run folder gets evidence_manifest.json and SHA256SUMS, which lists every file of the
//   manifest (the evidence and the run folder's reports) and the manifest itself, named
//   relative to the output folder: "sha256sum -c runs/<run>/SHA256SUMS" run in the output folder
//   checks them, after any number of later runs, since nothing a later run writes has those
//   names;
// - the top of the output folder gets a copy of the manifest and a SHA256SUMS of the run's lines
//   together with the run folder's SHA256SUMS, the top-level report copies and the manifest
//   copy, so "sha256sum -c SHA256SUMS" there checks the latest run whole. Both replace the
//   earlier run's, whose own records stay in its run folder.
// Returns the top-level manifest's path; throws file_io::FileError when a file cannot be
// written, std::invalid_argument without a run folder.
std::filesystem::path write_evidence_manifest(const ManifestFacts& facts);
