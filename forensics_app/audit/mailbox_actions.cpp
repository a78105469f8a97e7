#include "audit/mailbox_actions.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "audit/audit_json.h"
#include "audit/message_ids.h"
#include "audit/parallel_parts.h"
#include "common/large_array.h"

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower_ascii(x) == lower_ascii(y);
           });
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    if (part.empty()) {
        return true;
    }
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
               return lower_ascii(x) == lower_ascii(y);
           }) != text.end();
}

// Whether a member's name is `name`: a compare of a length known when compiling, which the
// compiler does in place.
template <size_t N>
bool is_named(std::string_view key, const char (&name)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// Without the `blanks` around it.
std::string_view trim_of(std::string_view text, const char* blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Without white space, quotes and angle brackets around it: a recorded value.
std::string_view trim(std::string_view text) {
    return trim_of(text, " \t\r\n\"'<>");
}

// Without the white space around it only: names may begin or end with any other character.
std::string_view trim_blanks(std::string_view text) {
    return trim_of(text, " \t\r\n");
}

std::string in_quotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string joined(const std::vector<std::string>& values, const char* separator) {
    std::string text;
    for (const std::string& value : values) {
        text += (text.empty() ? "" : separator) + value;
    }
    return text;
}

bool is_true(std::string_view value) {
    return same_ignoring_case(trim(value), "True");
}

// A JSON value as text: a string as it is, another value as its JSON text, null as nothing.
std::string value_text(element value) {
    if (value.is_null()) {
        return {};
    }
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        return std::string(text);
    }
    return simdjson::minify(value);
}

std::string member_text(object document, std::string_view key) {
    element value;
    return document.at_key(key).get(value) == simdjson::SUCCESS ? value_text(value) : std::string();
}

// Texts made while one record is read (the JSON text of a value that is not a string, a mailbox
// taken from an identity), kept until the next record: views of them stay valid until then.
class RecordTexts {
  public:
    std::string_view keep(std::string text) {
        if (used_ == texts_.size()) {
            texts_.emplace_back();  // a deque: the texts kept so far do not move
        }
        std::string& slot = texts_[used_++];
        slot = std::move(text);
        return slot;
    }
    void clear() { used_ = 0; }

  private:
    std::deque<std::string> texts_;
    size_t used_ = 0;
};

// value_text as a view: of the document's own string, else of a text kept in `kept`.
std::string_view value_view(element value, RecordTexts& kept) {
    if (value.is_null()) {
        return {};
    }
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        return text;
    }
    return kept.keep(simdjson::minify(value));
}

// The parameters of a record, from every Name/Value list it carries: Parameters (Exchange admin
// cmdlets), OperationProperties (mailbox audit), ModifiedProperties (Entra, NewValue) and
// ExtendedProperties. The first entry of a name wins.
class NamedValues {
  public:
    static constexpr std::string_view kLists[] = {"Parameters", "OperationProperties",
                                                  "ModifiedProperties", "ExtendedProperties"};
    static constexpr size_t kListCount = std::size(kLists);

    // Reads the lists found among a record's members (kLists' order; absent ones are empty). The
    // values are views of the document and of `kept`.
    void read(const std::array<std::optional<array>, kListCount>& lists, RecordTexts& kept) {
        values_.clear();
        for (const std::optional<array>& list : lists) {
            if (!list) {
                continue;
            }
            for (element entry : *list) {
                object pair;
                std::string_view name;
                if (entry.get_object().get(pair) != simdjson::SUCCESS ||
                    pair.at_key("Name").get_string().get(name) != simdjson::SUCCESS) {
                    continue;
                }
                element value;
                if (pair.at_key("Value").get(value) != simdjson::SUCCESS &&
                    pair.at_key("NewValue").get(value) != simdjson::SUCCESS) {
                    values_.emplace_back(name, std::string_view());
                    continue;
                }
                values_.emplace_back(name, value_view(value, kept));
            }
        }
    }
    std::optional<std::string_view> find(std::string_view name) const {
        for (const auto& [key, value] : values_) {
            if (same_ignoring_case(key, name)) {
                return value;
            }
        }
        return std::nullopt;
    }
    std::string get(std::string_view name) const { return std::string(find(name).value_or("")); }
    const std::vector<std::pair<std::string_view, std::string_view>>& all() const {
        return values_;
    }

  private:
    std::vector<std::pair<std::string_view, std::string_view>> values_;
};

// The last part of an Identity or ObjectId ("contoso.com/.../lokay-m\rule name"): the rule's name.
std::string last_part(std::string_view identity) {
    const size_t slash = identity.find_last_of('\\');
    return std::string(
        trim_blanks(slash == std::string_view::npos ? identity : identity.substr(slash + 1)));
}

