// Plain text attachments: UTF-8 with invalid sequences dropped, UTF-16 when a byte-order mark says
// so.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "support/test_paths.h"

namespace {

// Each case writes bytes to a file named file_name and expects text back. The names use .txt,
// .TXT, .csv and .log, and every one of them is decoded as plain text.
struct TextCase {
    std::string label;
    std::string file_name;
    std::string bytes;
    std::string text;
};

// gtest names a failing case by its label alone, so raw invalid bytes never reach the test output.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

class PlainTextAttachment : public testing::TestWithParam<TextCase> {};

// Each run gets its own temporary folder. Success with an empty log shows that dropped bytes are
// not reported as errors.
TEST_P(PlainTextAttachment, DecodesTheWholeFile) {
    testing_support::TempDir dir;
    const auto path = dir / GetParam().file_name;
    testing_support::write_bytes(path, GetParam().bytes);
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path.string(), collect_into(log));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text(), GetParam().text);
    EXPECT_TRUE(log.empty());
}

// The UTF-16 cases contain zero bytes, so their literals use the string-and-length form; the
// counts 14, 14 and 9 keep the bytes after the first zero. In the big-endian case, the surrogate
// pair D83D DE42 combines to (0x3D << 10) + 0x242 + 0x10000 = U+1F642. In the last case, the
// unpaired D800 and the odd trailing byte 'c' are both lost, leaving "ab".
INSTANTIATE_TEST_SUITE_P(
    Encodings, PlainTextAttachment,
    testing::Values(TextCase{"Empty", "empty.txt", "", ""},
                    TextCase{"Utf8Kept", "notes.TXT", "Müller – 東京 🙂\r\nline 2",
                             "Müller – 東京 🙂\r\nline 2"},
                    TextCase{"LoneBytesDropped", "a.csv",
                             "ab\xff"
                             "c\x80"
                             "d\xfe",
                             "abcd"},
                    // A sequence cut short loses its lead bytes but not the character after it.
                    TextCase{"TruncatedSequence", "a.log", "x\xe2\x82y\xf0\x9f\x99", "xy"},
                    TextCase{"OverlongForms", "a.txt", "<\xc0\xaf\xe0\x80\xaf>", "<>"},
                    TextCase{"Surrogates", "a.txt", "[\xed\xa0\x80\xed\xbf\xbf]", "[]"},
                    TextCase{"BeyondUnicode", "a.txt", "[\xf4\x90\x80\x80\xf5\x80\x80\x80]", "[]"},
                    TextCase{"Latin1Letters", "a.txt", "caf\xe9 na\xefve", "caf nave"},
                    TextCase{"Utf8ByteOrderMarkKept", "a.txt", "\xef\xbb\xbfkey",
                             "\xef\xbb\xbfkey"},
                    // Windows tools write UTF-16 with a byte-order mark; read as UTF-8 every other
                    // byte would be a zero and no word would be found.
                    TextCase{"Utf16LittleEndian", "w.txt",
                             std::string("\xff\xfe"
                                         "B\0a\0n\0k\0 \0\xfc\0",
                                         14),
                             "Bank ü"},
                    TextCase{"Utf16BigEndian", "w.csv",
                             std::string("\xfe\xff\0B\0a\0n\0k\xd8\x3d\xde\x42", 14), "Bank🙂"},
                    TextCase{"Utf16UnpairedSurrogateAndOddByte", "w.log",
                             std::string("\xff\xfe"
                                         "a\0\x00\xd8"
                                         "b\0c",
                                         9),
                             "ab"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.label; });

}  // namespace
