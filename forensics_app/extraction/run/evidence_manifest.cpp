/*
 * Produces a run's JSON evidence manifest and its SHA-256 checksum files. build_manifest assembles
 * the JSON from ManifestFacts; WrittenFiles maps each path to its latest entry in the written-file
 * list and records which paths it has listed, so the checksum list covers exactly the listed files
 * in listing order. write_evidence_manifest first copies the top-level reports into the run
 * folder, builds the manifest over that extended list, writes the manifest and checksums into the
 * run folder, then copies the manifest and a wider checksum file to the output folder.
 * create_run_folder names each run folder after a stamp and a number.
 */
#include "extraction/run/evidence_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kReportNames[] = {
    "compromised_emails_report.csv", "keyword_scan_report.json", "email_scan_results.html",
    "exposure_report.html",          "exposure_report.csv",      "exposure_report.json"};

// `path` relative to `base`, or nothing when it does not lie inside `base`.
std::optional<fs::path> inside(const fs::path& path, const fs::path& base) {
    // Normalization is purely lexical, with no disk access or link resolution; an empty result
    // means no relative path exists (another root), a leading ".." means outside, and `base`
    // itself gives "." and counts as inside.
    fs::path relative = path.lexically_normal().lexically_relative(base.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative;
}

// `path` relative to `base` with "/" between folders when it lies inside `base`; as it stands
// otherwise.
std::string relative_name(const fs::path& path, const fs::path& base) {
    const std::optional<fs::path> relative = inside(path, base);
    // generic_string puts '/' between folders, so manifest names read the same on every platform.
    return relative ? relative->generic_string() : path.generic_string();
}

std::string_view kind_name(NotSearched why) {
    switch (why) {
        case NotSearched::no:
            break;
        case NotSearched::unsupported_type:
            return "unsupported type";
        case NotSearched::encrypted:
            return "encrypted";
        case NotSearched::read_failed:
            return "read failed";
        case NotSearched::no_text:
            return "no text";
        case NotSearched::limit:
            return "bound reached";
    }
    // NotSearched::no breaks out of the switch to "searched"; so does any value the cases do not
    // name.
    return "searched";
}

json optional_text(const std::string& text) {
    // An unknown tool text becomes JSON null rather than "".
    return text.empty() ? json(nullptr) : json(text);
}

json input_entry(const InputFile& input) {
    if (input.path.empty()) {
        return nullptr;
    }
    // fs::absolute resolves against the current directory at the time the manifest is built.
    json entry = {{"path", fs::absolute(input.path).string()}};
    if (input.digest) {
        entry["size"] = input.digest->size;
        entry["sha256"] = input.digest->sha256;
    } else {
        entry["size"] = nullptr;
        entry["sha256"] = nullptr;
        // Without a digest the entry carries null size and hash plus the recorded error text.
        entry["error"] = input.error;
    }
    return entry;
}

// The manifest's account of the files in the output folder, shared by the JSON and SHA256SUMS.
class WrittenFiles {
  public:
    explicit WrittenFiles(const ManifestFacts& facts) : facts_(facts) {
        if (facts.written != nullptr) {
            for (const file_io::WrittenFile& file : *facts.written) {
                // A path written more than once keeps its last entry, since later files overwrite
                // the map slot.
                by_path_[file.path.lexically_normal()] = &file;
            }
        }
    }

    // The file's entry, remembered as listed; null when nothing was written there.
    json entry(const fs::path& path) {
        if (path.empty()) {
            return nullptr;
        }
        json entry = {{"path", relative_name(path, facts_.output_dir)}};
        const auto it = by_path_.find(path.lexically_normal());
        // A path absent from the written list still gets an entry, with null size and hash, but
        // never joins in_order_, so it gets no checksum line.
        if (it == by_path_.end()) {
            entry["size"] = nullptr;
            entry["sha256"] = nullptr;
            return entry;
        }
        entry["size"] = it->second->size;
        entry["sha256"] = it->second->sha256.empty() ? json(nullptr) : json(it->second->sha256);
        // insert returns false for a path already listed or set aside, so each file enters
        // in_order_ at most once.
        if (listed_.insert(it->first).second) {
            in_order_.push_back(*it->second);
        }
        return entry;
    }

    // Counts the file at `path` as accounted for without listing it: a report's top-level copy,
    // which the next run replaces.
    void set_aside(const fs::path& path) { listed_.insert(path.lexically_normal()); }

    // Whether this run committed a file at `path`.
    bool written(const fs::path& path) const { return by_path_.count(path.lexically_normal()); }

    // The files written but not listed yet (none, as the run goes), in the order written.
    std::vector<const file_io::WrittenFile*> unlisted() const {
        std::vector<const file_io::WrittenFile*> rest;
        if (facts_.written != nullptr) {
            for (const file_io::WrittenFile& file : *facts_.written) {
                const fs::path key = file.path.lexically_normal();
                // The pointer comparison skips earlier writes of a path that was written again,
                // leaving only its latest entry.
                if (!listed_.count(key) && by_path_.at(key) == &file) {
                    rest.push_back(&file);
                }
            }
        }
        return rest;
    }

    // Copies: the journal may grow (and move its entries) while the manifest is written.
    const std::vector<file_io::WrittenFile>& listed() const { return in_order_; }

  private:
    // facts_ and by_path_ refer into the caller's facts and written list, so both must outlive
    // this object and the list must not grow while it is used.
    const ManifestFacts& facts_;
    std::map<fs::path, const file_io::WrittenFile*> by_path_;
    std::set<fs::path> listed_;
    std::vector<file_io::WrittenFile> in_order_;
};

// Attachments are listed before the copy, and entry() appends to the listing order, so checksum
// lines follow each message's attachments and then its copy.
json message_entry(const MessageEvidence& message, const ManifestFacts& facts,
                   WrittenFiles& files) {
    json entry = {{"message_id", message.message_id},
                  {"source", relative_name(message.source, facts.readpst_folder)}};
    // The subject is read only when the record index is set and within range; otherwise it is
    // null.
    const EmailScanResult* record =
        message.record && facts.records && *message.record < facts.records->size()
            ? &(*facts.records)[*message.record]
            : nullptr;
    entry["subject"] = record ? json(record->subject) : json(nullptr);
    json attachments = json::array();
    for (const auto& [name, path] : message.attachments) {
        json attachment = {{"name", name}};
        // update merges path, size and sha256 into the object after "name".
        attachment.update(files.entry(path));
        attachments.push_back(std::move(attachment));
    }
    // How its readers read an attachment (pages read by OCR), when they said.
    for (const MessageEvidence::ReaderNote& note : message.reader_notes) {
        // Notes pointing past the attachment list are dropped; the first push_back turns the null
        // "reader_notes" member into an array.
        if (note.attachment < attachments.size()) {
            attachments[note.attachment]["reader_notes"].push_back(
                {{"source", note.source}, {"notes", note.notes}});
        }
    }
    entry["attachments_folder"] =
        message.attachments_folder.empty()
            ? json(nullptr)
            : json(relative_name(message.attachments_folder, facts.output_dir));
    entry["attachments"] = std::move(attachments);
    entry["copy"] = files.entry(message.copy);
    if (!message.copy_error.empty()) {
        entry["copy_error"] = message.copy_error;
    }
    return entry;
}

json not_searched_entry(const UnsearchedItem& item, const ManifestFacts& facts) {
    const MessageEvidence* message =
        item.message && facts.evidence && *item.message < facts.evidence->messages.size()
            ? &facts.evidence->messages[*item.message]
            : nullptr;
    const bool whole_message = item.attachment.empty();
    json entry;
    entry["message_id"] = message ? json(message->message_id) : json(nullptr);
    entry["message_copy"] = message && !message->copy.empty()
                                ? json(relative_name(message->copy, facts.output_dir))
                                : json(nullptr);
    // An item of a known message takes that message's source; a file whose identifier could not be
    // read names its own file, both relative to the readpst folder.
    const fs::path source = message ? message->source : item.file;
    entry["source"] = relative_name(source, facts.readpst_folder);
    entry["attachment"] = whole_message ? json(nullptr) : json(item.attachment);
    // A whole-message item has no separate file entry, since its file is already the source.
    entry["file"] = whole_message || item.file.empty()
                        ? json(nullptr)
                        : json(relative_name(item.file, facts.output_dir));
    entry["kind"] = kind_name(item.why);
    entry["reason"] = item.reason;
    return entry;
}

// The identifiers that no matched message carried, in order.
json not_found(const ManifestFacts& facts) {
    std::set<std::string> found;
    if (facts.evidence != nullptr) {
        for (const MessageEvidence& message : facts.evidence->messages) {
            found.insert(message.message_id);
        }
    }
    json missing = json::array();
    // Output follows facts.ids, so a missing identifier listed twice appears twice.
    for (const std::string& id : facts.ids) {
        if (!found.count(id)) {
            missing.push_back(id);
        }
    }
    return missing;
}

struct Manifest {
    std::string json_text;
    std::vector<file_io::WrittenFile> files;  // listed, in order
};

// The section order fixes the checksum order: message files first, then the run-folder reports,
// then any other file written.
Manifest build_manifest(const ManifestFacts& facts) {
    WrittenFiles files(facts);
    json manifest;
    manifest["manifest"] = "Quelvane evidence manifest";
    manifest["program"] = {{"name", "Quelvane"}, {"version", QUELVANE_VERSION}};
    manifest["started"] = facts.started;
    manifest["ended"] = facts.ended;
    if (facts.cancelled) {
        // A stopped run: what it saved is listed below, but the mailbox was not searched whole.
        manifest["cancelled"] = {{"files_examined", facts.cancelled->files_examined},
                                 {"files_total", facts.cancelled->files_total},
                                 {"reports_written", false}};
    }
    manifest["output_directory"] = fs::absolute(facts.output_dir).string();
    manifest["run_folder"] = facts.run_folder.empty()
                                 ? json(nullptr)
                                 : json(relative_name(facts.run_folder, facts.output_dir));
    manifest["tools"] = {{"readpst", optional_text(facts.readpst_version)},
                         {"ocr_engine", optional_text(facts.ocr_engine)},
                         {"pdf_library", optional_text(facts.pdf_library)}};
    manifest["inputs"] = {{"pst", input_entry(facts.pst)},
                          {"keyword_file", input_entry(facts.keyword_file)}};
    manifest["keywords"] = {{"count", facts.keywords.size()}, {"list", facts.keywords}};
    manifest["identifiers"] = {
        {"count", facts.ids.size()}, {"list", facts.ids}, {"not_found", not_found(facts)}};

    json messages = json::array();
    if (facts.evidence != nullptr) {
        for (const MessageEvidence& message : facts.evidence->messages) {
            messages.push_back(message_entry(message, facts, files));
        }
    }
    manifest["messages"] = std::move(messages);

    // The reports as the run folder keeps them; their top-level copies are the latest run's.
    json reports = json::array();
    for (const std::string_view name : kReportNames) {
        const fs::path kept = facts.run_folder / name;
        // Only report copies committed in the run folder this run are listed; the top-level names
        // are set aside regardless, so they never land in other_files.
        if (!facts.run_folder.empty() && files.written(kept)) {
            reports.push_back(files.entry(kept));
        }
        files.set_aside(facts.output_dir / name);
    }
    manifest["reports"] = std::move(reports);

    json others = json::array();
    // Called after the reports are set aside, so it yields the written files no earlier section
    // mentioned; entry() then appends each to the listing order.
    for (const file_io::WrittenFile* file : files.unlisted()) {
        others.push_back(files.entry(file->path));
    }
    manifest["other_files"] = std::move(others);

    json not_searched = json::array();
    if (facts.evidence != nullptr) {
        for (const UnsearchedItem& item : facts.evidence->not_searched) {
            not_searched.push_back(not_searched_entry(item, facts));
        }
    }
    manifest["not_searched"] = std::move(not_searched);
    // Names the checksum file before it exists; write_evidence_manifest writes it afterwards at
    // this path.
    manifest["checksums"] = relative_name(facts.run_folder / kChecksumsName, facts.output_dir);
    // Indent 2, non-ASCII kept as UTF-8, invalid UTF-8 replaced with U+FFFD rather than throwing,
    // and a final newline added.
    return {manifest.dump(2, ' ', false, json::error_handler_t::replace) + "\n", files.listed()};
}

}  // namespace

