// The accessed-items window seen from the audit tab: opened from its button over the current
// view, filtered, sorted and exported through the real widgets; and the hand-off carrying the
// accessed items beside the identifiers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "app/breach_analysis_app.h"
#include "audit/audit_loader.h"
#include "audit/mailbox_actions.h"
#include "audit/ui/accessed_items_model.h"
#include "audit/ui/accessed_items_window.h"
#include "audit/ui/audit_log_viewer.h"
#include "shell/remembered.h"
#include "support/accessed_items.h"
#include "support/audit_window.h"
#include "support/drop_events.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class AccessedItemsTab : public testing_support::AuditWindowTest {
  protected:
    void load_fixture() {
        viewer->load_csv_file(qpath(testing_support::fixture("audit/accessed_items.csv")));
        finish();
        dialogs.clear();
    }

    AccessedItemsWindow* open_items() {
        viewer->accessed_items_button->click();
        finish();
        AccessedItemsWindow* items = viewer->accessed_items_window();
        if (items) {
            EXPECT_TRUE(items->isVisible());
        }
        return items;
    }

    QStringList column_texts(AccessedItemsWindow* items, int column) const {
        QStringList out;
        QAbstractItemModel* model = items->items_table->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            out << model->index(r, column).data().toString();
        }
        return out;
    }

    void wait_for_export(AccessedItemsWindow* items) {
        testing_support::wait_until([&] { return !items->busy(); });
    }
};

constexpr int kTime = 0, kIp = 3, kNetwork = 4, kThrottled = 8, kMessageId = 10, kSize = 11;

TEST_F(AccessedItemsTab, WithoutATableTheButtonWarnsAndOpensNothing) {
    EXPECT_EQ(viewer->accessed_items_button->text(),
              QString::fromUtf8("\U0001F50E Accessed Items"));
    viewer->accessed_items_button->click();
    EXPECT_EQ(dialogs.box_lines(), QStringList{"warning: No Data: Please load a CSV file first."});
    EXPECT_EQ(viewer->accessed_items_window(), nullptr);
}

TEST_F(AccessedItemsTab, ShowsTheCoverageAndOneRowPerItemSortableAndFilterable) {
    load_fixture();
    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(dialogs.boxes().empty());
    const QString coverage = items->coverage_text->toPlainText();
    EXPECT_TRUE(coverage.contains("MailItemsAccessed records: 8 (6 Bind, 1 Sync)."));
    EXPECT_TRUE(coverage.contains(
        "victim@contoso.com: from 2024-03-02T08:00:00 UTC to 2024-03-03T08:00:00 UTC"));
    EXPECT_TRUE(
        coverage.contains("Records whose identifiers could not be read: 3 (r4, id-5, id-6)."));

    QAbstractItemModel* model = items->items_table->model();
    ASSERT_EQ(model->rowCount(), 8);
    ASSERT_EQ(model->columnCount(), 13);
    EXPECT_EQ(model->headerData(kMessageId, Qt::Horizontal).toString(), "InternetMessageId");
    EXPECT_EQ(model->index(3, kMessageId).data().toString(), "whole folder presumed read");
    EXPECT_EQ(model->index(3, kMessageId).data(Qt::BackgroundRole).value<QColor>(),
              QColor("#FFEEEE"));
    EXPECT_FALSE(model->index(0, kMessageId).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(model->index(4, kThrottled).data().toString(), "Yes");
    EXPECT_EQ(items->count_label->text(), "8 of 8 items");

    // Sorting by size through the header: numbers in order, the Sync folder without one last.
    QHeaderView* header = items->items_table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(kSize) + 5, header->height() / 2));
    EXPECT_EQ(column_texts(items, kSize),
              (QStringList{"5", "7", "10", "99", "512", "1234", "2000", ""}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(kSize) + 5, header->height() / 2));
    EXPECT_EQ(column_texts(items, kSize),
              (QStringList{"2000", "1234", "512", "99", "10", "7", "5", ""}));

    // The filter field over every column, letter case ignored; the sorting stays.
    QTest::keyClicks(items->filter_entry, "VICTIM@contoso");
    testing_support::wait_until([&] { return model->rowCount() == 7; }, 5000);
    EXPECT_EQ(column_texts(items, kSize),
              (QStringList{"2000", "1234", "512", "99", "10", "5", ""}));
    EXPECT_EQ(items->count_label->text(), "7 of 8 items");
    items->filter_entry->setText("198.51.100.7");
    items->apply_filter();
    EXPECT_EQ(column_texts(items, kIp), QStringList{"198.51.100.7"});
    items->filter_entry->setText("presumed READ");  // a text the view composes
    items->apply_filter();
    EXPECT_EQ(column_texts(items, kIp), QStringList{"198.51.100.7"});
    items->filter_entry->setText("2024-03-02T08");
    items->apply_filter();
    EXPECT_EQ(column_texts(items, kThrottled), QStringList{"Yes"});
    items->filter_entry->setText("no such text");
    items->apply_filter();
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(AccessedItemsTab, FollowsTheGridsFiltersAndDisplayZone) {
    load_fixture();
    viewer->timezone_combo->setCurrentText("Europe/Paris");
    viewer->toggle_timezone_checkbox->setChecked(true);
    viewer->ip_filter_entry->setText("203.0.113.5");
    viewer->apply_ip_filter_button->click();
    dialogs.clear();
    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->items_table->model()->rowCount(), 6);
    EXPECT_EQ(items->items_table->model()->index(0, kTime).data().toString(),
              "2024-03-01T11:00:00");
    EXPECT_TRUE(items->coverage_text->toPlainText().startsWith("Records loaded: 5 records"));

    // Opening again after another filter refreshes the same window.
    viewer->ip_filter_entry->setText("198.51.100.7");
    viewer->apply_ip_filter_button->click();
    EXPECT_EQ(open_items(), items);
    EXPECT_EQ(column_texts(items, kMessageId), QStringList{"whole folder presumed read"});
}

