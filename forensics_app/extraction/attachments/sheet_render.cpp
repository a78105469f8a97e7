#include "extraction/attachments/sheet_render.h"

#include <algorithm>
#include <limits>
#include <map>

namespace attachment_readers {

namespace {

// Columns are padded to their widest cell, but never wider than this, so that one long cell
// cannot pad every other line of its sheet.
constexpr size_t kMaxAlignWidth = 60;

size_t display_width(std::string_view text) {
    size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

// Line breaks and tabs inside a cell would break the table's lines, so each becomes a blank.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
    }
    return out;
}

void trim_trailing_blanks(std::string& line) {
    const auto end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

std::string render_sheet(std::vector<SheetCell> cells) {
    std::erase_if(cells, [](const SheetCell& cell) { return cell.text.empty(); });
    if (cells.empty()) {
        return {};
    }
    // Sorted by place; of two cells at one place the later one wins.
    std::stable_sort(cells.begin(), cells.end(), [](const SheetCell& a, const SheetCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<SheetCell> unique;
    unique.reserve(cells.size());
    for (auto& cell : cells) {
        if (!unique.empty() && unique.back().row == cell.row &&
            unique.back().column == cell.column) {
            unique.back() = std::move(cell);
        } else {
            unique.push_back(std::move(cell));
        }
    }
    for (auto& cell : unique) {
        cell.text = one_line(cell.text);
    }

    // Only columns that hold a cell take part; each gets its position in the table.
    std::map<uint32_t, size_t> column_slot;
    for (const auto& cell : unique) {
        column_slot.emplace(cell.column, 0);
    }
    size_t slot = 0;
    for (auto& [column, position] : column_slot) {
        position = slot++;
    }
    const uint32_t first_row = unique.front().row;
    const uint32_t last_row = unique.back().row;
    const size_t index_width =
        std::to_string(last_row - first_row == 0 ? 0 : last_row - first_row - 1).size();

    std::vector<size_t> widths(column_slot.size(), 0);
    for (const auto& cell : unique) {
        size_t& width = widths[column_slot[cell.column]];
        width = std::max(width, std::min(display_width(cell.text), kMaxAlignWidth));
    }

    std::string out;
    auto cell_it = unique.begin();
    for (uint64_t row = first_row; row <= last_row; ++row) {
        std::string line;
        if (row == first_row) {
            line.assign(index_width, ' ');
        } else {
            const std::string number = std::to_string(row - first_row - 1);
            line = number + std::string(index_width - number.size(), ' ');
        }
        size_t next_slot = 0;  // the slot that `line` has been filled up to
        for (; cell_it != unique.end() && cell_it->row == row; ++cell_it) {
            const size_t target = column_slot[cell_it->column];
            for (; next_slot < target; ++next_slot) {
                line.append(2 + widths[next_slot], ' ');
            }
            line += "  ";
            line += cell_it->text;
            const size_t width = display_width(cell_it->text);
            if (width < widths[target]) {
                line.append(widths[target] - width, ' ');
            }
            next_slot = target + 1;
        }
        trim_trailing_blanks(line);
        if (row != first_row) {
            out += '\n';
        }
        out += line;
        if (row == std::numeric_limits<uint32_t>::max()) {
            break;
        }
    }
    return out;
}

std::string render_workbook(std::vector<Sheet> sheets) {
    std::string out;
    for (auto& sheet : sheets) {
        out += "\n--- Sheet: " + sheet.name + " ---\n";
        out += render_sheet(std::move(sheet.cells));
    }
    return out;
}

}  // namespace attachment_readers
