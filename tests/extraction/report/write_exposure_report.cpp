// Writes the exposure report into a folder, for the browser tests:
//   write_exposure_report hostile <out>       hand-made rows whose every text tries to escape
//   write_exposure_report enron <out> <pst>   a run of the real readpst on the real Enron
//                                             mailbox with a hand-made access log, its
//                                             addresses looked up in the installed address
//                                             data with 203.0.113.0/24 on the known-good list
//   write_exposure_report actions <out> <pst> the same mailbox with the access log read from
//                                             tests/fixtures/exposure/enron_actions.csv (rules,
//                                             forwarding, sending, deleting, searching, an app
//                                             consent, with names an attacker chose), the
//                                             intruder's session chosen
// Log lines go to standard output.
#include <filesystem>
#include <iostream>

#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "common/atomic_file.h"
#include "extraction/report/exposure_reports.h"
#include "extraction/run/message_id.h"
#include "extraction/run/readpst.h"
#include "extraction/search/extraction_run.h"
#include "network/ip_context.h"
#include "support/accessed_items.h"
#include "support/recording_observer.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using testing_support::bind_item;
using testing_support::kDay;
using testing_support::kHour;
using testing_support::log_of;
using testing_support::sync_item;
using testing_support::TestItem;

// Sink for every log line of this tool: it is passed as the logging callback to
// generate_exposure_report and get_readpst_executable, so each line they report ends up on
// standard output, one per line.
void log_line(const std::string& line) {
    std::cout << line << '\n';
}

