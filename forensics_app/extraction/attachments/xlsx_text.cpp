// Excel workbooks in the Office Open XML format (.xlsx).

#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>

#include "extraction/attachments/cell_format.h"
#include "extraction/attachments/ooxml_package.h"
#include "extraction/attachments/readers.h"
#include "extraction/attachments/sheet_render.h"

namespace attachment_readers {

namespace {

// SpreadsheetML elements are accepted in either the transitional or the strict namespace.
constexpr std::string_view kSheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictSheetNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";

bool is_sheet_element(const pugi::xml_node& node, std::string_view local) {
    return is_element(node, local, {kSheetNs, kStrictSheetNs});
}

// Returns the first matching child, or an empty node. Empty pugixml nodes yield empty values and
// no children, so callers can chain calls without checking.
pugi::xml_node sheet_child(const pugi::xml_node& parent, std::string_view local) {
    for (const pugi::xml_node child : parent.children()) {
        if (is_sheet_element(child, local)) {
            return child;
        }
    }
    return {};
}

// Only "1" or "true" count as true; a missing attribute or missing node gives false.
bool true_attribute(const pugi::xml_node& node, const char* name) {
    const std::string_view value = node.attribute(name).value();
    return value == "1" || value == "true";
}

// Characters that XML cannot carry (a carriage return, say) are written as _xHHHH_, and an
// underscore that would start such an escape as _x005F_.
std::string unescaped(std::string_view text) {
    // The escape needs exactly "_x", four hex digits and "_", which is 7 characters. So "_x000D_"
    // becomes a carriage return and "_x005F_" a single underscore, while "_x12_" stays as written.
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) &&
            hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == '_') {
            const auto code =
                static_cast<char32_t>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16));
            // A surrogate code point cannot be encoded on its own, so such an escape is dropped.
            // The index still moves past all 7 characters.
            if (code < 0xD800 || code > 0xDFFF) {
                append_utf8(out, code);
            }
            i += 6;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The text of a shared or inline string: its own `t`, or the `t` of each rich-text run. Phonetic
// runs (`rPh`) are readings of the text, not part of it.
std::string string_item_text(const pugi::xml_node& item) {
    // Appends each direct `t`, and the first `t` of each `r`, in document order. `rPh` and other
    // children match neither test and add nothing.
    std::string out;
    for (const pugi::xml_node child : item.children()) {
        if (is_sheet_element(child, "t")) {
            out += unescaped(child.text().get());
        } else if (is_sheet_element(child, "r")) {
            const pugi::xml_node t = sheet_child(child, "t");
            out += unescaped(t.text().get());
        }
    }
    return out;
}

// Workbook-wide state that every worksheet's cells are read against.
struct Workbook {
    bool date1904 = false;
    std::vector<std::string> shared_strings;
    std::vector<DateFormat> style_formats;  // by cell style index
};

// Each `si` becomes one entry, so a cell's shared string index is its position among the `si`
// elements.
std::vector<std::string> read_shared_strings(const OoxmlPackage& package, const std::string& part) {
    std::vector<std::string> strings;
    const pugi::xml_document document = package.parse_part(part);
    for (const pugi::xml_node item : document.document_element().children()) {
        if (is_sheet_element(item, "si")) {
            strings.push_back(string_item_text(item));
        }
    }
    return strings;
}

// Custom `numFmt` entries are keyed by id (a missing id becomes -1). Each `xf` in `cellXfs` is
// then resolved in order, so a cell's `s` attribute indexes the result. An `xf` without numFmtId
// uses builtin format 0.
std::vector<DateFormat> read_style_formats(const OoxmlPackage& package, const std::string& part) {
    const pugi::xml_document document = package.parse_part(part);
    const pugi::xml_node root = document.document_element();
    std::unordered_map<long, DateFormat> custom;
    for (const pugi::xml_node format : sheet_child(root, "numFmts").children()) {
        if (is_sheet_element(format, "numFmt")) {
            custom[format.attribute("numFmtId").as_int(-1)] =
                date_format_of_code(format.attribute("formatCode").value());
        }
    }
    std::vector<DateFormat> formats;
    for (const pugi::xml_node xf : sheet_child(root, "cellXfs").children()) {
        if (!is_sheet_element(xf, "xf")) {
            continue;
        }
        const int id = xf.attribute("numFmtId").as_int(0);
        const auto found = custom.find(id);
        formats.push_back(found != custom.end() ? found->second : builtin_date_format(id));
    }
    return formats;
}