TEST_F(AccessedItemsTab, ExportsTheShownItemsAndTheWholeTable) {
    load_fixture();
    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    items->filter_entry->setText("a1@mail");
    items->apply_filter();

    dialogs.answer(qpath(dir / "items"));  // the chooser adds .csv
    items->export_csv_button->click();
    wait_for_export(items);
    ASSERT_EQ(dialogs.choosers().back().default_suffix, "csv");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "Export Complete");
    AuditLoadResult csv = read_audit_csv((dir / "items.csv").string());
    ASSERT_TRUE(csv.ok()) << csv.error;
    ASSERT_EQ(csv.table->row_count(), 1u);
    EXPECT_EQ(csv.table->cell(0, "InternetMessageId"), "<a1@mail.example>");
    EXPECT_EQ(csv.table->cell(0, "Time"), "2024-03-01T10:00:00+00:00");

    dialogs.clear();
    dialogs.answer(qpath(dir / "table.jsonl"));
    items->export_timesketch_table_button->click();
    wait_for_export(items);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("2 without a time were left out"));
    std::ifstream table(dir / "table.jsonl");
    size_t lines = 0;
    for (std::string line; std::getline(table, line); ++lines) {
        const auto json = nlohmann::json::parse(line);
        EXPECT_TRUE(json.contains("message") && json.contains("datetime") &&
                    json.contains("timestamp_desc"));
    }
    EXPECT_EQ(lines, 8u);

    // Cancelling the chooser writes nothing and shows nothing.
    dialogs.clear();
    dialogs.cancel();
    items->export_timesketch_items_button->click();
    wait_for_export(items);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(fs::exists(dir / "accessed_items.jsonl"));
}

