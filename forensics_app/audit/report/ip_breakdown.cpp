/*
 * Produces the IP Breakdown tab. ip_summaries makes one pass over the table and gathers each
 * client address's entry count, earliest time and per-operation shares. ip_breakdown_context looks
 * up network context for each summary, keeping the same order. write_ip_breakdown_panel writes the
 * HTML sections, and write_initialize_charts fills the chart script template from the same
 * summaries. Both writers name canvases "chart_" + ip_token(ip), so the script finds the panel's
 * canvases only if both are given the same summaries. Each writer calls checkpoint once per
 * address so a spilling HtmlOut can hand on large output.
 */
#include "audit/report/ip_breakdown.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "audit/ip_split.h"
#include "audit/report/report_assets.h"
#include "audit/report/report_text.h"
#include "audit/time_zones.h"
#include "common/date_time.h"
#include "common/page_template.h"

namespace {

// Returns null when the column is absent or holds instants, so callers treat both cases as "no
// such text column".
const TextColumn* text_column(const AuditTable& table, std::string_view name) {
    const auto index = table.find(name);
    if (!index || table.column(*index).is_instant) {
        return nullptr;
    }
    return &table.column(*index).text;
}

// Writes a JSON array of strings, separated by ", ".
void append_json_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        append_json_string(out, items[i], true);
    }
    out += ']';
}

}  // namespace

std::vector<IpSummary> ip_summaries(const AuditTable& table, std::string_view zone) {
    std::vector<IpSummary> summaries;
    const TextColumn* ips = text_column(table, "ClientIPAddress");
    // Without a ClientIPAddress column the result is empty, and the panel then writes nothing.
    if (!ips) {
        return summaries;
    }
    const TextColumn* operations = text_column(table, "Operation");
    const InstantColumn* times = nullptr;
    // First-seen times are gathered only when a DateTime column exists and holds instants.
    if (const auto index = table.find("DateTime"); index && table.column(*index).is_instant) {
        times = &table.column(*index).instants;
    }
    std::unordered_map<std::string_view, size_t> index;
    std::vector<std::optional<int64_t>> earliest;
    std::vector<std::unordered_map<std::string_view, size_t>> share_index;
    for (std::string& ip : split_addresses(table)) {
        summaries.push_back(IpSummary{std::move(ip), "N/A", "N/A", 0, {}});
    }
    for (size_t i = 0; i < summaries.size(); ++i) {
        // The keys view the strings inside summaries, so summaries must not grow after this loop;
        // a reallocation could move those strings and leave the keys dangling.
        index.emplace(summaries[i].ip, i);  // keys view the summaries' own texts
    }
    earliest.resize(summaries.size());
    share_index.resize(summaries.size());
    for (size_t row = 0; row < table.row_count(); ++row) {
        if (ips->is_missing(row)) {
            continue;
        }
        const auto it = index.find(ips->text(row));
        // Rows whose address is not among the split addresses are not counted.
        if (it == index.end()) {
            continue;
        }
        IpSummary& summary = summaries[it->second];
        ++summary.total_entries;
        if (times && !times->is_missing(row)) {
            auto& first = earliest[it->second];
            if (!first || times->values()[row] < *first) {
                first = times->values()[row];
            }
        }
        if (operations && !operations->is_missing(row)) {
            const std::string_view operation = operations->text(row);
            // share_index maps each operation to its slot in shares, so the first sighting appends
            // a share and later sightings only add to its count. This leaves shares in first-seen
            // order.
            auto [slot, added] =
                share_index[it->second].try_emplace(operation, summary.shares.size());
            if (added) {
                summary.shares.push_back({std::string(operation), 0, 0});
            }
            ++summary.shares[slot->second].count;
        }
    }
    for (size_t i = 0; i < summaries.size(); ++i) {
        IpSummary& summary = summaries[i];
        // The stable sort keeps ties in first-seen order. The slots in share_index are stale after
        // sorting, but they are not read again.
        std::stable_sort(
            summary.shares.begin(), summary.shares.end(),
            [](const OperationShare& a, const OperationShare& b) { return a.count > b.count; });
        for (OperationShare& share : summary.shares) {
            // An address with no matching rows has no shares, so this loop never divides by a zero
            // total. Example: 1 of 3 entries gives 33.333…, which becomes 33.33.
            share.percent = round_half_even_2(static_cast<double>(share.count) /
                                              static_cast<double>(summary.total_entries) * 100.0);
        }
        // Without a time, both first-appearance fields keep "N/A".
        if (!earliest[i]) {
            continue;
        }
        summary.first_appearance_utc = format_datetime(*earliest[i]) + " UTC";
        if (zone != "UTC") {
            // When the conversion yields nothing, the local field stays "N/A", and the panel then
            // omits the local line.
            if (const auto local = convert_utc_to_timezone(earliest[i], zone)) {
                summary.first_appearance_local = local->text + " " + std::string(zone);
            }
        }
    }
    return summaries;
}

IpBreakdownContext ip_breakdown_context(const std::vector<IpSummary>& summaries,
                                        const IpContextSource& source) {
    IpBreakdownContext context;
    // contexts[i] belongs to summaries[i]; the panel and the legend both rely on this alignment.
    context.contexts.reserve(summaries.size());
    for (const IpSummary& summary : summaries) {
        context.contexts.push_back(source.lookup(summary.ip));
    }
    context.data = source.status();
    return context;
}

