/*
 * Writes the report's data as script constants that the page script reads: column names, a table
 * of shared strings, the row cells, coded per-entry lines, a table of texts, group and
 * per-operation table lists, and a time order. Everywhere, a row is written as its place in
 * view.rows, not as its table row number. LineCoder and text_number add to one LineTexts, which is
 * written only after the entries and group ids have taken their indices. Every list goes through
 * write_list, whose per-item checkpoint lets a spilling HtmlOut hand on output as it grows.
 */
#include "audit/report/page_data.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "audit/audit_fields.h"
#include "audit/csv_reader.h"
#include "audit/report/report_text.h"
#include "common/atomic_file.h"
#include "common/html_escape.h"

namespace {

// Bits of an entry's flags number: 1 marks a sync access and 2 marks that the row has its own
// timeline lines, so a row with both is written as 3.
constexpr uint64_t kSyncFlag = 1;
constexpr uint64_t kOwnTimelineLines = 2;

void append_number(std::string& out, uint64_t value) {
    out += std::to_string(value);
}

// `name = [` items `];` with a line break every `per_line` items.
template <typename Items, typename AppendItem>
void write_list(HtmlOut& out, std::string_view name, Items&& items, size_t per_line,
                AppendItem append_item) {
    std::string& o = out.text;
    o += "const ";
    o += name;
    o += " = [";
    // Example with per_line 3: items a, b, c and d give "[a,b,c,\nd];". With per_line 1 each item
    // starts a new line.
    size_t i = 0;
    for (auto& item : items) {
        if (i > 0) {
            o += i % per_line == 0 ? ",\n" : ",";
        }
        append_item(o, item);
        ++i;
        out.checkpoint();
    }
    o += "];\n";
}

// The text of a tooltip extra as its reportTexts index + 1, or 0 without one.
uint64_t text_number(LineTexts& texts, const std::optional<std::string>& text) {
    // Absent and empty texts both give 0, which is why real indices are shifted up by one: text 0
    // is written as 1.
    if (!text || text->empty()) {
        return 0;
    }
    return uint64_t{texts.index_of(*text)} + 1;
}

}  // namespace