// The mailbox part of an Identity ("lokay-m@enron.com\rule", "lokay-m@enron.com:\Inbox").
std::string identity_mailbox(std::string_view identity) {
    const size_t end = identity.find_first_of("\\:");
    return std::string(trim(identity.substr(0, end)));
}

// The values of a word-list parameter: Exchange records lists separated by ";" (or ",").
std::vector<std::string> list_values(std::string_view value) {
    std::vector<std::string> values;
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == ';' || value[i] == ',') {
            const std::string_view part = trim(value.substr(start, i - start));
            if (!part.empty()) {
                values.emplace_back(part);
            }
            start = i + 1;
        }
    }
    return values;
}

// The condition parameters of New-InboxRule and Set-InboxRule; ExceptIf forms count too.
constexpr std::array<std::string_view, 22> kConditionNames = {"SubjectContainsWords",
                                                              "SubjectOrBodyContainsWords",
                                                              "BodyContainsWords",
                                                              "From",
                                                              "FromAddressContainsWords",
                                                              "SentTo",
                                                              "HasAttachment",
                                                              "HeaderContainsWords",
                                                              "RecipientAddressContainsWords",
                                                              "MyNameInToBox",
                                                              "MyNameInCcBox",
                                                              "MyNameInToOrCcBox",
                                                              "MyNameNotInToBox",
                                                              "SentOnlyToMe",
                                                              "FlaggedForAction",
                                                              "WithImportance",
                                                              "WithSensitivity",
                                                              "WithinSizeRangeMinimum",
                                                              "WithinSizeRangeMaximum",
                                                              "ReceivedAfterDate",
                                                              "ReceivedBeforeDate",
                                                              "MessageTypeMatches"};

// Folders a rule moves mail to out of the owner's sight.
constexpr std::array<std::string_view, 5> kHidingFolders = {
    "RSS Feeds", "RSS Subscriptions", "Archive", "Conversation History", "Deleted Items"};

bool is_condition(std::string_view name) {
    if (name.substr(0, std::min<size_t>(name.size(), 8)) == "ExceptIf") {
        return true;
    }
    return std::any_of(kConditionNames.begin(), kConditionNames.end(),
                       [&](std::string_view known) { return same_ignoring_case(name, known); });
}

// A rule's conditions in words: "from *@bank.example", "with 'wire' in the subject".
std::string conditions_text(const std::vector<RuleCondition>& conditions) {
    std::string text;
    for (const RuleCondition& c : conditions) {
        std::vector<std::string> values;
        for (const std::string& v : c.values) {
            values.push_back(in_quotes(v));
        }
        const std::string list = joined(values, " or ");
        std::string part;
        if (c.name == "SubjectContainsWords") {
            part = "with " + list + " in the subject";
        } else if (c.name == "SubjectOrBodyContainsWords") {
            part = "with " + list + " in the subject or body";
        } else if (c.name == "BodyContainsWords") {
            part = "with " + list + " in the body";
        } else if (c.name == "From") {
            part = "from " + joined(c.values, " or ");
        } else if (c.name == "FromAddressContainsWords") {
            part = "from an address with " + list;
        } else if (c.name == "SentTo") {
            part = "sent to " + joined(c.values, " or ");
        } else if (c.name == "HasAttachment") {
            part = "with an attachment";
        } else {
            part = "where " + c.name + " is " + list;
        }
        text += " " + part;
    }
    return text;
}

// The reading of one record's members into an action; the caller interns the context texts
// before the next record is read (they are views of its document and of the reader's texts).
struct ActionTexts {
    // A message the record names, as the views of its texts.
    struct Item {
        std::string_view message_id, subject, folder;
    };

    std::string_view record_id, mailbox, user, client_ip, session, aad_session, client_info;
    std::string detail;       // what it did, in words
    std::vector<Item> items;  // the messages it names
    // Keeps the room of the detail and the items for the next record.
    void clear() {
        record_id = mailbox = user = client_ip = session = aad_session = client_info = {};
        detail.clear();
        items.clear();
    }
};

class ActionParser {
  public:
    // False when the record gives no action.
    bool read(std::string_view operation, ActionKind kind, object document, MailboxAction& action,
              ActionTexts& texts) {
        action.kind = kind;
        kept_.clear();
        if (kind == ActionKind::mailbox_forwarding && !names_forwarding(document)) {
            return false;  // most Set-Mailbox records change other settings: not read further
        }
        // Sending and deleting name their messages, not parameters: their lists are not read.
        read_members(document, texts, kind != ActionKind::send && kind != ActionKind::deletion);
        switch (kind) {
            case ActionKind::inbox_rule:
                read_rule(operation, document, action.set(), texts);
                return true;
            case ActionKind::mailbox_forwarding:
                return read_mailbox_forwarding(action, texts);
            case ActionKind::send:
                read_send(action, texts);
                return true;
            case ActionKind::deletion:
                read_deletion(action, texts);
                return true;
            case ActionKind::search:
                read_search(document, action.set(), texts);
                return true;
            case ActionKind::grant:
                read_grant(operation, texts);
                return true;
            case ActionKind::app_consent:
                action.tenant = true;
                read_app(operation, document, action.set(), texts);
                return true;
        }
        return false;
    }