void write_ip_breakdown_panel(HtmlOut& out, const std::vector<IpSummary>& summaries,
                              std::string_view zone, const IpBreakdownContext* context) {
    // With no summaries, even the data note and the overall chart are skipped.
    if (summaries.empty()) {
        return;
    }
    std::string& o = out.text;
    if (context) {
        o += "<p class=\"ip-data-note\">";
        append_html_text(o, ip_data_line(context->data));
        o += "</p>\n";
        if (const std::string warning = ip_data_age_warning(context->data); !warning.empty()) {
            o += "<p class=\"ip-data-warning\"><strong>";
            append_html_text(o, warning);
            o += "</strong></p>\n";
        }
    }
    // The canvas id chart_overall_ip_traffic is the target of the overall chart in the charts
    // script.
    o += "<div class=\"ip-section\" style=\"flex-direction:column; align-items:center;\">\n"
         "<h3>Overall IP Traffic Distribution</h3>\n"
         "<div class=\"chart-container\" style=\"max-width:600px;\"><canvas "
         "id=\"chart_overall_ip_traffic\"></canvas></div>\n</div>\n";
    for (size_t n = 0; n < summaries.size(); ++n) {
        const IpSummary& summary = summaries[n];
        // The token serves as both the section id and the canvas id, and it must match the canvas
        // name that write_initialize_charts writes for the same address.
        const std::string token = ip_token(summary.ip);
        o += "<div class=\"ip-section\" id=\"ip_" + token + "\">\n<div class=\"ip-info\">\n";
        o += "<h3>IP Address: ";
        append_html_text(o, summary.ip);
        o += "</h3>\n<p><strong>First Seen:</strong><br>";
        append_html_text(o, summary.first_appearance_utc);
        if (zone != "UTC" && summary.first_appearance_local != "N/A") {
            o += "<div class=\"timezone-info\">";
            append_html_text(o, summary.first_appearance_local);
            o += "</div>";
        }
        o += "</p>\n<p><strong>Total Entries:</strong> " + std::to_string(summary.total_entries) +
             "</p>\n";
        // The size check keeps a context list shorter than the summaries from being read past its
        // end.
        if (context && n < context->contexts.size()) {
            const IpContext& where = context->contexts[n];
            o += where.known ? "<p class=\"ip-context known-good\">" : "<p class=\"ip-context\">";
            o += "<strong>Network:</strong> ";
            append_html_text(o, ip_context_text(where));
            o += "</p>\n";
        }
        o += "<h4>Operations Breakdown:</h4>\n<ul class=\"operation-list\">\n";
        for (const OperationShare& share : summary.shares) {
            o += "<li><strong>";
            append_html_text(o, share.operation);
            o += ":</strong> " + shortest_repr(share.percent) + "%</li>\n";
        }
        o += "</ul>\n</div>\n<div class=\"chart-container\"><canvas id=\"chart_" + token +
             "\"></canvas></div>\n</div>\n";
        out.checkpoint();
    }
}

void write_initialize_charts(HtmlOut& out, const std::vector<IpSummary>& summaries,
                             const IpBreakdownContext* context) {
    std::vector<std::string> addresses;
    // Counts are plain integers, so the totals array is assembled by hand without escaping.
    std::string totals = "[";
    for (size_t i = 0; i < summaries.size(); ++i) {
        addresses.push_back(summaries[i].ip);
        totals += (i > 0 ? ", " : "") + std::to_string(summaries[i].total_entries);
    }
    totals += ']';
    // The template is written in pieces: each up_to call appends the template text before the
    // named slot, and the value for that slot is appended right after it.
    PageTemplate charts(report_assets::charts_js);
    std::string& o = out.text;
    charts.up_to(o, "overall_labels");
    append_json_list(o, addresses);
    charts.up_to(o, "overall_data");
    o += totals;
    charts.up_to(o, "ip_charts");
    for (const IpSummary& summary : summaries) {
        // Each address becomes one object line holding its address, canvas id, operation labels
        // and percentages. The labels and percentages come from the shares in the same order.
        o += "        {\"ip\": ";
        append_json_string(o, summary.ip, true);
        o += ", \"canvas\": \"chart_" + ip_token(summary.ip) + "\", \"labels\": ";
        std::vector<std::string> labels;
        std::string data = "[";
        for (size_t i = 0; i < summary.shares.size(); ++i) {
            labels.push_back(summary.shares[i].operation);
            data += (i > 0 ? ", " : "") + shortest_repr(summary.shares[i].percent);
        }
        data += ']';
        append_json_list(o, labels);
        o += ", \"data\": " + data + "},\n";
        out.checkpoint();
    }
    charts.finish(o);
    // The legend script is written only with a context, after the charts template is finished, and
    // its list is in summary order.
    if (context) {
        std::vector<std::string> texts;
        for (const IpContext& where : context->contexts) {
            texts.push_back(ip_context_text(where));
        }
        PageTemplate legend(report_assets::ip_context_js);
        legend.up_to(o, "overall_context");
        append_json_list(o, texts);
        legend.finish(o);
    }
}
