// Entra ID sign-in logs beside an audit export: the four shapes of tests/fixtures/signins read
// alike (and in UTF-16), every kind of join to the export's contexts, sign-ins that no context
// took, and malformed files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "audit/sign_in_logs.h"
#include "common/access_scope.h"
#include "common/date_time.h"
#include "common/file_io.h"
#include "common/sign_ins.h"
#include "network/ip_address.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

const char* const kShapes[] = {"signins.csv", "signins_page.json", "signins_array.json",
                               "signins.jsonl"};

fs::path fixture(const std::string& name) {
    return testing_support::fixture("signins/" + name);
}

std::string bytes_of(const std::string& name) {
    return file_io::read_whole_file(fixture(name));
}

// UTF-8 text (a leading UTF-8 mark dropped) as UTF-16 with a byte-order mark.
std::string utf16(std::string text, bool big_endian) {
    // rfind with position 0 only tests for the mark at the very start; without dropping it, the
    // mark would be converted into one more 16-bit unit after the new byte-order mark.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    // The lead byte chooses the sequence length: 0xF0 and above starts four bytes, 0xE0 three,
    // 0xC0 two, and anything lower is taken as a single byte.
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = c;
        size_t n = 1;
        if (c >= 0xF0) {
            code = c & 0x07, n = 4;
        } else if (c >= 0xE0) {
            code = c & 0x0F, n = 3;
        } else if (c >= 0xC0) {
            code = c & 0x1F, n = 2;
        }
        // Each continuation byte adds its low six bits; for example C3 A9 gives (0x03 << 6) | 0x29
        // = 0xE9.
        for (size_t k = 1; k < n; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += n;
        // Code points beyond 0xFFFF become a surrogate pair: U+1F50E minus 0x10000 is 0xF50E,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x10E = 0xDD0E.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (code >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
    }
    // The output begins with the byte-order mark for the chosen order, so the parser has to find
    // the encoding from those two bytes.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : wide) {
        // Each unit is split into its high and low bytes; big-endian writes the high byte first,
        // little-endian the low byte first.
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    }
    return out;
}

// Keeps the parse order, so comparing with a list checks both which sign-ins were read and their
// order.
std::vector<std::string> request_ids(const std::vector<SignIn>& signins) {
    std::vector<std::string> ids;
    for (const SignIn& s : signins) {
        ids.push_back(s.request_id);
    }
    return ids;
}

// EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in functions
// returning void; the sign-ins are assigned straight to log.signins instead of going through
// attach_sign_ins.
AccessLog fixture_log() {
    AuditImport loaded = import_audit_exports({fixture("audit.csv")});
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    AccessLog log = build_access_log(AuditView::whole(loaded.table), {});
    log.signins = read_sign_in_log(fixture("signins.csv")).signins;
    return log;
}

}  // namespace