// The network of every client address beside it, from the audit tab's source: country and
// owner from the address data, the known-good list's mark, the data's date under the coverage;
// the filter reaches the column and the CSV export carries it.
TEST_F(AccessedItemsTab, ShowsTheNetworkOfEachAddressAndExportsIt) {
    std::string audit =
        testing_support::read_bytes(testing_support::fixture("audit/accessed_items.csv"));
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"203.0.113.5", "81.2.69.144"},
          {"198.51.100.7", "8.8.8.8"}}) {
        for (size_t at = audit.find(from); at != std::string::npos; at = audit.find(from, at)) {
            audit.replace(at, from.size(), to);
        }
    }
    testing_support::write_bytes(dir / "audit.csv", audit);
    testing_support::write_bytes(dir / "known.txt", "AS15169 # our own mail gateway\n");
    remembered::set_known_good_file(qpath(dir / "known.txt"));
    viewer->load_csv_file(qpath(dir / "audit.csv"));
    finish();
    dialogs.clear();
    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(dialogs.boxes().empty());

    QAbstractItemModel* model = items->items_table->model();
    EXPECT_EQ(model->headerData(kIp, Qt::Horizontal).toString(), "Client IP");
    EXPECT_EQ(model->headerData(kNetwork, Qt::Horizontal).toString(), "Network");
    const std::map<QString, QString> expected = {
        {"81.2.69.144", QString::fromUtf8("GB \u00B7 AS20712 Andrews & Arnold Ltd")},
        {"8.8.8.8", QString::fromUtf8("known \u00B7 US \u00B7 AS15169 Google LLC")},
        {"192.0.2.1", "documentation"}};
    const QStringList ips = column_texts(items, kIp);
    const QStringList networks = column_texts(items, kNetwork);
    ASSERT_EQ(ips.size(), 8);
    for (int r = 0; r < ips.size(); ++r) {
        ASSERT_TRUE(expected.count(ips[r])) << ips[r].toStdString();
        EXPECT_EQ(networks[r], expected.at(ips[r])) << ips[r].toStdString();
    }
    const QStringList coverage = items->coverage_text->toPlainText().split('\n');
    EXPECT_TRUE(
        coverage.contains("Records whose identifiers could not be read: 3 (r4, id-5, id-6)."));
    // The address data's line (and, for old data, its one warning) close the statement.
    const auto data = std::find_if(coverage.begin(), coverage.end(), [](const QString& line) {
        return line.startsWith("Address data: country and network owner");
    });
    ASSERT_NE(data, coverage.end()) << coverage.join('\n').toStdString();
    EXPECT_GE(coverage.end() - data, 1);
    EXPECT_LE(coverage.end() - data, 2);
    if (coverage.end() - data == 2) {
        EXPECT_TRUE(coverage.back().startsWith("Warning: the address data is "));
    }

    // The network is a column like the others: filtered on, exported.
    items->filter_entry->setText("Andrews & Arnold");
    items->apply_filter();
    EXPECT_EQ(model->rowCount(), ips.count("81.2.69.144"));
    items->filter_entry->setText("known");
    items->apply_filter();
    EXPECT_EQ(column_texts(items, kIp), QStringList{"8.8.8.8"});
    dialogs.answer(qpath(dir / "items.csv"));
    items->export_csv_button->click();
    wait_for_export(items);
    AuditLoadResult csv = read_audit_csv((dir / "items.csv").string());
    ASSERT_TRUE(csv.ok()) << csv.error;
    ASSERT_EQ(csv.table->row_count(), 1u);
    EXPECT_EQ(csv.table->cell(0, "Network"), "known \u00B7 US \u00B7 AS15169 Google LLC");
    dialogs.answer(qpath(dir / "items.jsonl"));
    items->export_timesketch_items_button->click();
    wait_for_export(items);
    // The one item shown, then the log's action (the message sent) whatever the filter.
    const std::string lines = testing_support::read_bytes(dir / "items.jsonl");
    const auto line = nlohmann::json::parse(lines.substr(0, lines.find('\n')));
    EXPECT_EQ(line["network"], "known \u00B7 US \u00B7 AS15169 Google LLC");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST_F(AccessedItemsTab, HandOffCarriesTheAccessedItemsBesideTheIdentifiers) {
    load_fixture();
    // The hand-off stops at a folder item that is not an object (r6): the first two days hold
    // none.
    viewer->start_date_entry->setText("2024-03-01");
    viewer->end_date_entry->setText("2024-03-02");
    viewer->apply_date_filter_button->click();
    dialogs.clear();
    viewer->send_emails_button->click();
    finish();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "MailItemsAccessed IDs Extracted - DEBUG MODE");
    EXPECT_NE(std::find(window->shared_data.handoff.compromised_emails.begin(),
                        window->shared_data.handoff.compromised_emails.end(), "<a1@mail.example>"),
              window->shared_data.handoff.compromised_emails.end());
    ASSERT_NE(window->shared_data.handoff.access_log, nullptr);
    EXPECT_EQ(window->shared_data.handoff.access_log->items.size(), 5u);
    EXPECT_EQ(window->shared_data.handoff.access_log->coverage.sync_records, 1u);
    EXPECT_EQ(window->shared_data.handoff.access_log->coverage.throttled_windows.size(), 1u);
    // The filters that made the view go with it, in words for the report; a field edited but
    // not applied does not.
    viewer->ip_filter_entry->setText("203.0.113.5");
    viewer->send_emails_button->click();
    finish();
    EXPECT_EQ(window->shared_data.handoff.filters,
              (std::vector<std::string>{"from 2024-03-01 UTC", "up to 2024-03-02 UTC"}));
    viewer->ip_filter_entry->clear();

    // Another view's hand-off replaces both.
    const auto first = window->shared_data.handoff.access_log;
    viewer->end_date_entry->setText("2024-03-01");
    viewer->apply_date_filter_button->click();
    dialogs.clear();
    viewer->send_emails_button->click();
    finish();
    ASSERT_NE(window->shared_data.handoff.access_log, first);
    EXPECT_EQ(window->shared_data.handoff.access_log->items.size(), 4u);
    EXPECT_TRUE(window->shared_data.handoff.access_log->coverage.throttled_windows.empty());

    // A hand-off that finds nothing replaces neither.
    const auto second = window->shared_data.handoff.access_log;
    viewer->ip_filter_entry->setText("198.51.100.7");  // the Sync record: a folder, no IDs
    viewer->start_date_entry->clear();
    viewer->end_date_entry->clear();
    viewer->apply_ip_filter_button->click();
    dialogs.clear();
    viewer->send_emails_button->click();
    finish();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "No MailItemsAccessed IDs Found");
    EXPECT_EQ(window->shared_data.handoff.access_log, second);
}

