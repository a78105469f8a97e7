/*
 * Builds fixed scan results for report tests. clock turns a day number and a wall time into a
 * count scaled by kMicros, and zoned and zone_less wrap it with or without an offset.
 * hostile_records fills six records whose fields carry markup, quotes, odd file names, invalid
 * bytes and equal dates, saving first the files they point to under `out`.
 */
#include "support/scan_records.h"

#include <fstream>

namespace fs = std::filesystem;

namespace scan_records {

// clock(19787, 14, 7, 9) is 1,709,647,629 seconds times kMicros; `micros` is added unscaled.
int64_t clock(int64_t days, int hour, int minute, int second, int64_t micros) {
    return ((days * 24 + hour) * 60 + minute) * 60 * kMicros + second * kMicros + micros;
}

MessageDate zoned(int64_t clock_micros, int offset_seconds) {
    return MessageDate{clock_micros, offset_seconds};
}

MessageDate zone_less(int64_t clock_micros) {
    return MessageDate{clock_micros, std::nullopt};
}

// Keyword i is counted i times, so the total is n(n + 1) / 2, which is 66 for n = 11.
KeywordCounts numbered_keywords(int n) {
    KeywordCounts counts;
    for (int i = 1; i <= n; ++i) {
        counts.push_back({"k" + std::to_string(i), static_cast<uint64_t>(i)});
    }
    return counts;
}

namespace {

// Writes `text` at out/relative, creating folders, and returns the path as UTF-8 for use as a
// file_paths entry.
std::string save(const fs::path& out, const std::string& relative, const std::string& text) {
    const fs::path path = out / fs::path(std::u8string(relative.begin(), relative.end()));
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

// 2024-03-05 is day 19787.
std::vector<EmailScanResult> hostile_records(const fs::path& out) {
    std::vector<EmailScanResult> records;

    EmailScanResult script;
    script.message_id = "script@x";
    script.date = zoned(clock(19787, 14, 7, 9), 3600);  // 13:07:09Z
    script.subject = "</script><script>window.injected = 'subject';</script>";
    script.author = "<img src=x onerror=\"window.injected='author'\">";
    script.recipients = "a@x, b@x";
    script.delivery_time = "2024-03-05 14:07:09";
    // These counts add up to the 15 in total_matches.
    script.sensitive_matches = {{"Email Body", {{"payroll", 2}, {"4111", 1}}},
                                {"my file.txt", {{"payroll", 1}}},
                                {"#1.txt", {{"secret", 3}}},
                                {"r\xC3\xA9sum\xC3\xA9 \xC3\xBC.txt", {{"secret", 1}}},
                                {"100%?.txt", {{"2024", 1}}},
                                {"lost.pdf", {{"payroll", 5}}},
                                {"__proto__", {{"payroll", 1}}}};
    script.scan_errors = {"lost.pdf: <b>not</b> a PDF"};
    script.total_matches = 15;
    // lost.pdf and __proto__ have matches but no saved file.
    script.file_paths = {
        {"my file.txt", save(out, "attachments_1 x/my file.txt", "blank in the name")},
        {"#1.txt", save(out, "attachments_1 x/#1.txt", "hash in the name")},
        {"r\xC3\xA9sum\xC3\xA9 \xC3\xBC.txt",
         save(out, "attachments_1 x/r\xC3\xA9sum\xC3\xA9 \xC3\xBC.txt", "accents in the name")},
        {"100%?.txt", save(out, "attachments_1 x/100%?.txt", "percent and question mark")},
        {"Email Body", save(out, "Payroll_1 x.eml", "Subject: payroll\r\n\r\nbody\r\n")}};
    records.push_back(script);

    EmailScanResult quotes;
    quotes.message_id = "quotes@x";
    quotes.date = zone_less(clock(19787, 12, 0, 0, 250000));  // reads as 12:00:00.25Z
    // Quotes, a backslash, apostrophes, an ampersand, markup and a four-byte UTF-8 character.
    quotes.subject = "He said \"hi\" \\ and 'bye' & <b>left</b> \xF0\x9F\x98\x80";
    quotes.author = "";
    quotes.recipients = "N/A";
    quotes.delivery_time = "Tue, 5 Mar 2024 12:00:00 garbage";
    quotes.scan_errors = {"x.docx: broken", "y.xlsx: broken"};
    quotes.reader_notes = {{"scan <b>1</b>.pdf", "pages 2, 3 read by OCR"}};
    records.push_back(quotes);

    EmailScanResult many;
    many.message_id = "many@x";
    many.date = zoned(clock(19787, 9, 30, 0), -5 * 3600);  // 14:30Z, last
    // The first character that is not 'a' is the 61st.
    many.subject = std::string(60, 'a') + "b tail";
    many.author = "c@x";
    many.recipients = "d@x";
    many.delivery_time = "2024-03-05 09:30:00";
    many.sensitive_matches = {{"Email Body", numbered_keywords(11)}};
    many.total_matches = 66;
    records.push_back(many);

    EmailScanResult plain;
    plain.message_id = "plain@x";
    // Same clock as quotes, with a zero offset in place of none.
    plain.date = zoned(clock(19787, 12, 0, 0, 250000), 0);  // the same key as `quotes`
    plain.subject = std::string(60, 'z');
    plain.author = "e@x";
    plain.recipients = "f@x";
    plain.delivery_time = "2024-03-05 12:00:00";
    plain.file_paths = {{"Email Body", save(out, "plain.eml", "plain")}};
    records.push_back(plain);

    EmailScanResult broken;
    broken.message_id = "broken@x";
    broken.date = zone_less(clock(19786, 8, 0, 0));  // the day before, first
    // Holds a byte that is never valid in UTF-8.
    broken.subject = "bad \xFF byte";
    broken.author = "g@x";
    broken.recipients = "h@x";
    broken.delivery_time = "2024-03-04 08:00:00";
    records.push_back(broken);

    EmailScanResult unbuildable;
    unbuildable.message_id = "unbuildable@x";
    unbuildable.date = zoned(clock(19787, 13, 0, 0), 0);
    unbuildable.subject = "Path missing";
    unbuildable.author = "i@x";
    unbuildable.recipients = "j@x";
    unbuildable.delivery_time = "2024-03-05 13:00:00";
    // The body's path is empty.
    unbuildable.file_paths = {{"Email Body", ""}};
    records.push_back(unbuildable);
    return records;
}

}  // namespace scan_records
