#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "audit/audit_table.h"

class IpContextSource;

// What the audit HTML report is made of.
struct AuditReportInput {
    AuditView view;                           // the rows shown (table, CSV, Digested, Timeline)
    std::shared_ptr<const AuditTable> whole;  // the whole loaded table (IP Breakdown)
    std::string title;                        // as typed; trimmed, "Audit Log Report" when blank
    std::string comments;                     // as typed; trimmed
    std::string timezone = "UTC";             // the selected zone
    // Where the addresses come from (country, network owner, known-good); without it the IP
    // Breakdown shows the addresses alone.
    std::shared_ptr<const IpContextSource> ip_context;
    bool display_local_time = false;  // the local-time switch
    // Optional, for a long export: told how far the page has got (parts written of all
    // parts), and asked now and then whether to stop; true stops the export, which then
    // leaves no file.
    std::function<void(int parts_done, int parts)> progress;
    std::function<bool()> cancelled;
    // Views of more rows give the large form of the page, whose script draws the panels from one
    // record per row; up to this many, every entry carries its tooltip and details in the markup.
    size_t full_markup_max_rows = 2000;
};

struct AuditReportResult {
    bool ok = false;
    std::string error;       // the failure's description when !ok
    bool cancelled = false;  // `cancelled` stopped it; no file was written
};

// The report title and comments as the page shows them.
std::string report_title(std::string_view typed);
std::string report_comments(std::string_view typed);
// " (Displayed in <zone>)" with the local-time switch on and a zone other than UTC, else " (UTC)".
std::string time_zone_note(bool display_local_time, std::string_view zone);

// Builds the page and writes it to `path` as it goes, into a temporary file in the same folder
// that replaces `path` only once the page is complete. On failure nothing is left behind and an
// existing file at `path` is untouched.
AuditReportResult render_audit_report(const AuditReportInput& input,
                                      const std::filesystem::path& path);

// The whole page in memory. Throws std::exception on the failures that end an export.
std::string render_audit_report_text(const AuditReportInput& input);