// A log too large to filter and sort on the GUI thread: the work goes to a thread, the rows change
// once it is done, and a request made meanwhile (a sort while filtering) follows it.
TEST_F(AccessedItemsTab, LargeLogsAreFilteredAndSortedOffTheGuiThread) {
    std::vector<testing_support::TestItem> items;
    const size_t count = AccessedItemsModel::kOrderOnThreadItems + 5000;
    for (size_t i = 0; i < count; ++i) {
        items.push_back(testing_support::bind_item(
            "<m" + std::to_string(i) + "@example>",
            testing_support::kDay + int64_t(i % 977) * testing_support::kHour));
    }
    AccessedItemsModel model;
    model.show(std::make_shared<const AccessLog>(testing_support::log_of(items)), false, "UTC");
    ASSERT_EQ(model.rowCount(), static_cast<int>(count));

    model.set_filter("<M1");  // <m1@, <m10@ ... <m19999@: 11,111 of the first 25,000
    EXPECT_TRUE(model.ordering());
    EXPECT_EQ(model.rowCount(), static_cast<int>(count));  // still the rows shown before
    model.sort(kTime, Qt::DescendingOrder);
    testing_support::wait_until([&] { return !model.ordering(); });
    ASSERT_EQ(model.rowCount(), 11111);
    int64_t previous = INT64_MAX;
    for (uint32_t item : model.shown()) {
        const AccessedItem& shown = model.log()->items[item];
        EXPECT_EQ(model.log()->message_id(shown).substr(0, 3), "<m1");
        const int64_t time = *model.log()->record(shown).time;
        EXPECT_LE(time, previous);
        previous = time;
    }
    EXPECT_EQ(model.sort_column(), kTime);
}

}  // namespace

