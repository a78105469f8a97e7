#pragma once

#include <string_view>
#include <vector>

#include "audit/audit_table.h"
#include "audit/operation_columns.h"
#include "audit/report/html_out.h"
#include "audit/report/tree_views.h"

// The data from which the script of the large form of the page draws it (assets/lean.js), as
// script constants. Rows are numbered by their place in the view:
//   reportNote, reportLineEnd       the Filtered Table's date suffix; the CSV line end
//   reportColumns, reportRows       the view's text columns (DateTime left out) and each row's
//                                   cells in that order, null for a missing cell; the
//                                   cells as single-quoted script strings ("<" as \x3c),
//                                   recurring short cells as $s[n] (written once before)
//   reportEntries                   per row: tooltip extras, the Sync flag and the coded tree
//                                   lines (LineCoder), as lean.js reads them
//   reportTexts                     the texts the entries and ID lists refer to
//   reportGroupNames, reportGroups, reportGroupIds
//                                   the Digested Information groups: names, rows in time order
//                                   and message identifiers
//   reportTableNames, reportTableColumns
//                                   the Filtered Table's operation columns and their rows
//   reportTimeline                  every row in time order
// Other strings are JSON with every "<" written as \u003c.
void write_page_data(HtmlOut& out, const AuditView& view,
                     const std::vector<OperationColumn>& table_columns,
                     const std::vector<OperationGroup>& groups, std::string_view date_suffix);