  private:
    // Whether a parameter list of the record (the first member of each list's name) names
    // ForwardingSmtpAddress or ForwardingAddress: what read_mailbox_forwarding looks for.
    static bool names_forwarding(object document) {
        std::array<bool, NamedValues::kListCount> seen = {};
        for (const auto field : document) {
            const auto list = std::find(std::begin(NamedValues::kLists),
                                        std::end(NamedValues::kLists), field.key);
            if (list == std::end(NamedValues::kLists)) {
                continue;
            }
            const size_t i = static_cast<size_t>(list - std::begin(NamedValues::kLists));
            array entries;
            if (seen[i] || field.value.get_array().get(entries) != simdjson::SUCCESS) {
                continue;
            }
            seen[i] = true;
            for (element entry : entries) {
                std::string_view name;
                if (entry.at_key("Name").get_string().get(name) == simdjson::SUCCESS &&
                    (same_ignoring_case(name, "ForwardingSmtpAddress") ||
                     same_ignoring_case(name, "ForwardingAddress"))) {
                    return true;
                }
            }
        }
        return false;
    }

    // The record's context and its parameter lists, in one pass over its members; the first
    // member of a name counts.
    void read_members(object document, ActionTexts& texts, bool with_parameters) {
        std::array<std::optional<array>, NamedValues::kListCount> lists;
        std::string_view client_ip_address, owner_upn, mailbox_upn;
        auto take = [&](std::string_view& target, element value) {
            if (target.empty()) {
                target = value_view(value, kept_);
            }
        };
        // The list of kLists[i].
        auto list = [&](size_t i, element value) {
            array found;
            if (!lists[i] && value.get_array().get(found) == simdjson::SUCCESS) {
                lists[i] = found;
            }
        };
        static_assert(NamedValues::kLists[0] == "Parameters" &&
                      NamedValues::kLists[1] == "OperationProperties" &&
                      NamedValues::kLists[2] == "ModifiedProperties" &&
                      NamedValues::kLists[3] == "ExtendedProperties");
        named_.clear();
        // Records carry a few dozen members: told apart by their length first.
        for (const auto field : document) {
            const std::string_view key = field.key;
            switch (key.size()) {
                case 2:
                    if (is_named(key, "Id")) {
                        take(texts.record_id, field.value);
                    }
                    break;
                case 4:
                    if (is_named(key, "Item") && !named_.item) {
                        named_.item = field.value;
                    }
                    break;
                case 6:
                    if (is_named(key, "UserId")) {
                        take(texts.user, field.value);
                    }
                    break;
                case 8:
                    if (is_named(key, "ClientIP")) {
                        take(texts.client_ip, field.value);
                    }
                    break;
                case 9:
                    if (is_named(key, "SessionId")) {
                        take(texts.session, field.value);
                    }
                    break;
                case 10:
                    if (is_named(key, "MailboxUPN")) {
                        take(mailbox_upn, field.value);
                    } else if (is_named(key, "Parameters")) {
                        list(0, field.value);
                    }
                    break;
                case 13:
                    if (is_named(key, "AffectedItems") && !named_.affected_items) {
                        named_.affected_items = field.value;
                    }
                    break;
                case 15:
                    if (is_named(key, "ClientIPAddress")) {
                        take(client_ip_address, field.value);
                    } else if (is_named(key, "MailboxOwnerUPN")) {
                        take(owner_upn, field.value);
                    }
                    break;
                case 16:
                    if (is_named(key, "ClientInfoString")) {
                        take(texts.client_info, field.value);
                    } else if (is_named(key, "AppAccessContext")) {
                        element session;
                        if (field.value.at_key("AADSessionId").get(session) == simdjson::SUCCESS) {
                            take(texts.aad_session, session);
                        }
                    }
                    break;
                case 18:
                    if (is_named(key, "ModifiedProperties")) {
                        list(2, field.value);
                    } else if (is_named(key, "ExtendedProperties")) {
                        list(3, field.value);
                    }
                    break;
                case 19:
                    if (is_named(key, "OperationProperties")) {
                        list(1, field.value);
                    }
                    break;
                default:
                    break;
            }
        }
        if (texts.client_ip.empty()) {
            texts.client_ip = client_ip_address;
        }
        texts.mailbox = owner_upn.empty() ? mailbox_upn : owner_upn;
        params_.read(with_parameters ? lists : decltype(lists)(), kept_);
    }

