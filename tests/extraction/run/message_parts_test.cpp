/*
 * Checks the message-level helpers of a run against fixed inputs, mostly as tables of cases. The
 * helpers are RFC 5322 date parsing into a clock text and an optional zone offset, header-block
 * splitting into raw values, Message-ID normalising with the sampled log lines, turning subjects
 * and attachment names into file names with unique output paths, and MIME decoding into body text
 * and streamed attachments. The attachment tests also write the message into a temporary folder,
 * so that parsing from memory and parsing from the file can be compared.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "common/date_time.h"
#include "common/file_io.h"
#include "extraction/run/evidence.h"
#include "extraction/mime/message_headers.h"
#include "extraction/run/message_id.h"
#include "extraction/mime/mime_message.h"
#include "extraction/run/rfc5322_date.h"
#include "support/test_paths.h"

using testing_support::TempDir;

namespace {

// An offset is kept only where the zone states one: a numeric offset, GMT, or a US zone name in
// any letter case such as EST or pdt. "-0000", an unlisted name like CEST, or no zone at all give
// the clock with no offset. Two-digit years map 24 to 2024 and 99 to 1999. When readpst's doubled
// header holds a second date, after a space or a comma, the first date is read. Plain trailing
// words still make the text fail to parse.
TEST(Rfc5322Date, ClockValueAndZone) {
    const struct {
        const char* text;
        const char* clock;  // nullptr: does not parse
        // Seconds east of UTC, so +0100 gives 3600 and EST gives -5 * 3600 = -18000.
        std::optional<int> offset;
    } cases[] = {
        {"Tue, 5 Mar 2024 14:07:09 +0100", "2024-03-05 14:07:09", 3600},
        {"Tue, 5 Mar 2024 14:07:09 -0000", "2024-03-05 14:07:09", std::nullopt},
        {"Tue, 5 Mar 2024 14:07:09 CEST", "2024-03-05 14:07:09", std::nullopt},
        {"5 Mar 2024 14:07 GMT", "2024-03-05 14:07:00", 0},
        {"Tue, 05 Mar 24 14:07:09 EST", "2024-03-05 14:07:09", -5 * 3600},
        {"Fri, 5 Mar 99 01:02:03 pdt", "1999-03-05 01:02:03", -7 * 3600},
        {"Tue, 5 Mar 2024 14:07:09", "2024-03-05 14:07:09", std::nullopt},
        {"Thu, 1 Feb 2001 22:31:00 -0800 (PST) Thu, 1 Feb 2001 22:31:00 -0800  (PST)",
         "2001-02-01 22:31:00", -8 * 3600},
        {"Thu, 23 Aug 2001 15:49:51 -0700 (PDT),Thu, 23 Aug 2001 15:49:51 -0600",
         "2001-08-23 15:49:51", -7 * 3600},
        {"Tue, 5 Mar 2024 25:07:09 +0100", nullptr, std::nullopt},
        {"31 Feb 2024 10:00:00 +0000", nullptr, std::nullopt},
        {"2024-03-05T14:07:09Z", nullptr, std::nullopt},
        {"Tue, 5 Mar 2024 14:07:09 +0100 trailing words", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = parse_rfc5322_date(c.text);
        // A row with no expected clock must not parse, and it has no values to compare.
        if (!c.clock) {
            EXPECT_FALSE(date) << c.text;
            continue;
        }
        // ASSERT rather than EXPECT, so that a failed parse stops before the optional is
        // dereferenced below.
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->clock_text(), c.clock) << c.text;
        // The whole optional is compared, so an offset reported where the table expects none also
        // fails.
        EXPECT_EQ(date->offset_seconds, c.offset) << c.text;
    }
}

TEST(MessageHeaders, RawValuesAndTheHeaderBlock) {
    // The message holds padded blanks, a folded Subject, an empty To, a repeated Subject, and a
    // body line that looks like a header.
    const std::string message =
        "Message-ID:   <Abc@X>  \r\nsubject: first line\r\n\tsecond\r\nTo:\r\n"
        "Subject: later\r\n\r\nbody: not a header\r\n";
    const MessageHeaders headers = MessageHeaders::parse(message);
    // Header names match in any letter case. The blanks after the colon are dropped, but trailing
    // blanks stay in the raw value.
    EXPECT_EQ(headers.raw("message-id"), "<Abc@X>  ");
    // The folded continuation keeps its CRLF and tab. The first Subject is returned and the later
    // one is ignored.
    EXPECT_EQ(headers.raw("Subject"), "first line\r\n\tsecond");
    // A header with no value is present but empty, which is not the same as the absent Cc below.
    EXPECT_EQ(headers.raw("TO"), "");
    EXPECT_EQ(headers.raw("Cc"), std::nullopt);
    // Lines after the blank line belong to the body, even when they look like headers.
    EXPECT_EQ(headers.raw("body"), std::nullopt);
    // Both the parsed headers and file_io agree on where the body starts: just past the CRLF CRLF
    // that ends the header block.
    EXPECT_EQ(headers.body_offset(), message.find("body:"));
    EXPECT_EQ(file_io::header_block_end(message), message.find("body:"));
    // Without a blank line the header block has no end yet, so the result is empty.
    EXPECT_FALSE(file_io::header_block_end("Subject: no end yet\r\n"));

    // A first line with no colon yields no header at all.
    EXPECT_EQ(MessageHeaders::parse("just text, no headers\n\nmore").raw("just text, no headers"),
              std::nullopt);
    // Valid UTF-8 sequences pass through unchanged, and each byte that does not form one becomes
    // the UTF-8 replacement character.
    EXPECT_EQ(header_bytes_to_utf8("caf\xC3\xA9 \xE9t\xE9"),
              "caf\xC3\xA9 \xEF\xBF\xBDt\xEF\xBF\xBD");
    // An encoded word is converted from its declared charset to UTF-8, and plain text after it is
    // kept.
    EXPECT_EQ(decode_header_text("=?ISO-8859-1?Q?J=FCrgen?= <j@x>"), "J\xC3\xBCrgen <j@x>");
}

// The identifier box and the Message-ID header go through the same clean-up.
TEST(MessageIds, NormalizedFormOfAnIdentifier) {
    // Normalising strips surrounding white space (Unicode blanks included) and every leading '<'
    // and trailing '>', then lower-cases with the full Unicode mapping. Blanks inside the brackets
    // survive. A '>' that is not at the end stays, as with "<a@b> trailing".
    const struct {
        std::string text;
        std::string normalized;
    } cases[] = {
        {"<ABC@X>", "abc@x"},
        {"  <abc@x>\t", "abc@x"},
        {"<<abc@x>>", "abc@x"},
        {"><abc@x<>", "abc@x"},
        {"< spaced id >", " spaced id "},
        {"\xC2\xA0<id@x>\xE2\x80\x83", "id@x"},  // Unicode white space: NBSP, em space
        {"<a@b> trailing", "a@b> trailing"},
        {"<\xC3\x80"
         "B@\xC3\x9C>",
         "\xC3\xA0"
         "b@\xC3\xBC"},
        {"<\xC4\xB0"
         "D@x>",
         "i\xCC\x87"
         "d@x"},  // the full mapping: U+0130 becomes two code points
        {"<>", ""},
        {"", ""},
    };
    // Each case goes through both the single-identifier form and the multi-line cleaner. An empty
    // normalised form must leave the cleaned set empty, rather than put an empty string in it.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_message_id(c.text), c.normalized) << c.text;
        const std::set<std::string> cleaned = clean_message_ids(c.text);
        EXPECT_EQ(cleaned, c.normalized.empty() ? std::set<std::string>{}
                                                : std::set<std::string>{c.normalized})
            << c.text;
    }
}

TEST(MessageIds, CleaningAndTheLoggedSample) {
    // Each line is normalised on its own. The three spellings of abc@x collapse into one set
    // entry, and "<>" is dropped.
    EXPECT_EQ(clean_message_ids("<ABC@X>\n  abc@x  \r\n<<abc@x>>\n\n< spaced id >\n<>"),
              (std::set<std::string>{"abc@x", " spaced id "}));
    EXPECT_TRUE(clean_message_ids("<>\n<<>>\n  \n").empty());
    // The same full lower-casing applies when non-ASCII letters are written directly in the
    // source.
    EXPECT_EQ(clean_message_ids("<ÀB@Ü>"), std::set<std::string>{"àb@ü"});

    // The sample lists the total, then the first five in the set's sorted order, then a marker
    // that more remain. Seven identifiers therefore give 1 + 5 + 1 = 7 lines.
    const std::set<std::string> seven{"g", "b", "a", "f", "c", "e", "d"};
    EXPECT_EQ(message_id_log_lines(seven),
              (std::vector<std::string>{"Input IDs to search for (7):", "  - a", "  - b", "  - c",
                                        "  - d", "  - e", "  ... (and more)"}));
    // Exactly five identifiers give the count line plus five entries, with no "and more" marker.
    EXPECT_EQ(message_id_log_lines({"a", "b", "c", "d", "e"}).size(), 6u);
}

TEST(Evidence, SafeSubjectsAndRunNames) {
    // Characters other than letters, digits, blanks, '_' and '-' are removed, so "N/A" becomes
    // "NA".
    EXPECT_EQ(safe_subject("N/A"), "NA");
    // When nothing is left after removal, the fallback name is used.
    EXPECT_EQ(safe_subject("?!*"), "Email");
    // Outer blanks are trimmed, but inner runs of blanks are not collapsed: removing the dash
    // leaves two blanks between Q3 and payroll.
    EXPECT_EQ(safe_subject("  Re: Q3 – payroll_final-v2 (draft)  "),
              "Re Q3  payroll_final-v2 draft");
    // Non-ASCII letters and other Unicode word characters are kept as they are.
    EXPECT_EQ(safe_subject("Grüße ² 東京"), "Grüße ² 東京");
    // Long subjects are cut to 50 characters.
    EXPECT_EQ(safe_subject(std::string(80, 'x')), std::string(50, 'x'));
    // The cut comes after trimming. 49 x's plus " y" is 51 characters, and cutting to 50 keeps the
    // blank before y.
    EXPECT_EQ(safe_subject(std::string(49, 'x') + " y"), std::string(49, 'x') + " ");

    // Only the part after the last '/' or '\\' is kept.
    EXPECT_EQ(attachment_base_name("../../etc/passwd"), "passwd");
    EXPECT_EQ(attachment_base_name("C:\\dir\\file.txt"), "file.txt");
    // A trailing separator leaves an empty name.
    EXPECT_EQ(attachment_base_name("dir/"), "");

    // RunNames remembers every path it has handed out in this run. A repeated path gets _2, _3 and
    // so on before its extension, or at the very end when there is none, even if the name already
    // ends in a number.
    RunNames names;
    EXPECT_EQ(names.claim("/o/a.eml"), "/o/a.eml");
    EXPECT_EQ(names.claim("/o/a.eml"), "/o/a_2.eml");
    EXPECT_EQ(names.claim("/o/a.eml"), "/o/a_3.eml");
    EXPECT_EQ(names.claim("/o/attachments_5"), "/o/attachments_5");
    EXPECT_EQ(names.claim("/o/attachments_5"), "/o/attachments_5_2");
}

// Names that anything on disk holds (an earlier run's evidence, a dangling link, a file where a
// folder is wanted) are taken just like names given out earlier in the run.
TEST(Evidence, NamesHeldOnDiskAreTaken) {
    namespace fs = std::filesystem;
    TempDir dir;
    testing_support::write_bytes(dir / "a.eml", "earlier");
    // A dangling link counts as held, even though the path it points to does not exist.
    fs::create_symlink(dir / "nowhere", dir / "b.eml");
    fs::create_directory(dir / "attachments_5");
    // A regular file holds the name that a folder would need.
    testing_support::write_bytes(dir / "attachments_6", "a file");
    RunNames names;
    EXPECT_EQ(names.claim(dir / "a.eml"), dir / "a_2.eml");
    EXPECT_EQ(names.claim(dir / "b.eml"), dir / "b_2.eml");
    EXPECT_EQ(names.claim(dir / "c.eml"), dir / "c.eml");
    EXPECT_EQ(names.claim(dir / "c.eml"), dir / "c_2.eml");
    // create_folder skips held names and makes the directory it returns, so the next call moves on
    // from _2 to _3.
    EXPECT_EQ(names.create_folder(dir / "attachments_5"), dir / "attachments_5_2");
    EXPECT_EQ(names.create_folder(dir / "attachments_5"), dir / "attachments_5_3");
    EXPECT_EQ(names.create_folder(dir / "attachments_6"), dir / "attachments_6_2");
    // A free name comes back unchanged, even below a parent folder that did not exist yet.
    EXPECT_EQ(names.create_folder(dir / "new" / "attachments_7"), dir / "new" / "attachments_7");
    for (const char* made : {"attachments_5_2", "attachments_5_3", "attachments_6_2"}) {
        EXPECT_TRUE(fs::is_directory(dir / made)) << made;
    }
    // The folder that held the name is left untouched and empty.
    EXPECT_TRUE(fs::is_empty(dir / "attachments_5"));
    // An existing file is never overwritten by a claim.
    EXPECT_EQ(testing_support::read_bytes(dir / "a.eml"), "earlier");
}

TEST(MimeContent, BodyTextAndAttachments) {
    // A mixed message holding QP Latin-1 text, HTML, a base64 text attachment with an RFC 2231
    // name, an attached message with its own parts, and a digest.
    const std::string message =
        "From: a@x\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9 secret\r\n"
        "--b1\r\nContent-Type: text/html\r\n\r\n<b>html is not body text</b>\r\n"
        "--b1\r\nContent-Type: text/plain\r\nContent-Disposition: attachment;"
        " filename*=utf-8''r%C3%A9sum%C3%A9.txt\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "UGFzc3dvcmQ=\r\n"
        "--b1\r\nContent-Type: message/rfc822; name=\"inner.eml\"\r\n\r\n"
        "Subject: inner\r\nContent-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n"
        "--b2\r\nContent-Type: text/plain\r\n\r\ninner text\r\n"
        "--b2\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n\r\nXYZ\r\n"
        "--b2--\r\n"
        "--b1\r\nContent-Type: multipart/digest; boundary=\"b3\"\r\n\r\n"
        "--b3\r\n\r\nSubject: digest entry\r\n\r\ndigest text\r\n--b3--\r\n"
        "--b1--\r\n";
    const MimeContent content = parse_mime_content(message);
    // Parts joined with nothing in between (the line break before a boundary belongs to the
    // boundary); the ISO-8859-1 part converted; the digest entry without a type is a message.
    EXPECT_EQ(content.body_text, "Caf\xC3\xA9 secretPasswordinner textdigest text");
    // Three named parts: the text attachment, the attached message and the file inside it. The
    // digest entry has no name and is not listed.
    ASSERT_EQ(content.attachments.size(), 3u);
    // The utf-8'' form of the name is percent-decoded.
    EXPECT_EQ(content.attachments[0].file_name, "r\xC3\xA9sum\xC3\xA9.txt");
    EXPECT_EQ(content.attachments[0].content.read_all(), "Password");
    EXPECT_EQ(content.attachments[1].file_name, "inner.eml");
    // An attached message has no readable content of its own, and its parts are listed separately.
    EXPECT_FALSE(content.attachments[1].content);
    EXPECT_EQ(content.attachments[2].file_name, "data.bin");
    EXPECT_EQ(content.attachments[2].content.read_all(), "XYZ");

    // A message whose single part is HTML keeps its raw source as the body text.
    EXPECT_EQ(
        parse_mime_content("Subject: x\r\nContent-Type: text/html\r\n\r\n<p>hi</p>").body_text,
        "<p>hi</p>");
    // With no header block at all, the whole input is the body.
    EXPECT_EQ(parse_mime_content("no headers here\nat all").body_text, "no headers here\nat all");
}

// Attachments are decoded piece by piece as they are read, from memory or straight from the
// message file, and decode as GMime writes them out whole.
TEST(MimeContent, AttachmentsDecodeInPiecesFromTheFile) {
    // More than one 64 KiB piece after decoding, with line breaks of its own.
    std::string large;
    // The loop runs until the text exceeds 300000 bytes, with CRLFs and a multi-byte character in
    // every line.
    for (int i = 0; large.size() < 300000; ++i) {
        large += "line " + std::to_string(i) + " \xE2\x82\xAC\r\n";
    }
    const QByteArray base64 = QByteArray::fromStdString(large).toBase64();
    std::string wrapped;
    // The base64 is wrapped at 76 columns, as mail encoders write it.
    for (qsizetype at = 0; at < base64.size(); at += 76) {
        wrapped += base64.mid(at, 76).toStdString() + "\r\n";
    }
    const std::string message =
        "Message-ID: <m@x>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"large.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        wrapped +
        "--b\r\nContent-Type: text/plain; name=\"qp.txt\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nsoft=\r\nbreak =C3=BC=3D\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"uu.bin\"\r\n"
        "Content-Transfer-Encoding: x-uuencode\r\n\r\n"
        "begin 644 uu.bin\r\n#8V%T\r\n`\r\nend\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"empty.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n\r\n"
        "--b--\r\n";
    TempDir dir;
    testing_support::write_bytes(dir / "message", message);
    const MimeContent from_memory = parse_mime_content(message);
    const MimeContent from_file = parse_mime_file(dir / "message");
    // Both sources must yield the same parts, decoded the same way.
    for (const MimeContent* content : {&from_memory, &from_file}) {
        ASSERT_EQ(content->attachments.size(), 4u);
        std::vector<size_t> pieces;
        std::string joined;
        // The callback receives each decoded piece in turn, without the whole attachment being
        // joined first.
        content->attachments[0].content.read([&](std::string_view piece) {
            pieces.push_back(piece.size());
            joined.append(piece);
        });
        EXPECT_EQ(joined, large);
        // Over 300000 bytes in pieces of at most 65536 needs at least 300000 / 65536 ≈ 4.6, so
        // five or more pieces.
        EXPECT_GE(pieces.size(), 5u);
        for (const size_t size : pieces) {
            EXPECT_LE(size, 65536u);
        }
        // Read again: the part is read from its start each time.
        EXPECT_EQ(content->attachments[0].content.read_all(), large);
        // The soft break "=\r\n" vanishes, =C3=BC gives two bytes, and =3D gives '='.
        EXPECT_EQ(content->attachments[1].content.read_all(), "softbreak \xC3\xBC=");
        EXPECT_EQ(content->attachments[2].content.read_all(), "cat");
        // An empty base64 part still has content that can be read, unlike an attached message, and
        // it reads as empty.
        EXPECT_TRUE(content->attachments[3].content);
        EXPECT_EQ(content->attachments[3].content.read_all(), "");
        EXPECT_EQ(content->body_text, from_memory.body_text);
    }
    // A missing message file throws rather than giving empty content.
    EXPECT_THROW(parse_mime_file(dir / "absent"), file_io::FileError);
}

// Which text parts make the body text: text/plain where a message has any, otherwise the text of
// its text/html parts; each attached message judged by its own parts.
TEST(MimeContent, HtmlPartsAreTheBodyOfMessagesWithoutPlainText) {
    // The HTML holds style, script, a comment, entities, and inline and block tags, all in
    // ISO-8859-1 QP.
    const std::string html_only =
        "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
        "--a\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        "<html><head><style>p { secret: 1 }</style><script>var secret;</script></head>"
        "<body><p>Caf=E9 &amp; pay<b>roll</b></p><div>wire&nbsp;transfer</div>"
        "<!-- hidden --></body></html>\r\n"
        "--a--\r\n";
    const struct {
        const char* what;
        std::string message;
        std::string body;
    } cases[] = {
        {"alternative without text/plain: blocks become lines, entities decoded, no script, "
         "style or comments",
         "Subject: x\r\n" + html_only, "Caf\xC3\xA9 & payroll\nwire\xC2\xA0transfer\n"},
        {"an HTML body with an attachment",
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
         "--m\r\nContent-Type: text/html\r\n\r\n<p>See the <i>invoice</i></p>\r\n"
         "--m\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
         "--m--\r\n",
         "See the invoice\n"},
        {"two HTML parts each end at a line end",
         "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n"
         "--r\r\nContent-Type: text/html\r\n\r\none\r\n"
         "--r\r\nContent-Type: text/html\r\n\r\ntwo\r\n--r--\r\n",
         "one\ntwo\n"},
        {"a text/plain part wins over HTML",
         "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
         "--a\r\nContent-Type: text/plain\r\n\r\nplain words\r\n"
         "--a\r\nContent-Type: text/html\r\n\r\n<p>html words</p>\r\n--a--\r\n",
         "plain words"},
        {"a text/plain attachment is a text/plain part too",
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
         "--m\r\nContent-Type: text/html\r\n\r\n<p>html words</p>\r\n"
         "--m\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nnotes\r\n--m--\r\n",
         "notes"},
        {"an HTML-only message attached to a plain one gives its HTML text where it stands",
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
         "--m\r\nContent-Type: text/plain\r\n\r\nouter \r\n"
         "--m\r\nContent-Type: message/rfc822\r\n\r\n"
         "Subject: inner\r\nContent-Type: text/html\r\n\r\n<p>inner &lt;html&gt;</p>\r\n"
         "--m\r\nContent-Type: text/plain\r\n\r\n after\r\n--m--\r\n",
         "outer inner <html>\n after"},
        {"a plain message attached to an HTML-only one: each gives its own",
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
         "--m\r\nContent-Type: text/html\r\n\r\n<p>outer html</p>\r\n"
         "--m\r\nContent-Type: message/rfc822\r\n\r\n"
         "Subject: inner\r\nContent-Type: multipart/alternative; boundary=\"i\"\r\n\r\n"
         "--i\r\nContent-Type: text/plain\r\n\r\ninner plain\r\n"
         "--i\r\nContent-Type: text/html\r\n\r\n<p>inner html</p>\r\n--i--\r\n"
         "--m--\r\n",
         "outer html\ninner plain"},
        {"a message of one HTML part is still scanned as its source",
         "Content-Type: text/html\r\n\r\n<p>a &amp; b</p>", "<p>a &amp; b</p>"},
    };
    for (const auto& c : cases) {
        // The choice between plain and HTML text is made per message, so a nested message can
        // differ from its outer message.
        EXPECT_EQ(parse_mime_content(c.message).body_text, c.body) << c.what;
    }
}

// Real messages written by mail programs.
TEST(MimeContent, RealHtmlOnlyMessages) {
    // Messages written by real mail programs, read from the fetched real-data folder.
    const auto low_quality = testing_support::real_data_dir() / "mail/enmime-0.9.3/low-quality";
    // multipart/alternative holding multipart/related: HTML and an inline image.
    const MimeContent inline_html =
        parse_mime_content(testing_support::read_bytes(low_quality / "html-only-inline.raw"));
    // The HTML text becomes the body, and the inline image from the related part is still an
    // attachment.
    EXPECT_EQ(inline_html.body_text, "Test of HTML section\n");
    ASSERT_EQ(inline_html.attachments.size(), 1u);
    EXPECT_EQ(inline_html.attachments[0].file_name, "favicon.png");
    // One text/html part with an unknown character set: the whole content, as before.
    const std::string unknown =
        testing_support::read_bytes(low_quality / "unk-charset-html-only.raw");
    // A single text/html part stays as its raw source, even with a charset that cannot be
    // converted.
    EXPECT_EQ(parse_mime_content(unknown).body_text,
              "<meta charset=\"fakescii-7\">\n<p>Hello World!</p>\n");
}

}  // namespace
