#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Workbooks as the spreadsheet readers hand them over, and their rendering as plain text.
namespace attachment_readers {

struct SheetCell {
    uint32_t row = 0;     // from 0
    uint32_t column = 0;  // from 0
    std::string text;     // what the cell shows; empty cells are left out
};

struct Sheet {
    std::string name;
    std::vector<SheetCell> cells;  // any order; a later cell replaces an earlier one at its place
};

// One sheet as a text table: the first used row gives the column headings; every later row of
// the used range becomes a line that starts with its number counted from 0. Columns are aligned,
// empty columns are left out, and every cell is shown in full.
std::string render_sheet(std::vector<SheetCell> cells);

// For each sheet in order: "\n--- Sheet: NAME ---\n" and the sheet's table.
std::string render_workbook(std::vector<Sheet> sheets);

}  // namespace attachment_readers