namespace {

TEST_F(AccessedItemsTab, ContextsViewTicksTheIntrudersSessionsForTheHandOff) {
    testing_support::write_bytes(dir / "known.txt", "198.51.100.0/24 # the office\n");
    remembered::set_known_good_file(qpath(dir / "known.txt"));
    load_fixture();
    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    auto* table = items->findChild<QTableView*>("contexts_table");
    ASSERT_EQ(table, items->contexts_table);
    QAbstractItemModel* model = table->model();
    auto row_texts = [&](int r) {
        QStringList cells;
        for (int c = 1; c < model->columnCount(); ++c) {
            cells << model->index(r, c).data().toString();
        }
        return cells;
    };
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c) {
        headings << model->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headings,
              (QStringList{"Intruder", "Session", "Network", "Addresses", "Clients / Apps", "Users",
                           "Logon Types", "First Time", "Last Time", "Records", "Bind Items",
                           "Sync Folders", "Throttled", "Actions", "Sign-ins"}));
    // One row per session in the order first seen; the records with none (the owner's, and the
    // one whose AuditData is unreadable) form one context. The office address is known.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(row_texts(0),
              (QStringList{"sess-1", "", "203.0.113.5",
                           "Client=OWA;Mozilla/5.0 (X11); Client=\"evil\",\nagent; app-1; "
                           "client-app-1",
                           "attacker@evil.example", "0", "2024-03-01T10:00:00",
                           "2024-03-03T04:00:00", "5", "6", "0", "1", "0", ""}));
    EXPECT_EQ(row_texts(1), (QStringList{"sess-2", "known", "198.51.100.7", "Client=REST;Outlook",
                                         "attacker@evil.example", "1", "2024-03-01T11:00:00",
                                         "2024-03-01T11:00:00", "1", "0", "1", "0", "0", ""}));
    EXPECT_EQ(row_texts(2).mid(0, 4), (QStringList{"(no session)", "", "N/A; 192.0.2.1", ""}));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
        EXPECT_TRUE(model->index(r, 0).flags() & Qt::ItemIsUserCheckable);
    }

    // Nothing ticked: the hand-off chooses no context. (The hand-off stops at r6's folder item,
    // so it is made over the first two days; the window stays as it is.)
    viewer->start_date_entry->setText("2024-03-01");
    viewer->end_date_entry->setText("2024-03-02");
    viewer->apply_date_filter_button->click();
    dialogs.clear();
    viewer->send_emails_button->click();
    finish();
    EXPECT_TRUE(window->shared_data.handoff.sessions.empty());

    // Ticking a context in the window (as a click on its box does) sends its session along; the
    // hand-off's own box is the same.
    items->views->setCurrentWidget(table->parentWidget());
    ASSERT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    dialogs.clear();
    viewer->send_emails_button->click();
    finish();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "MailItemsAccessed IDs Extracted - DEBUG MODE");
    EXPECT_EQ(window->shared_data.handoff.sessions, std::vector<std::string>{"sess-1"});
    ASSERT_NE(window->shared_data.handoff.access_log, nullptr);

    // A window shown anew (another view) starts with nothing ticked.
    viewer->accessed_items_button->click();
    finish();
    EXPECT_TRUE(items->intruder_sessions().empty());
}

TEST_F(AccessedItemsTab, ContextsViewShowsEachContextsActionsBesideItsReads) {
    viewer->load_csv_file(qpath(testing_support::fixture("exposure/enron_actions.csv")));
    finish();
    dialogs.clear();
    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    QAbstractItemModel* model = items->contexts_table->model();
    ASSERT_EQ(model->headerData(AccessContextsModel::actions, Qt::Horizontal).toString(),
              "Actions");
    // The intruder's session read one message and did seven things; the owner's Outlook read
    // one and added a rule. The app consent has no session: it is counted apart.
    ASSERT_EQ(model->rowCount(), 2);
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model->index(row, column).data(role).toString();
    };
    EXPECT_EQ(cell(0, AccessContextsModel::session), "6e0f6a1c-intr-4d2b-9a77-1c0de0000001");
    EXPECT_EQ(cell(0, AccessContextsModel::records), "1");
    EXPECT_EQ(cell(0, AccessContextsModel::actions),
              "7: search, delete, inbox rule (2), permission grant, mailbox forwarding, send");
    EXPECT_EQ(cell(1, AccessContextsModel::session), "0a1b2c3d-ownr-4e5f-8a9b-c0d1e2f30002");
    EXPECT_EQ(cell(1, AccessContextsModel::actions), "1: inbox rule");

    // The tooltip lists the actions in time order, the rule name the intruder chose escaped so
    // that it shows as text.
    const QString tip = cell(0, AccessContextsModel::actions, Qt::ToolTipRole);
    const QStringList lines = tip.mid(4, tip.size() - 9).split("<br>");
    ASSERT_EQ(lines.size(), 7) << tip.toStdString();
    EXPECT_TRUE(tip.startsWith("<qt>") && tip.endsWith("</qt>"));
    QStringList operations;
    for (const QString& line : lines) {
        operations << line.section("  ", 1).section(':', 0, 0);
    }
    EXPECT_EQ(operations,
              (QStringList{"SearchQueryInitiatedExchange", "SoftDelete", "New-InboxRule",
                           "Add-MailboxPermission", "Remove-InboxRule", "Set-Mailbox", "Send"}));
    EXPECT_TRUE(lines[0].startsWith("2001-10-23T00:02:00  SearchQueryInitiatedExchange: "));
    EXPECT_TRUE(lines[2].contains("&lt;img src=x onerror=alert(1)&gt;")) << lines[2].toStdString();
    EXPECT_FALSE(tip.contains("<img")) << tip.toStdString();
    EXPECT_TRUE(lines[5].contains("drop@attacker.example")) << lines[5].toStdString();
    EXPECT_TRUE(cell(1, AccessContextsModel::actions, Qt::ToolTipRole).contains("Newsletters"));

    ASSERT_NE(items->tenant_actions_label, nullptr);
    EXPECT_FALSE(items->tenant_actions_label->isHidden());
    EXPECT_TRUE(items->tenant_actions_label->text().startsWith("1 tenant action (app consents"));

    // Ticking the intruder's row hands its session on, actions and reads alike.
    ASSERT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(items->intruder_sessions(),
              std::vector<std::string>{"6e0f6a1c-intr-4d2b-9a77-1c0de0000001"});
}

