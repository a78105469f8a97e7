#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"
#include "audit/report/html_out.h"
#include "network/ip_context.h"

// One operation's part of an address's entries.
struct OperationShare {
    std::string operation;
    size_t count = 0;
    double percent = 0;  // count / total entries * 100, rounded half to even to 2 places
};

// What the IP Breakdown tab shows for one client address.
struct IpSummary {
    std::string ip;
    std::string first_appearance_utc;    // "YYYY-MM-DDTHH:MM:SS UTC", or "N/A"
    std::string first_appearance_local;  // "<time> <zone>", or "N/A" (zone UTC, or no time)
    size_t total_entries = 0;
    std::vector<OperationShare> shares;  // most frequent first, ties in first-seen order
};

// The summaries of every address of the whole table, in first-seen order ("N/A" and missing
// addresses left out). `zone` gives the second first-seen time.
std::vector<IpSummary> ip_summaries(const AuditTable& table, std::string_view zone);

// Where the addresses come from: one context per summary, in the same order, and the state of
// the data they were looked up in.
struct IpBreakdownContext {
    std::vector<IpContext> contexts;
    IpDataStatus data;
};

// Looks up every summary's address.
IpBreakdownContext ip_breakdown_context(const std::vector<IpSummary>& summaries,
                                        const IpContextSource& source);

// The panel of the IP Breakdown tab (empty without summaries). With `context`, a line on the
// address data (and its age warning) opens the panel and each address gets a "Network:" line.
void write_ip_breakdown_panel(HtmlOut& out, const std::vector<IpSummary>& summaries,
                              std::string_view zone, const IpBreakdownContext* context = nullptr);
// The script function initializeCharts with the chart data; with `context`, the overall chart's
// legend adds each address's context.
void write_initialize_charts(HtmlOut& out, const std::vector<IpSummary>& summaries,
                             const IpBreakdownContext* context = nullptr);
