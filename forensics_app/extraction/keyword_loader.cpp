/*
 * Turns the bytes of a keyword file into a deduplicated keyword list plus status-log lines.
 * load_keyword_file checks existence, type and size, reads the file and hands the bytes to
 * parse_keyword_text. That drops a UTF-8 byte-order mark, rejects invalid UTF-8 and turns CR and
 * CRLF into LF. Text starting with {\rtf yields the run after \strokec2; other text goes through
 * the CSV reader, or, when that refuses, a plain comma split. finish then drops short and repeated
 * pieces and writes the log lines.
 */
#include "extraction/keyword_loader.h"

#include <iterator>
#include <system_error>
#include <unordered_set>

#include "common/file_io.h"
#include "common/unicode_text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRtfMagic = "{\\rtf";
constexpr std::string_view kStrokeWord = "\\strokec2";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A lone CR and a CRLF pair each become one LF, so "a\r\nb" and "a\rb" both give "a\nb"; later
// steps split rows only at LF.
std::string normalize_line_ends(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            text.push_back(bytes[i]);
        }
    }
    return text;
}

// Strips every leading and trailing quote, not one pair: ""x" gives x, while inner quotes stay.
std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    return text;
}

// Splits at commas; each piece is trimmed of white space, then of double quotes. Pieces that
// are empty after the first trimming are skipped.
void split_pieces(std::string_view text, std::vector<std::string>& out) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        const std::string_view piece =
            unicode_text::trim_white_space(text.substr(start, end - start));
        if (!piece.empty()) {
            // A piece made only of quotes still yields an empty string here; finish drops it as
            // too short.
            out.emplace_back(trim_quotes(piece));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
}

// The keyword run after the first \strokec2 that white space follows, if any.
bool find_rtf_keyword_run(std::string_view text, std::string_view& run) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(kStrokeWord, from);
        if (at == std::string_view::npos) {
            return false;
        }
        std::size_t pos = at + kStrokeWord.size();
        std::size_t begin = pos;
        while (begin < text.size()) {
            std::size_t len = 0;
            if (!unicode_text::is_white_space(unicode_text::decode_at(text, begin, &len))) {
                break;
            }
            begin += len;
        }
        // A \strokec2 followed directly by a non-space, such as the 0 of \strokec20, is not the
        // marker, so the search resumes after it.
        if (begin == pos) {
            from = pos;
            continue;
        }
        // The run ends at the next closing brace; without one it takes the rest of the text, minus
        // one trailing newline.
        std::size_t end = text.find('}', begin);
        if (end == std::string_view::npos) {
            end = text.size();
            if (end > begin && text[end - 1] == '\n') {
                --end;
            }
        }
        run = text.substr(begin, end - begin);
        return true;
    }
}

void finish(std::vector<std::string> pieces, KeywordLoadResult& result) {
    std::unordered_set<std::string> seen;
    for (auto& piece : pieces) {
        // Length is counted in code points, not bytes, so a single multi-byte letter is still
        // dropped.
        if (unicode_text::code_point_count(piece) < 2) {
            continue;
        }
        // Only the first copy of a repeated piece is kept; comparison is on exact bytes, so case
        // variants stay separate.
        if (seen.insert(piece).second) {
            result.keywords.push_back(std::move(piece));
        }
    }
    result.log_lines.push_back("Loaded " + std::to_string(result.keywords.size()) +
                               " unique keywords for scanning.");
    std::string samples;
    // Lists at most the first five kept keywords; the line ends in "..." even when the list is
    // empty.
    for (std::size_t i = 0; i < result.keywords.size() && i < 5; ++i) {
        if (i > 0) {
            samples += ", ";
        }
        samples += result.keywords[i];
    }
    result.log_lines.push_back("Sample keywords: " + samples + "...");
    result.status = KeywordLoadStatus::loaded;
}

KeywordLoadResult failure(const std::string& description) {
    KeywordLoadResult result;
    result.status = KeywordLoadStatus::failed;
    result.log_lines.push_back("Error loading keywords file: " + description);
    return result;
}

}  // namespace