// Parses a cell reference such as "AB12" into a row and column from 0.
bool parse_reference(std::string_view reference, uint32_t& row, uint32_t& column) {
    // Column letters count in bijective base 26. For "AB12": A gives 1, then 1 * 26 + 2 = 28, so
    // column 27; 12 gives row 11. Lower-case letters, "$" or any trailing text make the reference
    // invalid.
    size_t i = 0;
    uint64_t col = 0;
    for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
        col = col * 26 + static_cast<uint64_t>(reference[i] - 'A' + 1);
        // Checked inside the loop, so a long run of letters cannot overflow `col`.
        if (col > 16384) {
            return false;
        }
    }
    uint64_t number = 0;
    const auto [end, ec] =
        std::from_chars(reference.data() + i, reference.data() + reference.size(), number);
    // Rejects a reference with no letters, no digits, trailing text, row 0, or a row or column
    // past the sheet's size limits.
    if (col == 0 || ec != std::errc() || end != reference.data() + reference.size() ||
        number == 0 || number > 1048576) {
        return false;
    }
    row = static_cast<uint32_t>(number - 1);
    column = static_cast<uint32_t>(col - 1);
    return true;
}

std::string cell_text(const pugi::xml_node& cell, const Workbook& workbook,
                      const std::string& path) {
    // A missing `t` means a number. The types handled are "inlineStr", "s", "b", "str", "e" and
    // "d".
    const std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") {
        return string_item_text(sheet_child(cell, "is"));
    }
    const pugi::xml_node value_node = sheet_child(cell, "v");
    // A cell without `v` gives empty text, and read_worksheet then drops the cell.
    if (!value_node) {
        return {};
    }
    const std::string value = value_node.text().get();
    // The index must be all digits and lie inside the shared string list; otherwise the read
    // fails.
    if (type == "s") {
        size_t index = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        if (ec != std::errc() || end != value.data() + value.size() ||
            index >= workbook.shared_strings.size()) {
            throw ReadError(path + ": shared string " + value + " does not exist");
        }
        return workbook.shared_strings[index];
    }
    if (type == "b") {
        return value == "1" || value == "true" ? "TRUE" : "FALSE";
    }
    if (type == "str") {
        return unescaped(value);
    }
    // Error texts and ISO dates are shown exactly as stored.
    if (type == "e" || type == "d") {
        return value;
    }
    double number = 0;
    const char* begin = value.data();
    const char* finish = value.data() + value.size();
    // from_chars accepts no leading blanks, so they are skipped here. Any trailing text makes the
    // value non-numeric, and it is then returned as written.
    while (begin < finish && *begin == ' ') {
        ++begin;
    }
    const auto [end, ec] = std::from_chars(begin, finish, number);
    if (ec != std::errc() || end != finish) {
        return value;
    }
    // A missing `s` means style 0, and an index past the style list gives a default DateFormat.
    const unsigned style = cell.attribute("s").as_uint(0);
    const DateFormat format =
        style < workbook.style_formats.size() ? workbook.style_formats[style] : DateFormat{};
    // The trimmed source text is passed along with the parsed number.
    return format_cell_number(number, format, workbook.date1904,
                              std::string_view(begin, static_cast<size_t>(finish - begin)));
}