// Every text a page shows or carries is markup, script or a quote that would end something.
int hostile(const fs::path& out) {
    // Used below as the first scan record's subject; the text closes a script element and opens a
    // new one, so a page that placed the subject inside an inline script without escaping it would
    // run the second script.
    const std::string script_end = "</script><script>window.injected = 'subject';</script>";
    // Each payload writes a different word into window.injected, so the value left there names the
    // field whose text escaped; this Bind item carries markup in its Message-ID and in its audit
    // folder.
    TestItem read = bind_item("<\"><img src=x onerror=\"window.injected='id'\">@x>", kDay,
                              "\\Inbox\\<svg onload=\"window.injected='folder'\">");
    read.record.session = "</SCRIPT><script>window.injected='session'</script>";
    read.record.client_info = "Client=<b onmouseover=alert(1)>bold</b>";
    // Its Message-ID mixes an entity-like text with both quote kinds, and its folder opens an HTML
    // comment; its identifier goes into ids below, but no PstMessage carries it.
    TestItem gone = bind_item("<gone&amp;'\"@x>", kDay + kHour, "\\Deleted <!-- Items");
    gone.item.subject = "<iframe src=\"javascript:window.injected='gone'\"></iframe>";
    // The same address the unmatched sign-in uses further down.
    gone.record.client_ip = "2001:db8::1";
    // A Sync item whose folder name holds markup and whose client address is itself a markup
    // payload.
    TestItem sync = sync_item("\\Top of Information Store\\<b>Sent</b>", kDay + 2 * kHour);
    sync.record.client_ip = "<img src=x onerror=\"window.injected='address'\">";
    // An empty Message-ID leaves this item nothing to join to a message by, so its other texts
    // (item id, size, record id) are the ones that get shown for it.
    TestItem no_id = bind_item("", kDay + 3 * kHour, "\\<svg onload=\"window.injected='u'\">");
    no_id.item.item_id = "<script>window.injected='item'</script>";
    no_id.item.size = "<b>12</b>";
    no_id.record.record_id = "<i>rec</i>";
    no_id.record.throttled = true;  // its window: from kDay + 3 hours for a day
    // Its record names a mailbox other than the selection's, and that mailbox name is itself a
    // script payload.
    TestItem other = bind_item("<o@x><script>window.injected='other'</script>", kDay);
    other.record.mailbox = "<script>window.injected='mailbox'</script>@x";
    // The coverage figures are set by hand after log_of, replacing whatever it derived from the
    // five items.
    AccessLog log = log_of({read, gone, sync, no_id, other});
    log.coverage.records = 3;
    log.coverage.first = kDay;
    log.coverage.last = kDay + 2 * kHour;
    // One export gap whose text closes a list element before its script.
    log.coverage.export_gaps = {"gap </ul><script>window.injected='gap'</script>"};
    // A sign-in from the first context's address half an hour before it (joined by address), and
    // one from another address of the log long before (joined to none).
    SignIn signin;
    signin.time = kDay - kHour / 2;
    signin.address = "203.0.113.7";
    signin.app = "<img src=x onerror=\"window.injected='signin-app'\">";
    signin.user_agent = "</td></tr><script>window.injected='agent'</script>";
    signin.device = "<b>device</b>";
    signin.status = "Success";
    // The source file name carries both quote kinds and angle brackets; position tells the two
    // sign-ins apart.
    signin.source = "signins\"'<x>.csv";
    signin.position = 1;
    // A copy keeps signin's app, agent, device, status and source payloads; only the time,
    // address, location and position are changed.
    SignIn unmatched = signin;
    unmatched.time = kDay - 5 * kHour;
    unmatched.address = "2001:db8::1";
    unmatched.location = "<svg onload=\"window.injected='location'\">";
    unmatched.position = 2;
    log.signins = {signin, unmatched};

    // Two scan records: the first matches read's message by its normalised Message-ID, and the
    // second matches the sent@x message listed in messages below.
    std::vector<EmailScanResult> records(2);
    records[0].message_id = normalize_message_id(read.item.message_id);
    records[0].subject = script_end;
    records[0].author = "Mallory <m@x>";
    records[0].delivery_time = "2024-03-05 01:00:00";
    records[0].total_matches = 3;
    // Per source, keyword counts: payroll 2 plus a literal tag keyword 1, which agrees with
    // total_matches 3; each snippet's text either closes table cells or carries a raw tag.
    records[0].sensitive_matches = {{"Email Body", {{"payroll", 2}, {"<b>", 1}}}};
    records[0].snippets = {{"Email Body", "payroll", "the payroll </td></tr><tr><td>x"},
                           {"Email Body", "<b>", "literal <b> tag"}};
    records[1].message_id = "sent@x";
    records[1].subject = "Sent & \"quoted\"";
    // Evidence links to scan records by index: copy points at record 0 and sent at record 1; both
    // files are placed under out with markup in their names.
    RunEvidence evidence;
    MessageEvidence copy;
    copy.message_id = records[0].message_id;
    copy.record = 0;
    copy.copy = out / "<i>copy</i>'s.eml";
    copy.attachments = {{"<script>alert(1)</script>.pdf", out / "a.pdf"}};
    evidence.messages.push_back(copy);
    MessageEvidence sent;
    sent.record = 1;
    sent.copy = out / "sent.eml";
    evidence.messages.push_back(sent);
    // Record 0's attachment, listed as not searched because it is encrypted, with markup in its
    // reason text.
    evidence.not_searched.push_back({0, "<script>alert(1)</script>.pdf", out / "a.pdf",
                                     NotSearched::encrypted, "encrypted <em>PDF</em>"});
    // Each PstMessage names its evidence entry by index (0 and 1) and sits in a folder under
    // "box", the root passed to reconcile as given.
    std::vector<PstMessage> messages(2);
    messages[0].message_id = records[0].message_id;
    messages[0].folder = "box/<svg onload=\"window.injected='pst'\">";
    messages[0].evidence = 0;
    messages[0].delivered = kDay + 30 * kHour;  // after the throttled window
    messages[0].delivered_from = DeliverySource::date;
    messages[1].message_id = "sent@x";
    messages[1].folder = "box/<b>Sent</b>";
    messages[1].evidence = 1;
    // The two evidence copies, each with size 10 and a 64-character text, the length of a hex
    // SHA-256 digest.
    const std::vector<file_io::WrittenFile> written = {{copy.copy, 10, std::string(64, 'a')},
                                                       {sent.copy, 10, std::string(64, 'b')}};

    // Only read's and gone's identifiers are listed; sent@x, the Sync item, no_id and other get
    // into the report only through the log or messages.
    const std::set<std::string> ids = {records[0].message_id,
                                       normalize_message_id(gone.item.message_id)};
    AccessSelection selection;
    selection.mailbox = "lokay-m@enron.com";
    // reconcile must run first: the facts keep its result with the records, evidence, output
    // folder and a pointer to written, and written has to stay alive until
    // generate_exposure_report returns.
    const Reconciliation reconciliation =
        reconcile(ids, &log, selection, {"box", MailboxRoot::How::given}, messages);
    const ExposureFacts facts{reconciliation, records, evidence, out.string(), &written};
    // The status is 0 whatever the report writer did, because nothing here checks its result.
    generate_exposure_report(exposure_table(facts), out.string(), log_line);
    return 0;
}