    // The mailbox an admin cmdlet acted on: its Identity or Mailbox parameter, else the mailbox
    // the record names, else who ran it.
    void admin_mailbox(ActionTexts& texts, std::string_view identity) {
        if (!texts.mailbox.empty()) {
            return;
        }
        std::string_view mailbox = params_.find("Mailbox").value_or("");
        if (mailbox.empty()) {
            mailbox = kept_.keep(identity_mailbox(identity));
        }
        texts.mailbox = mailbox.find('@') != std::string_view::npos ? trim(mailbox) : texts.user;
    }

    void read_rule(std::string_view operation, object document, ActionSettings& settings,
                   ActionTexts& texts) {
        const std::string_view identity = params_.find("Identity").value_or("");
        if (operation == "UpdateInboxRules") {
            read_outlook_rule(settings);
        } else {
            settings.rule = params_.find("Name").value_or("");
            if (settings.rule.empty()) {
                const std::string object_id =
                    identity.empty() ? member_text(document, "ObjectId") : std::string();
                settings.rule =
                    last_part(identity.empty() ? std::string_view(object_id) : identity);
            }
            read_rule_parameters(settings);
            if (operation == "Remove-InboxRule" || operation == "Disable-InboxRule") {
                settings.forwarding = ForwardingSwitch::off;
            } else if (operation == "Enable-InboxRule") {
                settings.forwarding = ForwardingSwitch::on;
            } else if (const std::optional<std::string_view> enabled = params_.find("Enabled");
                       enabled && same_ignoring_case(trim(*enabled), "False")) {
                settings.forwarding = ForwardingSwitch::off;
            } else if (!settings.destinations.empty()) {
                settings.forwarding = ForwardingSwitch::on;
            }
        }
        admin_mailbox(texts, identity);
        rule_detail(operation, settings, texts);
    }

    void read_rule_parameters(ActionSettings& settings) {
        bool redirects = false;
        for (const auto& [name, value] : params_.all()) {
            if (same_ignoring_case(name, "ForwardTo") ||
                same_ignoring_case(name, "ForwardAsAttachmentTo") ||
                same_ignoring_case(name, "RedirectTo")) {
                for (std::string& address : forwarding_addresses(value)) {
                    settings.destinations.push_back(std::move(address));
                }
                redirects = redirects || same_ignoring_case(name, "RedirectTo");
            } else if (same_ignoring_case(name, "DeleteMessage") ||
                       same_ignoring_case(name, "SoftDeleteMessage") ||
                       same_ignoring_case(name, "MarkAsRead")) {
                settings.hides = settings.hides || is_true(value);
            } else if (same_ignoring_case(name, "MoveToFolder")) {
                settings.hides = settings.hides ||
                                 std::any_of(kHidingFolders.begin(), kHidingFolders.end(),
                                             [&moved_to = value](std::string_view folder) {
                                                 return contains_ignoring_case(moved_to, folder);
                                             });
            } else if (is_condition(name)) {
                RuleCondition condition{std::string(name), list_values(value)};
                if (same_ignoring_case(name, "HasAttachment") && !is_true(value)) {
                    continue;
                }
                if (!condition.values.empty() || same_ignoring_case(name, "HasAttachment")) {
                    settings.conditions.push_back(std::move(condition));
                }
            }
        }
        redirects_ = redirects;
        move_to_ = params_.get("MoveToFolder");
    }

    // Outlook's rule records: RuleName, RuleActions and RuleCondition as texts of their own.
    void read_outlook_rule(ActionSettings& settings) {
        settings.rule = params_.get("RuleName");
        const std::string operation = params_.get("RuleOperation");
        const std::string actions = params_.get("RuleActions");
        redirects_ = contains_ignoring_case(actions, "Redirect");
        if (contains_ignoring_case(actions, "Forward") || redirects_) {
            // The recipients' addresses: every text with an "@" between separators.
            std::string_view rest = actions;
            while (!rest.empty()) {
                const size_t at = rest.find('@');
                if (at == std::string_view::npos) {
                    break;
                }
                const char* separators = " \t\"',;:[]{}()<>\\";
                size_t begin = rest.find_last_of(separators, at);
                begin = begin == std::string_view::npos ? 0 : begin + 1;
                size_t end = rest.find_first_of(separators, at);
                end = end == std::string_view::npos ? rest.size() : end;
                std::string address(rest.substr(begin, end - begin));
                if (std::find(settings.destinations.begin(), settings.destinations.end(),
                              address) == settings.destinations.end()) {
                    settings.destinations.push_back(std::move(address));
                }
                rest = rest.substr(end);
            }
        }
        settings.hides =
            contains_ignoring_case(actions, "Delete") ||
            contains_ignoring_case(actions, "MarkAsRead") ||
            std::any_of(kHidingFolders.begin(), kHidingFolders.end(),
                        [&](std::string_view f) { return contains_ignoring_case(actions, f); });
        const std::string condition = params_.get("RuleCondition");
        if (!trim(condition).empty()) {
            settings.conditions.push_back({"RuleCondition", {condition}});
        }
        if (contains_ignoring_case(operation, "Remove") ||
            contains_ignoring_case(operation, "Delete")) {
            settings.forwarding = ForwardingSwitch::off;
        } else if (!settings.destinations.empty()) {
            settings.forwarding = ForwardingSwitch::on;
        } else if (contains_ignoring_case(params_.get("RuleState"), "Disabled")) {
            settings.forwarding = ForwardingSwitch::off;
        }
    }