// A context that only acted (no MailItemsAccessed record of its own) still gets a row to tick;
// a log without tenant actions hides the tenant note.
TEST(AccessContextsModelTest, ContextsWithActionsAndNoReadsFollowTheOthers) {
    AccessLogBuilder builder;
    builder.add_record({.time = 1'000'000,
                        .record_id = "r1",
                        .mailbox = "m@x.example",
                        .client_ip = "192.0.2.1",
                        .session = "read-session"});
    AccessLog log = std::move(builder).finish();
    for (const auto& [operation, time, data] :
         std::vector<std::tuple<std::string, int64_t, std::string>>{
             {"Send", int64_t{1709373600} * 1000000,
              R"({"SessionId":"send-only",
                          "ClientIP":"203.0.113.9","UserId":"x@evil.example",
                          "MailboxOwnerUPN":"m@x.example",
                          "Item":{"InternetMessageId":"<a@b>","Subject":"s"}})"},
             {"Set-Mailbox", int64_t{1709283600} * 1000000,
              R"({"SessionId":"send-only",
                                 "ClientIP":"203.0.113.9","UserId":"x@evil.example",
                                 "Parameters":[{"Name":"Identity","Value":"m@x.example"},
                                 {"Name":"ForwardingSmtpAddress","Value":"smtp:d@evil.example"}]})"}}) {
        std::optional<MailboxAction> action = read_mailbox_action(operation, data, log);
        ASSERT_TRUE(action) << operation;
        action->time = time;  // the table's CreationDate, as the audit side reads it
        log.actions.push_back(std::move(*action));
    }
    AccessContextsModel model;
    model.show(&log, nullptr, false, "");
    ASSERT_EQ(model.rowCount(), 2);
    auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, AccessContextsModel::actions), "0");
    EXPECT_EQ(model.index(0, AccessContextsModel::actions).data(Qt::ToolTipRole).toString(), "");
    EXPECT_EQ(cell(1, AccessContextsModel::session), "send-only");
    EXPECT_EQ(cell(1, AccessContextsModel::records), "0");
    EXPECT_EQ(cell(1, AccessContextsModel::addresses), "203.0.113.9");
    EXPECT_EQ(cell(1, AccessContextsModel::users), "x@evil.example");
    // First and Last span its actions; the cell lists them in the order done.
    EXPECT_EQ(cell(1, AccessContextsModel::first), "2024-03-01T09:00:00");
    EXPECT_EQ(cell(1, AccessContextsModel::last), "2024-03-02T10:00:00");
    EXPECT_EQ(cell(1, AccessContextsModel::actions), "2: mailbox forwarding, send");
    EXPECT_TRUE(model.index(1, AccessContextsModel::actions)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .startsWith("<qt>2024-03-01T09:00:00  Set-Mailbox: "));
    EXPECT_EQ(model.tenant_actions(), 0u);
    ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.ticked_sessions(), std::vector<std::string>{"send-only"});
}

}  // namespace