bool read_csv_keyword_cells(std::string_view text, std::vector<std::string>& cells) {
    std::string cell;
    bool quoted = false;        // inside a quoted cell
    bool cell_started = false;  // the current cell has had a character
    // Cells are trimmed and empty ones are not stored, so blank lines and trailing commas add
    // nothing.
    auto end_cell = [&] {
        const std::string_view trimmed = unicode_text::trim_white_space(cell);
        if (!trimmed.empty()) {
            cells.emplace_back(trimmed);
        }
        cell.clear();
        cell_started = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') {
            return false;
        }
        // Inside quotes, commas and newlines are literal and a doubled quote stands for one; a
        // single quote ends the quoting, and later characters still join the same cell.
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.push_back(c);
            }
        } else if (c == ',' || c == '\n') {
            end_cell();
            continue;
        } else if (c == '"' && !cell_started) {
            quoted = true;
        } else {
            cell.push_back(c);
        }
        cell_started = true;
        // Checked after every character, so an oversized cell fails as soon as it passes the
        // limit.
        if (cell.size() > kMaxCsvCellBytes) {
            return false;
        }
    }
    // Flushes the last cell, which needs no trailing comma or newline.
    end_cell();
    return true;
}

KeywordLoadResult parse_keyword_text(std::string_view bytes) {
    // Spreadsheet programs save "CSV UTF-8" with a byte-order mark in front; it is no part of the
    // first keyword.
    if (bytes.starts_with(kUtf8ByteOrderMark)) {
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    }
    // Checked before any splitting, so one bad byte anywhere fails the whole file.
    if (!unicode_text::is_valid_utf8(bytes)) {
        return failure("the file is not valid UTF-8 text");
    }
    const std::string text = normalize_line_ends(bytes);
    KeywordLoadResult result;
    std::vector<std::string> pieces;
    if (std::string_view(text).starts_with(kRtfMagic)) {
        result.log_lines.push_back("Detected RTF format, extracting keywords...");
        std::string_view run;
        if (!find_rtf_keyword_run(text, run)) {
            // Returns before finish, so no keywords and no "Loaded" line.
            result.status = KeywordLoadStatus::rtf_unparsed;
            result.log_lines.push_back("Could not parse RTF keywords file.");
            return result;
        }
        split_pieces(run, pieces);
    } else if (!read_csv_keyword_cells(text, pieces)) {
        // Cells the CSV reader collected are discarded; the text is re-split with each newline
        // turned into a comma, so "a\nb,c" gives a, b, c.
        pieces.clear();
        std::string commas = text;
        for (char& c : commas) {
            if (c == '\n') {
                c = ',';
            }
        }
        split_pieces(commas, pieces);
    }
    finish(std::move(pieces), result);
    return result;
}

KeywordLoadResult load_keyword_file(const fs::path& path) {
    std::error_code ec;
    // With an error code, exists returns false on failure, so a path that cannot be checked counts
    // as not found.
    if (path.empty() || !fs::exists(path, ec)) {
        KeywordLoadResult result;
        result.status = KeywordLoadStatus::not_found;
        result.log_lines.push_back("Error: Keywords file not found.");
        return result;
    }
    if (fs::is_directory(path, ec)) {
        return failure("'" + path.string() + "' is a directory");
    }
    // If the size cannot be queried, ec stays set and this check is skipped; the read's own limit
    // still applies.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxKeywordFileBytes) {
        std::string reason = "the file is too large (";
        reason += std::to_string(size);
        reason += " bytes; at most ";
        reason += std::to_string(kMaxKeywordFileBytes);
        reason += ")";
        return failure(reason);
    }
    std::string bytes;
    try {
        bytes = file_io::read_whole_file(path, kMaxKeywordFileBytes);
    } catch (const file_io::FileTooLarge&) {
        return failure("the file is too large (more than " + std::to_string(kMaxKeywordFileBytes) +
                       " bytes)");
    } catch (const file_io::FileError& e) {
        // A failure at any step but opening means the file was opened, hence the two wordings.
        const bool opened = e.action() != file_io::FileError::Action::open;
        return failure((opened ? "cannot read '" : "cannot open '") + path.string() + "'");
    }
    return parse_keyword_text(bytes);
}