std::vector<SheetCell> read_worksheet(const OoxmlPackage& package, const std::string& part,
                                      const Workbook& workbook, const std::string& path) {
    std::vector<SheetCell> cells;
    const pugi::xml_document document = package.parse_part(part);
    const pugi::xml_node data = sheet_child(document.document_element(), "sheetData");
    // Starts at -1 so that a first row without `r` becomes row 0.
    int64_t row_index = -1;
    for (const pugi::xml_node row : data.children()) {
        if (!is_sheet_element(row, "row")) {
            continue;
        }
        // Rows beyond the sheet limit are rejected before the index is narrowed to 32 bits.
        const unsigned row_number = row.attribute("r").as_uint(0);
        if (row_number > 1048576) {
            throw ReadError(path + ": row number " + std::to_string(row_number) + " in " + part +
                            " is out of range");
        }
        // A row without `r` (or with r="0") follows the previous one. After rows 5 and then an
        // unnumbered row, the indices are 4 and 5.
        row_index = row_number > 0 ? row_number - 1 : row_index + 1;
        int64_t column_index = -1;
        for (const pugi::xml_node cell : row.children()) {
            if (!is_sheet_element(cell, "c")) {
                continue;
            }
            SheetCell out;
            const char* reference = cell.attribute("r").value();
            // An explicit reference wins. Without one, the cell takes the current row and the
            // column after the previous cell, starting at column 0.
            if (*reference != '\0') {
                if (!parse_reference(reference, out.row, out.column)) {
                    throw ReadError(path + ": bad cell reference \"" + reference + "\" in " + part);
                }
            } else {
                out.row = static_cast<uint32_t>(row_index);
                out.column = static_cast<uint32_t>(column_index + 1);
            }
            // Later cells and rows without references count on from the last cell actually placed.
            row_index = out.row;
            column_index = out.column;
            out.text = cell_text(cell, workbook, path);
            // Cells with empty text are dropped here.
            if (!out.text.empty()) {
                cells.push_back(std::move(out));
            }
        }
    }
    return cells;
}

}  // namespace

// The workbook part named by the package is used; a default path is tried when the package names
// none.
std::string read_xlsx_text(const std::string& path) {
    const OoxmlPackage package(path);
    const std::string workbook_part = package.main_part().value_or("xl/workbook.xml");
    const pugi::xml_document document = package.parse_part(workbook_part);
    const pugi::xml_node root = document.document_element();
    if (!is_sheet_element(root, "workbook")) {
        throw ReadError("the main part " + workbook_part + " of " + path +
                        " is not an Excel workbook");
    }
    Workbook workbook;
    // A missing `workbookPr` gives an empty node, so dates use the 1900 system.
    workbook.date1904 = true_attribute(sheet_child(root, "workbookPr"), "date1904");

    std::unordered_map<std::string, std::string> targets;  // relationship id -> part
    for (const auto& relationship : package.relationships(workbook_part)) {
        // External relationships point outside the package and cannot be read as parts.
        if (relationship.external) {
            continue;
        }
        targets[relationship.id] = relationship.target;
        // Workbooks written by some tools name a string or style part that they left out.
        if (!package.has_part(relationship.target)) {
            continue;
        }
        // Shared strings and styles are loaded before any sheet is read, because cell_text depends
        // on both.
        if (relationship_is(relationship, "sharedStrings")) {
            workbook.shared_strings = read_shared_strings(package, relationship.target);
        } else if (relationship_is(relationship, "styles")) {
            workbook.style_formats = read_style_formats(package, relationship.target);
        }
    }

    std::vector<Sheet> sheets;
    for (const pugi::xml_node entry : sheet_child(root, "sheets").children()) {
        if (!is_sheet_element(entry, "sheet")) {
            continue;
        }
        Sheet sheet;
        sheet.name = entry.attribute("name").value();
        // A sheet whose relationship id is missing or unknown cannot be located, so the whole read
        // fails.
        const char* id = attribute_value(entry, "id", {kRelationshipsNs, kStrictRelationshipsNs});
        const auto target = id != nullptr ? targets.find(id) : targets.end();
        if (target == targets.end()) {
            throw ReadError(path + ": the sheet \"" + sheet.name + "\" has no part");
        }
        // Sheets are read in the order of the `sheets` element, which is their order in the
        // workbook.
        sheet.cells = read_worksheet(package, target->second, workbook, path);
        sheets.push_back(std::move(sheet));
    }
    return render_workbook(std::move(sheets));
}

}  // namespace attachment_readers