std::string evidence_manifest_json(const ManifestFacts& facts) {
    return build_manifest(facts).json_text;
}

std::string sha256sum_line(std::string_view sha256, std::string_view name) {
    // A name holding '\', LF or CR makes the line start with '\' and those characters escaped:
    // hash H with name "a\b" gives "\H  a\\b".
    const bool escaped = name.find_first_of("\\\n\r") != std::string_view::npos;
    std::string line;
    // The 4 covers the two spaces, the newline and a possible leading backslash.
    line.reserve(sha256.size() + name.size() + 4);
    if (escaped) {
        line += '\\';
    }
    line.append(sha256);
    line += "  ";
    for (const char c : name) {
        if (!escaped) {
            line += c;
        } else if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

fs::path create_run_folder(const fs::path& output_dir, std::string_view utc_stamp) {
    const fs::path runs = output_dir / kRunsFolderName;
    fs::create_directories(runs);
    std::size_t number = 1;
    // Every entry in the runs folder counts, run folder or not: with 2 entries the first try is
    // "<stamp>-3".
    for (const auto& entry : fs::directory_iterator(runs)) {
        (void)entry;
        ++number;
    }
    for (;; ++number) {
        fs::path folder = runs / (std::string(utc_stamp) + "-" + std::to_string(number));
        // create_directory returns false when the name already exists, so the loop moves to the
        // next number; other failures throw.
        if (fs::create_directory(folder)) {
            return folder;
        }
    }
}

fs::path write_evidence_manifest(const ManifestFacts& facts) {
    if (facts.run_folder.empty() || !inside(facts.run_folder, facts.output_dir)) {
        throw std::invalid_argument("no run folder inside the output folder for the manifest");
    }
    // A journal of its own, so the digests are known even outside a run's journal.
    file_io::CommitJournal journal;
    // The copy's written list is a local vector, so the report copies added below reach the
    // manifest without changing the caller's list.
    ManifestFacts kept = facts;
    std::vector<file_io::WrittenFile> written =
        facts.written ? *facts.written : std::vector<file_io::WrittenFile>{};
    std::vector<file_io::WrittenFile> top_reports;
    for (const std::string_view name : kReportNames) {
        const fs::path top = facts.output_dir / name;
        // Searching from the end finds the latest write of each top-level report.
        const auto it =
            std::find_if(written.rbegin(), written.rend(), [&](const file_io::WrittenFile& file) {
                return file.path.lexically_normal() == top.lexically_normal();
            });
        if (it != written.rend()) {
            // *it is copied before `written` grows, because push_back may move the elements and
            // leave `it` dangling.
            top_reports.push_back(*it);
            written.push_back(file_io::copy_file_atomically(top, facts.run_folder / name));
        }
    }
    kept.written = &written;
    const Manifest manifest = build_manifest(kept);

    const fs::path run_manifest = facts.run_folder / kManifestName;
    // The manifest is written with the platform's line ends, and its checksum line uses the digest
    // this write returns.
    const file_io::WrittenFile manifest_file = file_io::write_file_atomically(
        run_manifest, manifest.json_text, file_io::LineEnds::platform);
    std::string sums;
    for (const file_io::WrittenFile& file : manifest.files) {
        // Only files with a digest that lie inside the output folder get a line, named relative to
        // it.
        if (!file.sha256.empty() && inside(file.path, facts.output_dir)) {
            sums += sha256sum_line(file.sha256, relative_name(file.path, facts.output_dir));
        }
    }
    // The manifest's line comes last, after the files it lists; the checksum file cannot cover
    // itself.
    sums += sha256sum_line(manifest_file.sha256, relative_name(run_manifest, facts.output_dir));
    const fs::path run_sums = facts.run_folder / kChecksumsName;
    const file_io::WrittenFile sums_file = file_io::write_file_atomically(run_sums, sums);

    // The latest copies: the manifest, and checksums that also cover the top-level names.
    const fs::path top_manifest = facts.output_dir / kManifestName;
    const file_io::WrittenFile manifest_copy =
        file_io::copy_file_atomically(run_manifest, top_manifest);
    // The top-level checksum file extends the run's: the run checksum file, the top-level reports
    // and the top-level manifest copy.
    sums += sha256sum_line(sums_file.sha256, relative_name(run_sums, facts.output_dir));
    for (const file_io::WrittenFile& report : top_reports) {
        if (!report.sha256.empty()) {
            sums += sha256sum_line(report.sha256, relative_name(report.path, facts.output_dir));
        }
    }
    // The top-level manifest sits directly in the output folder, so its bare name is its relative
    // name.
    sums += sha256sum_line(manifest_copy.sha256, kManifestName);
    // Written last, so a failure in any earlier step leaves the previous top-level checksum file
    // untouched.
    file_io::write_file_atomically(facts.output_dir / kChecksumsName, sums);
    return top_manifest;
}