    // Written into the detail's own room, kept from record to record.
    void rule_detail(std::string_view operation, ActionSettings& settings, ActionTexts& texts) {
        std::string& detail = texts.detail;
        detail.append("rule '").append(settings.rule).append("'");
        if (operation == "Remove-InboxRule" ||
            (operation == "UpdateInboxRules" && settings.forwarding == ForwardingSwitch::off &&
             settings.destinations.empty())) {
            detail.append(" removed");
            return;
        }
        if (operation == "Disable-InboxRule" ||
            (settings.forwarding == ForwardingSwitch::off && settings.destinations.empty())) {
            detail.append(" disabled");
            return;
        }
        std::string_view separator = " ";  // before each part; "; " between them
        if (!settings.destinations.empty()) {
            detail.append(separator).append(redirects_ ? "redirects" : "forwards").append(" mail");
            detail.append(conditions_text(settings.conditions)).append(" to ");
            detail.append(joined(settings.destinations, ", "));
            separator = "; ";
        }
        if (settings.hides) {
            detail.append(separator).append("hides mail");
            if (settings.destinations.empty()) {
                detail.append(conditions_text(settings.conditions));
            }
            if (!move_to_.empty()) {
                detail.append(" (moves it to ").append(move_to_).append(")");
            }
            separator = "; ";
        }
        if (separator == " ") {
            detail.append(separator)
                .append(operation == "Enable-InboxRule" ? "enabled"
                        : operation == "New-InboxRule"  ? "created"
                                                        : "changed")
                .append(conditions_text(settings.conditions));
        }
    }

    // False for a Set-Mailbox that leaves forwarding alone: no action, and no settings made.
    bool read_mailbox_forwarding(MailboxAction& action, ActionTexts& texts) {
        const std::optional<std::string_view> smtp = params_.find("ForwardingSmtpAddress");
        const std::optional<std::string_view> address = params_.find("ForwardingAddress");
        if (!smtp && !address) {
            return false;
        }
        ActionSettings& settings = action.set();
        for (const std::optional<std::string_view>& value : {smtp, address}) {
            if (value) {
                for (std::string& a : forwarding_addresses(*value)) {
                    settings.destinations.push_back(std::move(a));
                }
            }
        }
        settings.forwarding =
            settings.destinations.empty() ? ForwardingSwitch::off : ForwardingSwitch::on;
        texts.detail =
            settings.destinations.empty()
                ? "mailbox forwarding removed"
                : "mailbox forwarding to " + joined(settings.destinations, ", ") + " set";
        if (settings.forwarding == ForwardingSwitch::on &&
            same_ignoring_case(trim(params_.get("DeliverToMailboxAndForward")), "False")) {
            texts.detail += " (no copy kept in the mailbox)";
        }
        admin_mailbox(texts, params_.get("Identity"));
        return true;
    }

    // In one pass over the item's members; the first member of a name counts.
    ActionTexts::Item item_of(object entry) {
        ActionTexts::Item item;
        bool have_id = false;
        bool have_subject = false;
        bool have_folder = false;
        for (const auto field : entry) {
            if (!have_id && is_named(field.key, "InternetMessageId")) {
                have_id = true;
                item.message_id = value_view(field.value, kept_);
            } else if (!have_subject && is_named(field.key, "Subject")) {
                have_subject = true;
                item.subject = value_view(field.value, kept_);
            } else if (!have_folder && is_named(field.key, "ParentFolder")) {
                have_folder = true;
                element path;
                if (field.value.at_key("Path").get(path) == simdjson::SUCCESS) {
                    item.folder = value_view(path, kept_);
                }
            }
        }
        return item;
    }

    // A send's and a deletion's words are made from their items when asked for
    // (AccessLog::detail).
    void read_send(MailboxAction& action, ActionTexts& texts) {
        object item;
        if (named_.item && named_.item->get_object().get(item) == simdjson::SUCCESS) {
            texts.items.push_back(item_of(item));
        }
        action.item_count = static_cast<uint32_t>(texts.items.size());
    }

    void read_deletion(MailboxAction& action, ActionTexts& texts) {
        array items;
        if (named_.affected_items &&
            named_.affected_items->get_array().get(items) == simdjson::SUCCESS) {
            for (element entry : items) {
                object item;
                if (entry.get_object().get(item) == simdjson::SUCCESS) {
                    texts.items.push_back(item_of(item));
                }
            }
        }
        action.item_count = static_cast<uint32_t>(texts.items.size());
    }