// Four shapes times three encodings give twelve parses, each of which must sniff and parse to the
// same format, no bad rows and the same six request IDs.
TEST(SignInLogs, EveryShapeAndEncodingReadsTheSameSignIns) {
    const std::vector<std::string> expected = {"req-1", "req-2", "req-3",
                                               "req-4", "req-5", "req-6"};
    // Index i here matches kShapes[i], so a new shape needs an entry in both arrays in the same
    // place.
    const SignInLogFormat formats[] = {SignInLogFormat::portal_csv, SignInLogFormat::graph_page,
                                       SignInLogFormat::graph_array, SignInLogFormat::json_lines};
    for (size_t i = 0; i < std::size(kShapes); ++i) {
        const std::string bytes = bytes_of(kShapes[i]);
        for (const auto& [label, text] :
             {std::pair{"UTF-8", bytes}, std::pair{"UTF-16LE", utf16(bytes, false)},
              std::pair{"UTF-16BE", utf16(bytes, true)}}) {
            SCOPED_TRACE(std::string(kShapes[i]) + " in " + label);
            EXPECT_EQ(sniff_sign_in_log(text), formats[i]);
            const SignInLog log = parse_sign_in_log(text, kShapes[i]);
            EXPECT_EQ(log.format, formats[i]);
            EXPECT_EQ(log.bad_rows, 0u);
            // ASSERT ends the test on a mismatch, before signins[0] and signins[4] are indexed.
            ASSERT_EQ(request_ids(log.signins), expected);
            const SignIn& first = log.signins[0];
            EXPECT_EQ(first.time, parse_iso_datetime("2024-11-05T09:55:00Z"));
            // The markup in the app and user agent must come back character for character; the
            // parser does not escape it, and the displays escape it themselves.
            EXPECT_EQ(first.app, "<img src=x onerror=window.__pwned=2>");
            EXPECT_EQ(first.user_agent, "Mozilla/5.0 <script>window.__pwned=1</script>");
            EXPECT_EQ(first.client_app, "Browser");
            EXPECT_EQ(first.address, "203.0.113.10");
            EXPECT_EQ(first.user, "victim@contoso.com");
            EXPECT_EQ(first.location, "Lagos, Lagos, NG");
            EXPECT_EQ(first.session_id, "aad-A");
            EXPECT_EQ(first.token_id, "tok-other-1");
            EXPECT_EQ(first.status, "Success");
            EXPECT_EQ(first.auth_method, "Password");
            EXPECT_NE(first.device.find("Windows 10; Edge 131.0.0"), std::string::npos);
            // source is the name given to parse_sign_in_log, and position counts records from 1.
            EXPECT_EQ(first.source, kShapes[i]);
            EXPECT_EQ(first.position, 1u);
            const SignIn& failed = log.signins[4];
            EXPECT_EQ(failed.status,
                      "Failure (50126: Error validating credentials due to invalid username or "
                      "password.)");
        }
    }
    // The Graph shapes carry what the portal's download does not.
    const SignIn graph = read_sign_in_log(fixture("signins_page.json")).signins[0];
    EXPECT_EQ(graph.risk, "aggregated high; during sign-in high; state atRisk");
    EXPECT_EQ(graph.interactive, "interactive");
    EXPECT_EQ(graph.conditional_access, "notApplied");
    EXPECT_EQ(graph.auth_requirement, "singleFactorAuthentication");
}

// Two different audit exports must both sniff as no format, while the same file-level function
// still recognises a real sign-in page.
TEST(SignInLogs, AnAuditExportIsNoSignInLog) {
    EXPECT_EQ(sniff_sign_in_log_file(testing_support::fixture("signins/audit.csv")), std::nullopt);
    EXPECT_EQ(sniff_sign_in_log_file(testing_support::fixture("exposure/enron_access.csv")),
              std::nullopt);
    EXPECT_EQ(sniff_sign_in_log_file(fixture("signins_page.json")), SignInLogFormat::graph_page);
    // A Graph audit log query page has createdDateTime too, but beside its AuditData.
    EXPECT_EQ(sniff_sign_in_log(R"({"value":[{"createdDateTime":"2024-01-01T00:00:00Z",)"
                                R"("ipAddress":"1.2.3.4","auditData":{}}]})"),
              std::nullopt);
}

// fixture_log yields four contexts in first-seen order, which the expected rows follow;
// address_key lets the context address that carries a port match the sign-in's bare address.
TEST(SignInLogs, JoinsEachContextBySessionTokenOrAddressWithinTheHour) {
    const AccessLog log = fixture_log();
    const std::vector<AccessContext> contexts = access_contexts(log);
    ASSERT_EQ(contexts.size(), 4u);
    const SignInJoins joins = join_sign_ins(log, contexts, address_key);

    struct Expected {
        const char* session;
        std::vector<std::pair<std::string, SignInJoin>> signins;
    };
    const Expected expected[] = {
        {"sess-A", {{"req-1", SignInJoin::session}}},
        {"aad-B", {{"req-2", SignInJoin::token}}},
        // 30 minutes before the context's first record, from its address with a port.
        {"sess-C", {{"req-3", SignInJoin::address}}},
        // 90 minutes before: too early to be its own.
        {"sess-D", {}},
    };
    // contexts[c] and joins.contexts[c] are parallel by index; context_sign_ins turns the joined
    // indices into sign-ins paired with how each was joined.
    for (size_t c = 0; c < contexts.size(); ++c) {
        SCOPED_TRACE(contexts[c].session);
        EXPECT_EQ(contexts[c].session, expected[c].session);
        std::vector<std::pair<std::string, SignInJoin>> got;
        for (const ContextSignIn& s : context_sign_ins(log, joins.contexts[c])) {
            got.emplace_back(s.signin.request_id, s.join);
        }
        EXPECT_EQ(got, expected[c].signins);
    }
    // Sign-ins from the log's addresses that no context took, in time order: a failed attempt
    // from the session-joined context's address, and the one too early for its context. The
    // sign-in from an address the log never names is not listed.
    std::vector<std::string> unmatched;
    // joins.unmatched holds indices into log.signins, so the request IDs are looked up there.
    for (const uint32_t s : joins.unmatched) {
        unmatched.push_back(log.signins[s].request_id);
    }
    EXPECT_EQ(unmatched, (std::vector<std::string>{"req-5", "req-4"}));

    // Without a normaliser the address with a port is not the sign-in's address.
    EXPECT_TRUE(join_sign_ins(log, contexts).contexts[2].empty());
}