// The access log of tests/fixtures/exposure/enron_access.csv, built by hand.
int enron(const fs::path& out, const fs::path& pst) {
    // Six Bind items and one Sync item for the selected mailbox, in the fixture's order; the moved
    // item has no folder.
    std::vector<TestItem> items = {
        bind_item("<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>", kDay + kHour, "\\Personal"),
        bind_item("<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>", kDay + kHour, "\\Personal"),
        bind_item("<IHZNZ0V0NNAPEJ2DDXPKGMMYP3EWVTARA@zlsvr22>", kDay + 2 * kHour, "\\Personal"),
        bind_item("<deleted-before-export.4711@mail.enron.com>", kDay + 2 * kHour,
                  "\\Deleted Items"),
        bind_item("<moved-to-another-mailbox.0815@mail.enron.com>", kDay + 3 * kHour),
        sync_item("\\Top of Information Store\\Sent Items", kDay + 4 * kHour),
        bind_item("<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>", kDay + 24 * kHour, "\\Systems")};
    // The fixture's five records: two items each in the first two.
    items[0].record.record_id = items[1].record.record_id = "5a0c1d2e-0001";
    items[2].record.record_id = items[3].record.record_id = "5a0c1d2e-0002";
    // The moved item is read from an address that differs from the other items.
    items[4].record.client_ip = "81.2.69.144";
    // back() is still the Systems item here; elsewhere is pushed only afterwards, so these two
    // edits do not land on it.
    items.back().record.throttled = true;
    items.back().record.record_id = "5a0c1d2e-0005";
    TestItem elsewhere = bind_item("<elsewhere.0001@mail.enron.com>", kDay + 5 * kHour);
    elsewhere.record.mailbox = "ceo@enron.com";
    items.push_back(elsewhere);
    // Shared, because RunInputs takes the access log as a shared pointer; the coverage span runs
    // from the first item's time to the Systems item's, a day after kDay.
    auto log = std::make_shared<AccessLog>(log_of(items));
    log->coverage.records = 6;
    log->coverage.first = kDay + kHour;
    log->coverage.last = kDay + 24 * kHour;
    // The run's identifiers are every item's Message-ID, one per line, including elsewhere's,
    // parsed by clean_message_ids into the set the run matches.
    std::string ids;
    for (const TestItem& item : items) {
        ids += item.item.message_id + "\n";
    }
    testing_support::RecordingObserver observer(true);
    // readpst is located with an empty path hint, and the address context reads the installed data
    // with one range on the known-good list.
    ExtractionRun run(
        RunInputs{.pst_path = pst.string(),
                  .output_dir = out.string(),
                  .ids = clean_message_ids(ids),
                  .matcher = std::make_shared<KeywordMatcher>(
                      std::vector<std::string>{"transwestern", "tahoe", "pipeline"}),
                  .readpst = get_readpst_executable("", log_line),
                  .temp_dir_name = temp_folder_name_now(),
                  .access_log = log,
                  .selection = {.mailbox = "lokay-m@enron.com",
                                .sessions = {},
                                .filters = {},
                                .passing = {}},
                  .ip_context = std::make_shared<const IpContextSource>(
                      testing_support::ip_data_dir(), parse_known_good("203.0.113.0/24\n"))},
        observer);
    // Exit status 0 only when extract_emails reports success; every other outcome kind gives 1.
    return run.extract_emails().kind == RunOutcome::Kind::success ? 0 : 1;
}

int actions(const fs::path& out, const fs::path& pst) {
    // On a failed import the error goes to standard error and 1 is returned before any run starts.
    const AuditImport loaded =
        import_audit_exports({testing_support::fixture("exposure/enron_actions.csv")});
    if (!loaded.ok()) {
        std::cerr << loaded.error << '\n';
        return 1;
    }
    // The log is built from the whole imported table, and the identifiers come from its own items,
    // so the run lists exactly the identifiers the log names.
    auto log = std::make_shared<AccessLog>(build_access_log(AuditView::whole(loaded.table), {}));
    std::string ids;
    for (const AccessedItem& item : log->items) {
        ids += std::string(log->message_id(item)) + "\n";
    }
    testing_support::RecordingObserver observer(true);
    // Unlike enron, no address context is given, and the selection names a single session.
    ExtractionRun run(RunInputs{.pst_path = pst.string(),
                                .output_dir = out.string(),
                                .ids = clean_message_ids(ids),
                                .matcher = std::make_shared<KeywordMatcher>(
                                    std::vector<std::string>{"transwestern"}),
                                .readpst = get_readpst_executable("", log_line),
                                .temp_dir_name = temp_folder_name_now(),
                                .access_log = log,
                                .selection = {.mailbox = "lokay-m@enron.com",
                                              .sessions = {"6e0f6a1c-intr-4d2b-9a77-1c0de0000001"},
                                              .filters = {},
                                              .passing = {}}},
                      observer);
    return run.extract_emails().kind == RunOutcome::Kind::success ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments, mode is empty and falls through to the usage line; each mode needs its
    // exact argument count, so extra arguments also give status 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hostile" && argc == 3) {
        return hostile(argv[2]);
    }
    if (mode == "enron" && argc == 4) {
        return enron(argv[2], argv[3]);
    }
    if (mode == "actions" && argc == 4) {
        return actions(argv[2], argv[3]);
    }
    std::cerr << "usage: write_exposure_report hostile OUT | enron OUT PST | actions OUT PST\n";
    return 2;
}