    void read_search(object document, ActionSettings& settings, ActionTexts& texts) {
        for (const std::string_view key : {"QueryText", "SearchQuery", "Query"}) {
            if (settings.query.empty()) {
                settings.query = member_text(document, key);
            }
        }
        if (settings.query.empty()) {
            settings.query = params_.get("QueryText");
        }
        texts.detail = settings.query.empty() ? "searched (no query text logged)"
                                              : "searched for " + in_quotes(settings.query);
    }

    void read_grant(std::string_view operation, ActionTexts& texts) {
        const std::string identity = params_.get("Identity");
        std::string grantee = params_.get("User");
        if (grantee.empty()) {
            grantee = params_.get("Trustee");
        }
        std::string rights = params_.get("AccessRights");
        if (rights.empty() && operation == "Add-RecipientPermission") {
            rights = "SendAs";
        }
        texts.detail = "granted " + (rights.empty() ? std::string("access") : rights) + " to " +
                       (grantee.empty() ? std::string("(not logged)") : grantee);
        if (operation != "Add-MailboxPermission" && !identity.empty()) {
            texts.detail += " on " + identity;
        }
        admin_mailbox(texts, identity);
    }

    // The app of a consent or grant: ModifiedProperties where the record has them, else the
    // Target list (the entry of Type 1 names it).
    void read_app(std::string_view operation, object document, ActionSettings& settings,
                  ActionTexts& texts) {
        auto unquote = [](std::string text) {
            const std::string_view inner = trim(text);
            return std::string(inner);
        };
        settings.app_name = unquote(params_.get("ServicePrincipal.DisplayName"));
        settings.app_id = unquote(params_.get("ServicePrincipal.AppId"));
        array targets;
        if (document.at_key("Target").get_array().get(targets) == simdjson::SUCCESS) {
            for (element entry : targets) {
                object target;
                if (entry.get_object().get(target) != simdjson::SUCCESS) {
                    continue;
                }
                const std::string id = member_text(target, "ID");
                const std::string type = member_text(target, "Type");
                if (settings.app_name.empty() && type == "1") {
                    settings.app_name = id;
                } else if (settings.app_id.empty() && type == "2" && id.size() == 36 &&
                           std::count(id.begin(), id.end(), '-') == 4) {
                    settings.app_id = id;
                }
            }
        }
        if (settings.app_id.empty()) {
            settings.app_id = member_text(document, "ObjectId");
        }
        std::string permissions;
        for (const char* name :
             {"ConsentAction.Permissions", "DelegatedPermissionGrant.Scope", "AppRole.Value"}) {
            if (permissions.empty()) {
                permissions = unquote(params_.get(name));
            }
        }
        std::string what(operation);
        if (!what.empty() && what.back() == '.') {
            what.pop_back();
        }
        what[0] = static_cast<char>(lower_ascii(what[0]));
        texts.detail =
            what + ": " +
            (settings.app_name.empty() ? std::string("(app name not logged)")
                                       : in_quotes(settings.app_name)) +
            (settings.app_id.empty() ? std::string() : " (app ID " + settings.app_id + ")");
        if (!permissions.empty()) {
            texts.detail += ", permissions " + permissions;
        }
    }

    // The members that name a record's messages, found in the pass over its members.
    struct NamedMessages {
        std::optional<element> item;            // Item: the message sent
        std::optional<element> affected_items;  // AffectedItems: the messages deleted
        void clear() { *this = NamedMessages(); }
    };

    NamedValues params_;
    NamedMessages named_;
    RecordTexts kept_;
    bool redirects_ = false;
    std::string move_to_;
};

struct ReadAction {
    MailboxAction action;
    ActionTexts texts;
    std::string_view operation;
};

// Stores an action's texts. Actions in a row mostly repeat each other's context, so each context
// text is compared with the one before it first (`last`: one TextId per field, 0 at first). The
// few contexts a log names are interned; sessions, which are many and are only ever read as
// texts, are stored as they come, like the record's own texts.
void store_texts(TextPool& pool, const ReadAction& read, MailboxAction& action,
                 std::array<TextId, 8>& last) {
    auto intern = [&](std::string_view text, TextId& previous) {
        if (previous == 0 || pool.text(previous) != text) {
            previous = pool.intern(text);
        }
        return previous;
    };
    auto add = [&](std::string_view text, TextId& previous) {
        if (previous == 0 || pool.text(previous) != text) {
            previous = pool.add(text);
        }
        return previous;
    };
    action.operation = intern(read.operation, last[0]);
    action.mailbox = action.tenant ? 0 : intern(read.texts.mailbox, last[1]);
    action.user = intern(read.texts.user, last[2]);
    action.client_ip = intern(read.texts.client_ip, last[3]);
    action.session = add(read.texts.session, last[4]);
    action.aad_session = add(read.texts.aad_session, last[5]);
    action.client_info = intern(read.texts.client_info, last[6]);
    action.record_id = pool.add(read.texts.record_id);
    action.detail = pool.add(read.texts.detail);
    // A deletion's subjects and Ids are mostly its own; the folders repeat.
    action.items.reserve(read.texts.items.size());
    for (const ActionTexts::Item& item : read.texts.items) {
        action.items.push_back(
            {pool.add(item.message_id), pool.add(item.subject), intern(item.folder, last[7])});
    }
}