// Context 2 (sess-C) has exactly one sign-in, joined by address, so the summary takes the singular
// form, prints the time with no zone suffix and ends with the join kind in parentheses.
TEST(SignInLogs, SummaryAndDetailsSayTheJoin) {
    const AccessLog log = fixture_log();
    const std::vector<AccessContext> contexts = access_contexts(log);
    const auto signins =
        context_sign_ins(log, join_sign_ins(log, contexts, address_key).contexts[2]);
    EXPECT_EQ(sign_ins_summary(signins),
              "1 sign-in: 2024-11-05T11:30:00 Office 365 Exchange Online, Browser, 192.0.2.30, "
              "Success (address)");
    const std::vector<std::string> details = sign_in_details(signins.front());
    EXPECT_EQ(details.front(), "Joined by: address");
    EXPECT_NE(
        std::find(details.begin(), details.end(), "User agent: Mozilla/5.0 (X11; Linux x86_64)"),
        details.end());
    // An empty list gives an empty string rather than a zero count.
    EXPECT_EQ(sign_ins_summary({}), "");
}

// Each case must either throw SignInLogError, whose message begins with the file name and contains
// the expected text, or read the expected numbers of sign-ins and bad rows.
TEST(SignInLogs, MalformedFilesGiveOneClearMessageOrReadableRows) {
    const std::string header = "Date (UTC),Request ID,IP address,Application\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // a part of the message; null: read
        size_t signins = 0, bad = 0;
    };
    // Only the structure decides between a throw and skipped rows: "bad dates" reads one of three
    // rows, a broken JSON line counts as one bad row, and invalid UTF-8 inside a field still reads
    // without a bad row.
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"blank", " \r\n\n", "the file is empty"},
        {"UTF-16 mark only", "\xFF\xFE", "the file is empty"},
        {"plain text", "hello world\n", "not a sign-in log: expected the Entra ID portal's CSV"},
        {"an audit export", bytes_of("audit.csv"), "not a sign-in log"},
        {"bad JSON", "{\"value\": [", "not valid JSON"},
        {"JSON of another kind", R"({"value":[{"CreationTime":"2024-01-01T00:00:00"}]})",
         "not a sign-in log"},
        {"a number array", "[1, 2, 3]", "no record is a signIn object"},
        {"a JSON string", "\"x\"", "not a sign-in log"},
        {"missing IP column", "Date (UTC),Request ID\n2024-01-01T00:00:00Z,r\n",
         "missing columns 'IP address'"},
        {"unterminated quote", header + "2024-01-01T00:00:00Z,\"r,1.2.3.4,App\n",
         "cannot read the CSV"},
        {"header only", header, nullptr, 0, 0},
        {"bad dates",
         header + "yesterday,r1,1.2.3.4,A\n2024-13-45T00:00:00Z,r2,1.2.3.4,A\n" +
             "2024-01-01T00:00:00Z,r3,1.2.3.4,A\n",
         nullptr, 1, 2},
        {"an empty page", R"({"value":[]})", nullptr, 0, 0},
        {"JSON lines with a broken line",
         "{\"createdDateTime\":\"2024-01-01T00:00:00Z\",\"ipAddress\":\"1.2.3.4\"}\n{oops\n"
         "{\"createdDateTime\":\"not a date\",\"ipAddress\":\"1.2.3.4\"}\n",
         nullptr, 1, 2},
        {"records of the wrong types",
         R"([{"createdDateTime":"2024-01-01T00:00:00Z","ipAddress":5,"status":[],"location":"x",)"
         R"("deviceDetail":null,"authenticationDetails":{}}, 7, null])",
         nullptr, 1, 2},
        {"bad UTF-8", header + "2024-01-01T00:00:00Z,r\xFF,1.2.3.4,A\xC3\n", nullptr, 1, 0},
        // Numbers beyond the floating-point range are a different error of the JSON reader.
        {"a JSON line with a number out of range",
         "{\"createdDateTime\":\"2024-01-01T00:00:00Z\",\"ipAddress\":\"1.2.3.4\"}\n"
         "{\"createdDateTime\":\"2024-01-01T00:00:00Z\",\"ipAddress\":\"1.2.3.4\",\"x\":1e999}\n",
         nullptr, 1, 1},
        {"nothing but a number out of range", "[ 999e999e" + std::string(3, '\0') + "99",
         "not valid JSON"},
    };
    // A case that reads but expects an error fails on the nullptr check; a case that throws but
    // expects a result fails on the ASSERT_NE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const SignInLog log = parse_sign_in_log(c.bytes, "x.log");
            EXPECT_EQ(c.error, nullptr) << "read " << log.signins.size() << " sign-ins";
            EXPECT_EQ(log.signins.size(), c.signins);
            EXPECT_EQ(log.bad_rows, c.bad);
        } catch (const SignInLogError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            // rfind at position 0 checks that the message starts with the name passed in, "x.log:
            // ".
            EXPECT_EQ(std::string(e.what()).rfind("x.log: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // A missing file throws the same error type instead of returning an empty log.
    EXPECT_THROW(read_sign_in_log(fixture("no-such-file.csv")), SignInLogError);
    // cases[12] is "bad dates" (one sign-in, two skipped), so the note shows both the singular and
    // the plural; reordering the cases above changes which case this reads.
    EXPECT_EQ(sign_in_log_note(parse_sign_in_log(cases[12].bytes, "d.csv")),
              "d.csv: 1 sign-in (Entra ID portal CSV); 2 unreadable rows skipped");
}

// A sign-in from an address that only a row other than MailItemsAccessed or an action names (a
// log-on) is listed as matching no context once the sign-ins are attached to the view's log; a
// sign-in from an address the log never names is not.
TEST(SignInLogs, UnmatchedSignInsComeFromEveryRowsAddress) {
    std::string csv = file_io::read_whole_file(fixture("audit.csv"));
    csv +=
        "5a1e0000-0000-4000-8000-0000000000ff,2024-11-05T15:00:00,15,UserLoggedIn,"
        "victim@contoso.com,\"{\"\"CreationTime\"\": \"\"2024-11-05T15:00:00\"\", \"\"Id\"\": "
        "\"\"5a1e0000-0000-4000-8000-0000000000ff\"\", \"\"Operation\"\": \"\"UserLoggedIn\"\", "
        "\"\"RecordType\"\": 15, \"\"UserId\"\": \"\"victim@contoso.com\"\", "
        "\"\"ClientIP\"\": \"\"192.0.2.99\"\"}\"\n";
    // import_audit_bytes takes a name and the contents, so the altered export is never written to
    // disk.
    AuditImport loaded = import_audit_bytes({{"audit.csv", csv}});
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const AuditView view = AuditView::whole(loaded.table);
    // The log-on sign-in comes two minutes before the UserLoggedIn row; elsewhere is a copy that
    // differs only in an address no row names.
    SignIn logon;
    logon.time = parse_iso_datetime("2024-11-05T14:58:00Z");
    logon.address = "192.0.2.99";
    logon.status = "Success";
    SignIn elsewhere = logon;
    elsewhere.address = "198.18.0.1";
    AccessLog log = build_access_log(view, {});
    // attach_sign_ins also gets the view, and the expected unmatched list {0} is the logon sign-in
    // alone.
    attach_sign_ins(log, view, {logon, elsewhere});
    const SignInJoins joins = join_sign_ins(log, access_contexts(log), address_key);
    EXPECT_EQ(joins.unmatched, std::vector<uint32_t>{0});
    // Without the view's addresses only the MailItemsAccessed records' and actions' count.
    log.view_addresses.clear();
    // Once view_addresses is cleared, logon is no longer listed, which shows the log-on row's
    // address reaches the join only through the view.
    EXPECT_TRUE(join_sign_ins(log, access_contexts(log), address_key).unmatched.empty());
}
