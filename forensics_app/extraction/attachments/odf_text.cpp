// OpenDocument attachments (.odt, .ods, .odp): the text of content.xml.

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "extraction/attachments/ooxml_package.h"
#include "extraction/attachments/readers.h"
#include "extraction/attachments/sheet_render.h"

namespace attachment_readers {

namespace {

// Elements are matched by the namespace URI the walk reports together with their local name, so
// the prefix used in the file does not matter.
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kDrawNs = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr std::string_view kPresentationNs =
    "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0";

// A spreadsheet repeats empty rows and columns up to the sheet's edge with one element; only
// cells with text are made, and no more than this many.
constexpr size_t kMaxCells = 2'000'000;
// Every row between a sheet's first and last cell becomes a line: the rows of all sheets
// together are bounded as well.
constexpr uint32_t kMaxRows = 1U << 20;
// Upper bound on a text:s repeat count, so that one element cannot demand an arbitrary amount of
// memory.
constexpr size_t kMaxRepeatedSpaces = 1000;

// Reads a repeat attribute in the table or text namespace. A missing attribute gives 1. The value
// is clamped to [1, limit], so text that strtoul reads as 0 gives 1 and an oversized value gives
// `limit`. Example: c="5000" with a limit of 1000 gives 1000.
uint32_t count_attribute(const pugi::xml_node& node, std::string_view name, uint32_t limit) {
    const char* value = attribute_value(node, name, {kTableNs, kTextNs});
    if (value == nullptr) {
        return 1;
    }
    const unsigned long count = std::strtoul(value, nullptr, 10);
    return static_cast<uint32_t>(std::clamp<unsigned long>(count, 1, limit));
}

// The text of a paragraph or heading, with the paragraphs nested in it (notes, comments, frames)
// on lines of their own. Deleted text kept for change tracking is left out.
std::string paragraph_text(const pugi::xml_node& paragraph, NamespaceScope& scope) {
    std::string out;
    walk_elements(paragraph, scope,
                  [&](const pugi::xml_node& node, std::string_view uri, std::string_view local) {
                      // Text nodes arrive through the same callback. Because content.xml is parsed
                      // with parse_ws_pcdata, whitespace-only text, such as a space between two
                      // spans, is kept.
                      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                          out += node.value();
                          return false;
                      }
                      // Elements of other namespaces, such as drawing frames, are descended into,
                      // so paragraphs nested in them still add text.
                      if (uri != kTextNs) {
                          return true;
                      }
                      // text:s stands for `c` spaces, one when the attribute is absent.
                      if (local == "s") {
                          out.append(count_attribute(node, "c", kMaxRepeatedSpaces), ' ');
                      } else if (local == "tab") {
                          out += '\t';
                      } else if (local == "line-break") {
                          out += '\n';
                      } else if (local == "p" || local == "h") {
                          // A nested paragraph starts a new line, and returning true lets the walk
                          // read its content in place.
                          out += '\n';
                          return true;
                      } else {
                          // Other text elements, such as spans and links, are read through.
                          // Tracked changes are not, because they hold the deleted text.
                          return local != "tracked-changes";
                      }
                      return false;
                  });
    return out;
}

// The text of a spreadsheet cell: its paragraphs joined by blanks, so that the table keeps one
// line per row.
std::string cell_text(const pugi::xml_node& cell, NamespaceScope& scope) {
    // Example: a cell whose paragraphs give "\n  Total\t" becomes "   Total\t" and then "Total". A
    // cell of only blanks gives an empty string, which read_row does not store.
    std::string text = paragraph_text(cell, scope);
    std::replace(text.begin(), text.end(), '\n', ' ');
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads content.xml in one walk. Text and presentation content collects in `lines_`, and
// spreadsheet tables collect in `sheets_`. Once a sheet exists, the rendered workbook is the whole
// result and the lines are dropped. `path_` refers to the caller's string, so a reader must not
// outlive it.
class ContentReader {
  public:
    explicit ContentReader(const std::string& path) : path_(path) {}

    std::string read(const pugi::xml_node& root) {
        NamespaceScope scope;
        scope.enter_path(root);
        if (scope.uri_of(root) != kOfficeNs || local_name(root.name()) != "document-content") {
            throw ReadError("the content.xml of " + path_ + " is not OpenDocument content");
        }
        walk_elements(
            root, scope,
            [&](const pugi::xml_node& node, std::string_view uri, std::string_view local) {
                return visit(node, uri, local, scope);
            },
            [&](const pugi::xml_node& node) {
                // The second callback runs as the walk leaves an element. If the "Notes:" heading
                // is still the last line when its notes end, no text followed it and the heading
                // is removed.
                if (local_name(node.name()) == "notes" && notes_line_ + 1 == lines_.size() &&
                    lines_.size() > 0) {
                    lines_.pop_back();  // notes without text
                }
            });
        // The rendering of all sheets takes the place of any paragraph lines gathered around them.
        if (!sheets_.empty()) {
            return render_workbook(std::move(sheets_));
        }
        std::string text;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (i > 0) {
                text += '\n';
            }
            text += lines_[i];
        }
        return text;
    }

  private:
    bool visit(const pugi::xml_node& node, std::string_view uri, std::string_view local,
               NamespaceScope& scope) {
        // A paragraph becomes one line. Returning false keeps the walk from reading its children a
        // second time.
        if (uri == kTextNs && (local == "p" || local == "h")) {
            lines_.push_back(paragraph_text(node, scope));
            return false;
        }
        if (uri == kTextNs && local == "tracked-changes") {
            return false;
        }
        // The flag stays set for the rest of the document. Tables seen before it are not sheets,
        // and their paragraphs become ordinary lines.
        if (uri == kOfficeNs && local == "spreadsheet") {
            in_spreadsheet_ = true;
        } else if (uri == kTableNs && local == "table" && in_spreadsheet_) {
            // A sheet without a name gets an empty one. `row_` restarts with each sheet, while
            // `rows_` keeps counting across all of them.
            const char* name = attribute_value(node, "name", {kTableNs});
            sheets_.push_back({name != nullptr ? name : "", {}});
            row_ = 0;
        } else if (uri == kTableNs && local == "table-row" && in_spreadsheet_ && !sheets_.empty()) {
            read_row(node, scope);
            return false;
        } else if (uri == kDrawNs && local == "page") {
            // Each slide is preceded by a blank line and a header numbered from 1.
            lines_.emplace_back();
            lines_.push_back("--- Slide " + std::to_string(++slides_) + " ---");
        } else if (uri == kPresentationNs && local == "notes") {
            // Remembers the heading's index so that the end of the notes can tell whether any text
            // followed it.
            notes_line_ = lines_.size();
            lines_.emplace_back("Notes:");
        }
        return true;
    }

    void read_row(const pugi::xml_node& row, NamespaceScope& scope) {
        // Repeats are cut to what the shared row budget still allows. Example: with `rows_` at
        // 1048570 and 100 repeats, 6 rows are taken. Once the budget is spent, later rows add
        // nothing and do not advance `row_`.
        const uint32_t rows =
            std::min(count_attribute(row, "number-rows-repeated", kMaxRows), kMaxRows - rows_);
        if (rows == 0) {
            return;
        }
        rows_ += rows;
        uint32_t column = 0;
        for (const pugi::xml_node cell : row.children()) {
            if (cell.type() != pugi::node_element) {
                continue;
            }
            scope.enter(cell);
            const std::string_view local = local_name(cell.name());
            if (scope.uri_of(cell) == kTableNs &&
                (local == "table-cell" || local == "covered-table-cell")) {
                // Column repeats are capped at 16384 per cell element.
                const uint32_t columns = count_attribute(cell, "number-columns-repeated", 1U << 14);
                const std::string text = cell_text(cell, scope);
                // Each repeated row and column gets its own copy of the text. Example: "x" with 3
                // rows and 2 columns gives 6 cells, from (row_, column) to (row_+2, column+1).
                // Empty cells store nothing but still move `column` on.
                for (uint32_t r = 0; !text.empty() && r < rows; ++r) {
                    for (uint32_t c = 0; c < columns; ++c) {
                        // The count covers every copy made in the workbook, and the read fails as
                        // soon as it passes kMaxCells.
                        if (++cells_ > kMaxCells) {
                            throw ReadError(path_ + " has more than " + std::to_string(kMaxCells) +
                                            " spreadsheet cells with text");
                        }
                        sheets_.back().cells.push_back({row_ + r, column + c, text});
                    }
                }
                column += columns;
            }
            scope.leave(cell);
        }
        // Rows without text still push later rows down, so the positions match the sheet.
        row_ += rows;
    }

    const std::string& path_;
    std::vector<std::string> lines_;
    std::vector<Sheet> sheets_;
    bool in_spreadsheet_ = false;
    uint32_t row_ = 0;
    uint32_t rows_ = 0;  // of all sheets
    size_t cells_ = 0;
    size_t slides_ = 0;
    size_t notes_line_ = 0;
};

}  // namespace

// An "encryption-data" entry found anywhere in the manifest is treated as password protection,
// before content.xml is parsed. A package without a manifest skips this check.
std::string read_odf_text(const std::string& path) {
    const OoxmlPackage package(path);
    if (const std::optional<std::string> manifest = package.read_part("META-INF/manifest.xml")) {
        if (manifest->find("encryption-data") != std::string::npos) {
            throw EncryptedDocument("the OpenDocument file " + path + " is password-protected");
        }
    }
    const pugi::xml_document content =
        package.parse_part("content.xml", pugi::parse_default | pugi::parse_ws_pcdata);
    return ContentReader(path).read(content.document_element());
}

}  // namespace attachment_readers