bool parse_document(simdjson::dom::parser& parser, std::string_view text, object& document) {
    element root;
    return parse_audit_json_text(parser, text, root) == simdjson::SUCCESS &&
           root.get_object().get(document) == simdjson::SUCCESS;
}

}  // namespace

std::optional<ActionKind> action_kind(std::string_view operation) {
    struct Entry {
        std::string_view operation;
        ActionKind kind;
    };
    static constexpr Entry kOperations[] = {
        {"New-InboxRule", ActionKind::inbox_rule},
        {"Set-InboxRule", ActionKind::inbox_rule},
        {"Enable-InboxRule", ActionKind::inbox_rule},
        {"Disable-InboxRule", ActionKind::inbox_rule},
        {"Remove-InboxRule", ActionKind::inbox_rule},
        {"UpdateInboxRules", ActionKind::inbox_rule},
        {"Set-Mailbox", ActionKind::mailbox_forwarding},
        {"Send", ActionKind::send},
        {"SendAs", ActionKind::send},
        {"SendOnBehalf", ActionKind::send},
        {"SoftDelete", ActionKind::deletion},
        {"HardDelete", ActionKind::deletion},
        {"MoveToDeletedItems", ActionKind::deletion},
        {"SearchQueryInitiatedExchange", ActionKind::search},
        {"Add-MailboxPermission", ActionKind::grant},
        {"Add-RecipientPermission", ActionKind::grant},
        {"Add-MailboxFolderPermission", ActionKind::grant},
        {"Set-MailboxFolderPermission", ActionKind::grant},
        {"Consent to application.", ActionKind::app_consent},
        {"Add delegated permission grant.", ActionKind::app_consent},
        {"Add app role assignment to service principal.", ActionKind::app_consent},
    };
    if (operation.size() < 4 || operation.size() > 48) {
        return std::nullopt;
    }
    for (const Entry& entry : kOperations) {
        const std::string_view name = entry.operation;
        if (name[0] != operation[0]) {  // most rows are of other operations: cheap to tell
            continue;
        }
        if (operation == name ||
            (name.back() == '.' && operation == name.substr(0, name.size() - 1))) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

OperationKind OperationKinds::of(std::string_view operation) {
    auto found = kinds_.find(operation);
    if (found == kinds_.end()) {
        const OperationKind kind = is_mail_items_accessed(operation) ? OperationKind::accessed
                                   : action_kind(operation)          ? OperationKind::action
                                                                     : OperationKind::neither;
        found = kinds_.emplace(std::string(operation), kind).first;
    }
    return found->second;
}

AccessedAndActionRows accessed_and_action_rows(const AuditView& view,
                                               const AuditTable::Column& operations) {
    AccessedAndActionRows rows;
    if (operations.is_instant) {
        return rows;
    }
    OperationKinds kinds;
    for (uint32_t row : view.rows) {
        if (operations.text.is_missing(row)) {
            continue;
        }
        const OperationKind kind = kinds.of(operations.text.text(row));
        if (kind == OperationKind::accessed) {
            rows.accessed.push_back(row);
        } else if (kind == OperationKind::action) {
            rows.actions.push_back(row);
        }
    }
    return rows;
}

std::vector<std::string> forwarding_addresses(std::string_view value) {
    std::vector<std::string> addresses;
    for (std::string& part : list_values(value)) {
        std::string_view address = part;
        if (const size_t smtp = address.find("SMTP:"); smtp != std::string_view::npos) {
            address = address.substr(smtp + 5);
        } else if (const size_t lower = address.find("smtp:"); lower != std::string_view::npos) {
            address = address.substr(lower + 5);
        }
        if (const size_t close = address.find(']'); close != std::string_view::npos) {
            address = address.substr(0, close);
        }
        address = trim(address);
        if (!address.empty()) {
            addresses.emplace_back(address);
        }
    }
    return addresses;
}

struct MailboxActionReader::Parser {
    ActionParser reader;
    ReadAction read;
    std::array<TextId, 8> last = {};  // the texts of the action before, field by field
};

MailboxActionReader::MailboxActionReader() : parser_(std::make_unique<Parser>()) {}
MailboxActionReader::MailboxActionReader(TextPool& shared)
    : parser_(std::make_unique<Parser>()), shared_(&shared) {}
MailboxActionReader::~MailboxActionReader() = default;
MailboxActionReader::MailboxActionReader(MailboxActionReader&&) noexcept = default;

void MailboxActionReader::read(uint32_t row, std::string_view operation, ActionKind kind,
                               object document, std::optional<int64_t> time,
                               std::string_view client_ip) {
    ReadAction& read = parser_->read;
    read.texts.clear();
    // Read in place; taken back when the record gives no action.
    MailboxAction& action = actions_.emplace_back();
    if (!parser_->reader.read(operation, kind, document, action, read.texts)) {
        actions_.pop_back();
        return;
    }
    read.operation = operation;
    action.row = row;
    action.time = time;
    if (!client_ip.empty() && client_ip != "N/A") {
        read.texts.client_ip = client_ip;
    }
    store_texts(shared_ ? *shared_ : texts_, read, action, parser_->last);
}

void MailboxActionReader::move_into(AccessLog& log) {
    if (shared_) {
        throw std::logic_error("MailboxActionReader: a shared pool's ids come from its adoption");
    }
    move_into(log, log.texts.adopt(std::move(texts_)));
    texts_ = TextPool();
}

void MailboxActionReader::move_into(AccessLog& log, const std::vector<TextId>& ids) {
    if (!ids.empty()) {
        for (MailboxAction& action : actions_) {
            for (TextId* text : {&action.operation, &action.record_id, &action.mailbox,
                                 &action.user, &action.client_ip, &action.session,
                                 &action.aad_session, &action.client_info, &action.detail}) {
                *text = ids[*text];
            }
            for (ActionItem& item : action.items) {
                item = {ids[item.message_id], ids[item.subject], ids[item.folder]};
            }
        }
    }
    if (log.actions.empty()) {
        log.actions = std::move(actions_);
    } else {
        log.actions.reserve(log.actions.size() + actions_.size());
        std::move(actions_.begin(), actions_.end(), std::back_inserter(log.actions));
    }
    actions_ = LargeArray<MailboxAction>();
    parser_->last = {};  // they named texts of the pool just handed over
}

void read_mailbox_actions(const AuditTable& table, const AuditTable::Column& operations,
                          const std::vector<uint32_t>& rows, AccessLog& log, unsigned threads) {
    const auto audit_index = table.find("AuditData");
    if (rows.empty() || !audit_index || table.column(*audit_index).is_instant ||
        operations.is_instant) {
        return;
    }
    const TextColumn& audit = table.column(*audit_index).text;
    const InstantColumn* times = nullptr;
    if (const auto index = table.find("DateTime"); index && table.column(*index).is_instant) {
        times = &table.column(*index).instants;
    }
    const TextColumn* client_ips = nullptr;
    if (const auto index = table.find("ClientIPAddress");
        index && !table.column(*index).is_instant) {
        client_ips = &table.column(*index).text;
    }
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    constexpr size_t kRowsPerPart = 4096;
    const auto parts = static_cast<unsigned>(
        std::min<size_t>(threads, (rows.size() + kRowsPerPart - 1) / kRowsPerPart));
    // Each part reads into actions and texts of its own; the log adopts the parts' texts.
    std::vector<MailboxActionReader> results(parts);
    run_parts(parts, [&](unsigned part) {
        AuditJsonReader json;
        std::string cell;
        const size_t begin = rows.size() * part / parts;
        const size_t end = rows.size() * (part + 1) / parts;
        MailboxActionReader& out = results[part];
        out.reserve(end - begin);
        for (size_t i = begin; i < end; ++i) {
            const uint32_t row = rows[i];
            element root;
            object document;
            if (audit.is_missing(row) ||
                json.parse(audit.read(row, cell), cell, root) != simdjson::SUCCESS ||
                root.get_object().get(document) != simdjson::SUCCESS) {
                continue;
            }
            const std::string_view operation = operations.text.text(row);
            out.read(row, operation, *action_kind(operation), document,
                     times ? times->at(row) : std::nullopt,
                     client_ips ? client_ips->text(row) : std::string_view());
        }
    });
    for (MailboxActionReader& part : results) {
        part.move_into(log);
    }
}

std::optional<MailboxAction> read_mailbox_action(std::string_view operation,
                                                 std::string_view audit_data, AccessLog& log) {
    const std::optional<ActionKind> kind = action_kind(operation);
    simdjson::dom::parser parser;
    object document;
    if (!kind || !parse_document(parser, audit_data, document)) {
        return std::nullopt;
    }
    ReadAction read;
    ActionParser reader;
    if (!reader.read(operation, *kind, document, read.action, read.texts)) {
        return std::nullopt;
    }
    read.operation = operation;
    std::array<TextId, 8> last = {};
    store_texts(log.texts, read, read.action, last);
    return std::move(read.action);
}
