#include <nlohmann/json.hpp>

#include "extraction/report/exposure_reports.h"

using ordered_json = nlohmann::ordered_json;

namespace {

ordered_json time_json(const std::optional<int64_t>& micros) {
    return micros ? ordered_json(exposure_time(micros)) : ordered_json(nullptr);
}

}  // namespace

ordered_json exposure_headline_json(const ExposureHeadline& h) {
    return {{"accessed_items", h.accessed_items},
            {"identifiers", h.identifiers},
            {"found", h.found},
            {"found_several_times", h.found_several},
            {"not_found", h.not_found},
            {"presumed_read_by_sync", h.sync_presumed},
            {"messages_with_keyword_hits", h.keyword_hits},
            {"attachments_not_searchable", h.attachments_not_searchable}};
}

ordered_json exposure_json_value(const ExposureTable& table) {
    ordered_json data;
    data["has_access_log"] = table.has_access_log;
    data["headline"] = exposure_headline_json(table.headline);
    data["coverage"] = table.coverage;
    ordered_json messages = ordered_json::array();
    for (const ExposureRow& row : table.rows) {
        ordered_json keywords = ordered_json::array();
        for (const KeywordCount& count : row.keywords) {
            keywords.push_back({{"keyword", count.keyword}, {"count", count.count}});
        }
        ordered_json snippets = ordered_json::array();
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(
                {{"source", snippet.source}, {"keyword", snippet.keyword}, {"text", snippet.text}});
        }
        messages.push_back({{"class", exposure_class_text(row.klass)},
                            {"basis", basis_text(row.basis)},
                            {"message_id", row.message_id},
                            {"subject", row.subject},
                            {"pst_folder", row.pst_folder},
                            {"date", row.date},
                            {"from", row.from},
                            {"first_access", time_json(row.first_access)},
                            {"last_access", time_json(row.last_access)},
                            {"addresses", row.addresses},
                            {"network", row.networks},
                            {"sessions", row.sessions},
                            {"clients", row.clients},
                            {"scanned", row.scanned},
                            {"keyword_total", row.keyword_total},
                            {"keywords", std::move(keywords)},
                            {"snippets", std::move(snippets)},
                            {"attachments", row.attachments},
                            {"attachments_not_searched", row.unsearchable},
                            {"reader_notes", row.reader_notes},
                            {"evidence_path", row.evidence_path},
                            {"sha256", row.sha256}});
    }
    data["messages"] = std::move(messages);
    ordered_json not_found = ordered_json::array();
    for (const NotFoundRow& row : table.not_found) {
        not_found.push_back({{"message_id", row.message_id},
                             {"basis", basis_text(row.basis)},
                             {"first_access", time_json(row.first_access)},
                             {"last_access", time_json(row.last_access)},
                             {"folders", row.folders},
                             {"addresses", row.addresses},
                             {"network", row.networks},
                             {"sessions", row.sessions},
                             {"clients", row.clients},
                             {"subjects", row.subjects},
                             {"record_ids", row.record_ids}});
    }
    data["not_found"] = std::move(not_found);
    return data;
}

std::string exposure_json_text(const ordered_json& data, int indent) {
    return data.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

std::string exposure_json(const ExposureTable& table) {
    return exposure_json_text(exposure_json_value(table), 2);
}