namespace {

// Sign-in logs beside the export (tests/fixtures/signins): through the button's chooser, a drop
// that mixes a sign-in log with the export, and a file that is no sign-in log.
TEST_F(AccessedItemsTab, SignInLogsJoinTheContextsInTheContextsView) {
    const QString export_path = qpath(testing_support::fixture("signins/audit.csv"));
    const QString csv = qpath(testing_support::fixture("signins/signins.csv"));
    const QString page = qpath(testing_support::fixture("signins/signins_page.json"));
    auto* button = viewer->parent->findChild<QPushButton*>("load_signins_button");
    ASSERT_EQ(button, viewer->load_signins_button);
    EXPECT_EQ(button->text(), "Load Sign-in Logs...");
    EXPECT_EQ(viewer->signins_label->text(), "No sign-ins loaded");

    // An export offered as a sign-in log: one error box, nothing added.
    dialogs.answer_files({export_path});
    button->click();
    finish();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].kind, "error");
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("audit.csv: not a sign-in log"))
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_TRUE(viewer->signins().empty());
    dialogs.clear();

    dialogs.answer_files({csv});
    button->click();
    EXPECT_FALSE(viewer->load_signins_button->isEnabled());  // read on the tab's task
    finish();
    EXPECT_TRUE(viewer->load_signins_button->isEnabled());
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(viewer->signins_label->text(), "6 sign-ins loaded");

    // The export and the same sign-ins as Graph JSON dropped together: the export goes to the
    // table, the sign-ins to the sign-ins, where they are already.
    EXPECT_TRUE(testing_support::drop_files(viewer->tree->viewport(), {page, export_path}));
    finish();
    ASSERT_TRUE(viewer->has_table());
    EXPECT_EQ(viewer->original_df()->row_count(), 4u);
    EXPECT_EQ(viewer->signins().size(), 6u);
    EXPECT_TRUE(viewer->signins_label->toolTip().contains("6 sign-ins loaded before left out"));
    dialogs.clear();

    AccessedItemsWindow* items = open_items();
    ASSERT_NE(items, nullptr);
    QAbstractItemModel* model = items->contexts_table->model();
    ASSERT_EQ(model->headerData(AccessContextsModel::signins, Qt::Horizontal).toString(),
              "Sign-ins");
    ASSERT_EQ(model->rowCount(), 4);
    auto cell = [&](int row, int role = Qt::DisplayRole) {
        return model->index(row, AccessContextsModel::signins).data(role).toString();
    };
    EXPECT_EQ(cell(0),
              "1 sign-in: 2024-11-05T09:55:00 <img src=x onerror=window.__pwned=2>, Browser, "
              "203.0.113.10, Success (session)");
    EXPECT_TRUE(cell(1).endsWith("198.51.100.20, Success (token)")) << cell(1).toStdString();
    EXPECT_TRUE(cell(2).endsWith("192.0.2.30, Success (address)")) << cell(2).toStdString();
    EXPECT_EQ(cell(3), "");
    // The tooltip holds every field, escaped: the hostile user agent stays text.
    const QString tip = cell(0, Qt::ToolTipRole);
    EXPECT_TRUE(tip.startsWith("<qt>Joined by: session<br>")) << tip.toStdString();
    EXPECT_TRUE(
        tip.contains("User agent: Mozilla/5.0 &lt;script&gt;window.__pwned=1&lt;/script&gt;"))
        << tip.toStdString();
    EXPECT_FALSE(tip.contains("<script>"));
    EXPECT_TRUE(tip.contains("Location: Lagos, Lagos, NG"));

    // The sign-ins from the log's addresses that joined no context, in time order.
    ASSERT_FALSE(items->unmatched_signins_label->isHidden());
    EXPECT_EQ(items->unmatched_signins_label->textFormat(), Qt::PlainText);
    const QStringList unmatched = items->unmatched_signins_label->text().split('\n');
    ASSERT_EQ(unmatched.size(), 3) << unmatched.join('|').toStdString();
    EXPECT_TRUE(unmatched[0].endsWith(": 2"));
    EXPECT_TRUE(
        unmatched[1].startsWith("2024-11-05T09:40:00 OfficeHome, Browser, 203.0.113.10, "
                                "Failure (50126"));
    EXPECT_TRUE(unmatched[2].startsWith("2024-11-05T12:30:00"));

    // The hand-off carries the sign-ins to the mailbox side.
    viewer->send_emails_button->click();
    finish();
    ASSERT_NE(window->shared_data.handoff.access_log, nullptr);
    EXPECT_EQ(window->shared_data.handoff.access_log->signins.size(), 6u);
}

}  // namespace