void write_page_data(HtmlOut& out, const AuditView& view,
                     const std::vector<OperationColumn>& table_columns,
                     const std::vector<OperationGroup>& groups, std::string_view date_suffix) {
    const AuditTable& table = *view.table;
    std::string& o = out.text;
    // place maps a table row to its position in the view. Rows outside the view keep 0, so every
    // row passed to append_place is expected to be in view.rows.
    std::vector<uint32_t> place(table.row_count(), 0);
    for (size_t i = 0; i < view.rows.size(); ++i) {
        place[view.rows[i]] = static_cast<uint32_t>(i);
    }
    const auto append_place = [&place](std::string& s, uint32_t row) {
        append_number(s, place[row]);
    };
    const auto append_string = [](std::string& s, std::string_view text) {
        append_json_string(s, text, true);
    };

    o += "const reportNote = ";
    append_string(o, date_suffix);
    o += ";\nconst reportLineEnd = ";
    append_string(o, kPlatformLineEnd);
    o += ";\n";
    std::vector<std::string_view> names;
    std::vector<const TextColumn*> cells;
    for (const auto& column : table.columns()) {
        if (!column.is_instant) {
            names.push_back(column.name);
            cells.push_back(&column.text);
        }
    }
    // Passing names.size() as per_line keeps all the column names on one line.
    write_list(out, "reportColumns", names, names.size(), append_string);

    // Short cells that recur (operation, record type, user, ...) are written once in $s and
    // referred to from the rows as $s[n], which the script reads as the text itself.
    constexpr size_t kSharedMaxLength = 256;
    std::unordered_map<std::string_view, uint32_t> seen;
    for (uint32_t row : view.rows) {
        for (const TextColumn* column : cells) {
            if (!column->is_missing(row)) {
                const std::string_view text = column->text(row);
                // A reference "$s[n]" takes at least five characters, so texts of four bytes or
                // fewer are always written inline.
                if (text.size() > 4 && text.size() <= kSharedMaxLength) {
                    ++seen[text];
                }
            }
        }
    }
    std::vector<std::string_view> shared;
    std::unordered_map<std::string_view, uint32_t> shared_index;
    // A second pass numbers the texts seen more than once, in their order of first appearance over
    // the view. try_emplace gives each text only one index.
    for (uint32_t row : view.rows) {
        for (const TextColumn* column : cells) {
            if (column->is_missing(row)) {
                continue;
            }
            const std::string_view text = column->text(row);
            const auto it = seen.find(text);
            if (it != seen.end() && it->second > 1 &&
                shared_index.try_emplace(text, static_cast<uint32_t>(shared.size())).second) {
                shared.push_back(text);
            }
        }
    }
    seen.clear();
    write_list(out, "$s", shared, 1, append_script_string);
    write_list(out, "reportRows", view.rows, 1, [&](std::string& s, uint32_t row) {
        s += '[';
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) {
                s += ',';
            }
            // A missing cell is written as null, keeping every row's positions aligned with
            // reportColumns.
            if (cells[c]->is_missing(row)) {
                s += "null";
                continue;
            }
            const std::string_view text = cells[c]->text(row);
            if (const auto it = shared_index.find(text); it != shared_index.end()) {
                s += "$s[";
                append_number(s, it->second);
                s += ']';
            } else {
                // Single-quoted: the cells are mostly AuditData, JSON whose many double quotes a
                // JSON string would each escape.
                append_script_string(s, text);
            }
        }
        s += ']';
    });

    // Entries are worked out group by group (the order in which identifiers are collected) and
    // written in row order.
    LineTexts texts;
    LineCoder coder(table, texts);
    // Entries are stored by place, so although they are computed group by group they come out in
    // view order.
    std::vector<std::string> entries(view.rows.size());
    std::vector<std::vector<uint32_t>> group_ids(groups.size());
    std::vector<uint64_t> digested;
    std::vector<uint64_t> timeline;
    std::vector<std::string> ids;
    for (size_t g = 0; g < groups.size(); ++g) {
        ids.clear();
        for (uint32_t row : groups[g].rows) {
            digested.clear();
            timeline.clear();
            coder.digested(row, groups[g].operation, digested, ids);
            const bool own_timeline = coder.timeline(row, groups[g].operation, timeline);
            const auto audit_data = table.cell(row, "AuditData");
            // A missing Operation cell never equals "MailItemsAccessed", so the row gets mail
            // access text 0.
            const bool mail_items = table.cell(row, "Operation") == "MailItemsAccessed";
            std::string& entry = entries[place[row]];
            // Entry layout: [mail access text, subject text, flags, number of digested codes,
            // digested codes…, timeline codes…]. The count is what separates the two code lists.
            // Example: flags 3, two digested codes and one timeline code give
            // "[0,s,3,2,d1,d2,t1]".
            entry = '[';
            append_number(
                entry, mail_items ? text_number(texts, get_mail_access_type_value(audit_data)) : 0);
            entry += ',';
            append_number(entry, text_number(texts, get_subject_from_audit_data(audit_data)));
            entry += ',';
            append_number(entry, (table.is_sync_access(row) ? kSyncFlag : 0) |
                                     (own_timeline ? kOwnTimelineLines : 0));
            entry += ',';
            append_number(entry, digested.size());
            for (const auto* lines : {&digested, &timeline}) {
                for (uint64_t code : *lines) {
                    entry += ',';
                    append_number(entry, code);
                }
            }
            entry += ']';
        }
        // A group's collected identifiers become text indices after all its rows are coded, so
        // they share reportTexts with the entries.
        for (const std::string& id : ids) {
            group_ids[g].push_back(texts.index_of(id));
        }
    }
    // Each entry string is freed right after it is written, so memory falls as the output is
    // spilled.
    write_list(out, "reportEntries", entries, 1, [](std::string& s, std::string& entry) {
        s += entry;
        std::string().swap(entry);
    });
    // reportTexts is written only now, when the entries and group ids have assigned every index
    // they refer to.
    write_list(out, "reportTexts", texts.texts(), 1, append_string);

    std::vector<std::string_view> group_names;
    for (const OperationGroup& group : groups) {
        group_names.push_back(group.operation);
    }
    write_list(out, "reportGroupNames", group_names, 1, append_string);
    write_list(out, "reportGroups", groups, 1,
               [&append_place](std::string& s, const OperationGroup& group) {
                   s += '[';
                   for (size_t i = 0; i < group.rows.size(); ++i) {
                       s += i > 0 ? "," : "";
                       append_place(s, group.rows[i]);
                   }
                   s += ']';
               });
    write_list(out, "reportGroupIds", group_ids, 1,
               [](std::string& s, const std::vector<uint32_t>& list) {
                   s += '[';
                   for (size_t i = 0; i < list.size(); ++i) {
                       s += i > 0 ? "," : "";
                       append_number(s, list[i]);
                   }
                   s += ']';
               });
    std::vector<std::string_view> table_names;
    for (const OperationColumn& column : table_columns) {
        table_names.push_back(column.operation);
    }
    write_list(out, "reportTableNames", table_names, 1, append_string);
    write_list(out, "reportTableColumns", table_columns, 1,
               [&append_place](std::string& s, const OperationColumn& column) {
                   s += '[';
                   for (size_t i = 0; i < column.rows.size(); ++i) {
                       s += i > 0 ? "," : "";
                       append_place(s, column.rows[i]);
                   }
                   s += ']';
               });
    // The timeline lists view places in time order, 1000 to a line.
    write_list(out, "reportTimeline", order_by_time(table, view.rows), 1000, append_place);
}
