// Containers in the attachment scan: which sources an attachment gives, with what text, and
// which items it lists as not searched, and why.

#include <functional>

#include "attachment_test_util.h"
#include "extraction/attachments/container_text.h"
#include "support/archive_maker.h"

namespace {

using archive_maker::Kind;
using testing_support::TempDir;

// One source as read_attachment_sources hands it: searched with a text holding `contains`, or
// not searched for `why`, with a reason holding `contains`.
struct Source {
    std::string name;
    // For a searched source this is NotSearched::no, and `contains` is matched against the text.
    // For any other value, `contains` is matched against the reason.
    NotSearched why;
    std::string contains;
};

// The length is passed explicitly, so every byte of the literal goes into the string.
std::string operator""_s(const char* text, size_t size) {
    return std::string(text, size);
}

// Joins the levels of a source name.
std::string in(std::initializer_list<std::string> levels) {
    // The first level is added bare, and each later level is preceded by kSourceLevelSeparator.
    // For example, in({"a.zip", "b.txt"}) gives "a.zip", the separator, then "b.txt".
    std::string name;
    for (const std::string& level : levels) {
        name += (name.empty() ? "" : std::string(kSourceLevelSeparator)) + level;
    }
    return name;
}

// This committed Word package serves as a member inside a zip. Its text holds "Wire transfer",
// which one case expects.
std::string docx_bytes() {
    return testing_support::read_bytes(testing_support::fixture("attachments/docx_features.docx"));
}

// A text that does not compress: bytes from a small linear congruential generator, as letters.
std::string noise(size_t size) {
    // The seed is fixed, so every run produces the same letters. Because the letters are
    // scattered, deflate barely shrinks them, and packed and unpacked sizes stay close.
    std::string out(size, ' ');
    uint32_t state = 12345;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        // Bits from 16 upward of the state, taken modulo 26, choose a letter from 'a' to 'z'.
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return out;
}

// The text member is wrapped `levels` times, innermost first, so the outermost member is "l1.zip".
// With levels 2 the layout is l1.zip containing l2.zip containing core.txt.
std::string nested_zip(int levels) {
    std::string archive = archive_maker::zip({{"core.txt", "payroll"}});
    for (int level = levels; level >= 1; --level) {
        archive = archive_maker::zip({{"l" + std::to_string(level) + ".zip", archive}});
    }
    return archive;
}

// This is a multipart MIME mail with boundary "b". It has a plain-text part and a base64 zip named
// "invoice.zip" that holds "scan.txt". The mail thus nests an archive inside a mail.
std::string forwarded_mail() {
    return "From: a@example.com\r\nSubject: Payroll forward\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nSee the password.\r\n"
           "--b\r\nContent-Type: application/zip; name=\"invoice.zip\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           archive_maker::base64(archive_maker::zip({{"scan.txt", "payroll total"}})) +
           "\r\n--b--\r\n";
}

struct Case {
    // The title is shown through SCOPED_TRACE, so a failure names its case.
    const char* title;
    std::string file_name;
    // The bytes are built only when the case runs, inside that case's own TempDir.
    std::function<std::string()> bytes;
    // The expected sources are listed in the order the callback must receive them.
    std::vector<Source> expected;
    // A default-constructed ContainerLimits uses the bounds that apply when a caller sets none.
    ContainerLimits limits = {};
};

std::vector<Case> cases() {
    // kMiB is 1 << 20, which is 1048576 bytes.
    constexpr size_t kMiB = 1 << 20;
    // Each limits object changes one bound only, so each case tests a single bound.
    ContainerLimits one_mib_member;
    one_mib_member.max_member_bytes = kMiB;
    ContainerLimits one_mib_total;
    one_mib_total.max_total_bytes = kMiB;
    ContainerLimits two_members;
    two_members.max_members = 2;
    ContainerLimits small_items;
    small_items.max_member_bytes = 1000;
    return {
        {"an attachment that is no container is one source",
         "plain.txt",
         [] { return "payroll"_s; },
         {{"plain.txt", NotSearched::no, "payroll"}}},
        {"a zip in a zip with a text and a Word document; an unreadable type",
         "outer.zip",
         [] {
             // Members are listed with their folders, as in "docs/inner.zip". The ".exe" member is
             // reported, not skipped.
             return archive_maker::zip(
                 {{"readme.txt", "payroll figures"},
                  {"docs/inner.zip", archive_maker::zip({{"note.txt", "the password"},
                                                         {"report.docx", docx_bytes()}})},
                  {"tool.exe", "MZ"}});
         },
         {{in({"outer.zip", "readme.txt"}), NotSearched::no, "payroll figures"},
          {in({"outer.zip", "docs/inner.zip", "note.txt"}), NotSearched::no, "the password"},
          {in({"outer.zip", "docs/inner.zip", "report.docx"}), NotSearched::no, "Wire transfer"},
          {in({"outer.zip", "tool.exe"}), NotSearched::unsupported_type,
           "Unsupported file type: .exe"}}},
        {"an encrypted member is listed, not read",
         "secret.zip",
         [] {
             return archive_maker::make(Kind::encrypted_zip, {{"a.txt", "payroll"}});
         },
         {{in({"secret.zip", "a.txt"}), NotSearched::encrypted, "encrypted"}}},
        {"a member over the byte bound is cut off as it unpacks; the next one is read",
         "bomb.zip",
         [] {
             // Three MiB of '0' packs into a small member but unpacks past the 1 MiB member bound.
             // That member alone is cut off, and the walk goes on to "after.txt".
             return archive_maker::zip(
                 {{"zeros.txt", std::string(3 * kMiB, '0')}, {"after.txt", "payroll"}});
         },
         {{in({"bomb.zip", "zeros.txt"}), NotSearched::limit,
           "bound reached (at most 1 MiB per item)"},
          {in({"bomb.zip", "after.txt"}), NotSearched::no, "payroll"}},
         one_mib_member},
        {"the total byte bound ends the walk",
         "total.zip",
         [] {
             // Each noise member is 600 KiB, or 614400 bytes. "a.txt" fits. "b.txt" would bring
             // the total to 1200 KiB, which is over 1024 KiB, so it is cut. A final entry for the
             // attachment itself then says the walk ended, and "c.txt" is never reported.
             return archive_maker::zip(
                 {{"a.txt", noise(600 << 10)}, {"b.txt", noise(600 << 10)}, {"c.txt", "payroll"}});
         },
         {{in({"total.zip", "a.txt"}), NotSearched::no, "a"},
          {in({"total.zip", "b.txt"}), NotSearched::limit,
           "bound reached (at most 1 MiB unpacked per attachment)"},
          {"total.zip", NotSearched::limit,
           "bound reached (at most 1 MiB unpacked per attachment; the items after "
           "it were not read)"}},
         one_mib_total},
        {"the member bound ends the walk",
         "many.zip",
         [] {
             // With max_members 2, the first two members are read. The third is not reported on
             // its own; the attachment's own entry covers it.
             return archive_maker::zip({{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}});
         },
         {{in({"many.zip", "1.txt"}), NotSearched::no, "one"},
          {in({"many.zip", "2.txt"}), NotSearched::no, "two"},
          {"many.zip", NotSearched::limit,
           "bound reached (at most 2 items per attachment; the items after it "
           "were not read)"}},
         two_members},
        {"four levels are opened, the fifth is not",
         "deep.zip",
         [] { return nested_zip(4); },
         {{in({"deep.zip", "l1.zip", "l2.zip", "l3.zip", "l4.zip"}), NotSearched::limit,
           "bound reached (nesting depth of 4 levels)"}}},
        {"three levels are opened to the text",
         "deep.zip",
         [] { return nested_zip(2); },
         {{in({"deep.zip", "l1.zip", "l2.zip", "core.txt"}), NotSearched::no, "payroll"}}},
        {"a tar.gz keeps its folders in the member names",
         "logs.tar.gz",
         [] {
             // The member name keeps its "var/log/" folders.
             return archive_maker::make(Kind::tar_gz, {{"var/log/app.log", "password reset"}});
         },
         {{in({"logs.tar.gz", "var/log/app.log"}), NotSearched::no, "password reset"}}},
        {"a lone .gz file is one member named without the suffix",
         "notes.txt.gz",
         [] {
             // The name "data" given here does not appear in the result. The member is named after
             // the attachment minus ".gz", which turns "notes.txt.gz" into "notes.txt".
             return archive_maker::make(Kind::lone_gz, {{"data", "payroll notes"}});
         },
         {{in({"notes.txt.gz", "notes.txt"}), NotSearched::no, "payroll notes"}}},
        {"7z",
         "data.7z",
         [] {
             return archive_maker::make(Kind::seven_zip, {{"a.txt", "payroll"}});
         },
         {{in({"data.7z", "a.txt"}), NotSearched::no, "payroll"}}},
        {"an archive without files is listed as having nothing to search",
         "empty.zip",
         [] { return archive_maker::zip({}); },
         {{"empty.zip", NotSearched::no_text, "nothing to search inside"}}},
        {"a file that is no archive is a read failure of the archive",
         "fake.zip",
         [] { return "this is not a zip file at all"_s; },
         {{"fake.zip", NotSearched::read_failed, "Archive read error: "}}},
        {"a broken archive: members before the break keep their text",
         "broken.tar.gz",
         [] {
             // Halving the tar.gz keeps the small first member whole, while the 200 KiB noise
             // member runs past the cut. That member fails with "cannot unpack", and then the
             // archive itself is reported as a read failure.
             const std::string whole = archive_maker::make(
                 Kind::tar_gz, {{"a.txt", "payroll"}, {"b.txt", noise(200 << 10)}});
             return whole.substr(0, whole.size() / 2);
         },
         {{in({"broken.tar.gz", "a.txt"}), NotSearched::no, "payroll"},
          {in({"broken.tar.gz", "b.txt"}), NotSearched::read_failed, "cannot unpack: "},
          {"broken.tar.gz", NotSearched::read_failed, "Archive read error: "}}},
        {"an attached mail: its subject, its body and its attachments, recursively",
         "fwd.eml",
         forwarded_mail,
         {{in({"fwd.eml", "Subject"}), NotSearched::no, "Payroll forward"},
          {in({"fwd.eml", "Email Body"}), NotSearched::no, "See the password."},
          {in({"fwd.eml", "invoice.zip", "scan.txt"}), NotSearched::no, "payroll total"}}},
        {"a mail whose first header is its subject",
         "first.eml",
         [] { return "Subject: the password\r\n\r\nnothing here\r\n"_s; },
         {{in({"first.eml", "Subject"}), NotSearched::no, "the password"},
          {in({"first.eml", "Email Body"}), NotSearched::no, "nothing here"}}},
        {"a mail in a zip",
         "mail.zip",
         [] {
             // A mail inside a zip is opened in turn, so its sources gain the zip as one more
             // level.
             return archive_maker::zip({{"fwd.eml", forwarded_mail()}});
         },
         {{in({"mail.zip", "fwd.eml", "Subject"}), NotSearched::no, "Payroll forward"},
          {in({"mail.zip", "fwd.eml", "Email Body"}), NotSearched::no, "See the password."},
          {in({"mail.zip", "fwd.eml", "invoice.zip", "scan.txt"}), NotSearched::no,
           "payroll total"}}},
        {"a real Outlook item",
         "test.msg",
         [] {
             // A real Outlook item from the real-data folder is used. Its sources are the subject,
             // the body and an image attachment that OCR finds no text in.
             return testing_support::read_bytes(testing_support::real_data_dir() /
                                                "outlook/msgreader-1.0.1__test.msg");
         },
         {{in({"test.msg", "Subject"}), NotSearched::no, "asdf"},
          // Its plain body is blank lines, so the compressed RTF body is read: HTML in RTF whose
          // one paragraph holds a no-break space.
          {in({"test.msg", "Email Body"}), NotSearched::no, "\u00A0"},
          {in({"test.msg", "5AAoPFgV-nJ965R7o-98C38840-4454-4750-9AEF-F53DB3E37548.jpg"}),
           NotSearched::no_text, "OCR found no text"}}},
        {"a real winmail.dat",
         "winmail.dat",
         [] {
             // A real TNEF file yields the body and two attachments under their long names.
             return testing_support::read_bytes(testing_support::real_data_dir() /
                                                "outlook/node-tnef-1.4.0__attachments.dat");
         },
         // The long file names come from the attachments' MAPI properties.
         {{in({"winmail.dat", "Email Body"}), NotSearched::no, "Casdasdfasdfasd"},
          {in({"winmail.dat", "zappa_av1.jpg"}), NotSearched::no_text, "OCR found no text"},
          {in({"winmail.dat", "bookmark.htm"}), NotSearched::no, "Bookmarks"}}},
        {"a winmail.dat over the item bound is not read, and says why",
         "winmail.dat",
         [] {
             // The same file is read with max_member_bytes set to 1000. The bound applies to the
             // TNEF file itself, so it is reported whole as limit and not opened.
             return testing_support::read_bytes(testing_support::real_data_dir() /
                                                "outlook/node-tnef-1.4.0__attachments.dat");
         },
         {{"winmail.dat", NotSearched::limit, "bound reached (at most 1000 bytes per TNEF file)"}},
         small_items},
    };
}

TEST(ContainerSources, EachItemIsASourceOrListedWithItsReason) {
    for (const Case& c : cases()) {
        // SCOPED_TRACE adds the case title to every failure message inside the loop.
        SCOPED_TRACE(c.title);
        TempDir dir;
        // The items' temporary folder goes where the test can see it.
        const auto temp = dir / "tmp";
        std::filesystem::create_directories(temp);
        // The value is overwritten even when TMPDIR is already set, so each case uses its own
        // fresh folder.
        setenv("TMPDIR", temp.c_str(), 1);
        const auto path = dir / c.file_name;
        testing_support::write_bytes(path, c.bytes());
        std::vector<std::string> log;
        std::vector<std::pair<std::string, AttachmentText>> got;
        // Sources are delivered one at a time through the callback and collected in order, so they
        // can be compared by position.
        read_attachment_sources(
            path.string(), c.file_name, collect_into(log),
            [&got](const std::string& source, const AttachmentText& text) {
                got.emplace_back(source, text);
            },
            c.limits);
        // This builds a one-line-per-source listing with the numeric NotSearched value and either
        // the first 60 bytes of the text or the reason. It is attached to every failed check.
        std::string shown;
        for (const auto& [source, text] : got) {
            shown += source + " [" + std::to_string(static_cast<int>(text.not_searched())) + "] " +
                     (text.ok() ? text.text().substr(0, 60) : text.reason()) + "\n";
        }
        // TMPDIR is unset before the checks, so a failing case does not leave it pointing into a
        // folder that its TempDir removes.
        unsetenv("TMPDIR");
        // Nothing is left behind in the temporary folder.
        EXPECT_TRUE(std::filesystem::is_empty(temp));
        EXPECT_EQ(got.size(), c.expected.size()) << shown;
        // Comparing only up to the shorter list still reports mismatches item by item, without
        // indexing past either vector, when the counts differ.
        for (size_t i = 0; i < std::min(got.size(), c.expected.size()); ++i) {
            const auto& [source, text] = got[i];
            const Source& want = c.expected[i];
            EXPECT_EQ(source, want.name) << shown;
            EXPECT_EQ(text.not_searched(), want.why) << shown;
            const std::string& said = want.why == NotSearched::no ? text.text() : text.reason();
            EXPECT_NE(said.find(want.contains), std::string::npos) << shown;
            // ok() must hold exactly when error() is empty, whatever the NotSearched value.
            EXPECT_EQ(text.ok(), text.error().empty()) << shown;
            if (want.why == NotSearched::limit) {  // said as such, not as a read failure
                // For a limit entry, the error is the reason prefixed with "not searched: ", so it
                // cannot be read as a failed read.
                EXPECT_EQ(text.error(), "not searched: " + text.reason()) << shown;
            }
        }
    }
}

}  // namespace
