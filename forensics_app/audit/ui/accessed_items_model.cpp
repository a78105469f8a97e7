/*
 * Backs two Qt tables over an AccessLog. AccessedItemsModel lists the log's accessed items as item
 * indexes in shown_. Each filter or sort request snapshots the wanted Order and computes the rows
 * with ordered_items: directly for logs up to kOrderOnThreadItems items, otherwise on a
 * BackgroundTask. A generation counter drops task results for a log since replaced, and next_
 * holds one follow-up request. AccessContextsModel builds its rows when shown, attaches each
 * context's mailbox actions and joined sign-ins, and precomputes the cells and tooltips that need
 * the log; its first column holds a check box read back by ticked_sessions.
 */
#include "audit/ui/accessed_items_model.h"

#include <QColor>
#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>
#include <unordered_map>

#include "network/ip_address.h"
#include "shell/background_task.h"
#include "shell/colors.h"

namespace {

// Folds ASCII only: bytes of multibyte UTF-8 pass unchanged, so non-ASCII letters match only in
// the same case.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The needle must already be lowered; only the haystack is folded, byte by byte. An empty needle
// matches everything.
bool contains_folded(std::string_view haystack, const std::string& lowered_needle) {
    if (lowered_needle.empty()) {
        return true;
    }
    const auto found =
        std::search(haystack.begin(), haystack.end(), lowered_needle.begin(), lowered_needle.end(),
                    [](char a, char b) { return ascii_lower(a) == b; });
    return found != haystack.end();
}

// A size as a number for sorting; nothing when the text is not one.
std::optional<double> number(const std::string& text) {
    // The whole text must parse as a number: "2048" gives 2048, while "2 KB" or "" give nothing.
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The rows an order shows: the items whose cells contain the filter, sorted by a column. Reads
// only what it is given: it runs on a thread of its own for a large log.
std::vector<uint32_t> ordered_items(const AccessLog& log, const ItemNetworks* networks,
                                    ItemTimeFormat& format, const std::string& filter,
                                    std::optional<int> sort_column, Qt::SortOrder direction) {
    // The format is taken by non-const reference for every composed cell; the background path
    // builds its own instead of passing the model's.
    auto cell = [&](uint32_t item, AccessedColumn column) {
        return accessed_item_cell(log, log.items[item], column, format, networks);
    };
    auto matches = [&](uint32_t index) {
        // The stored texts first, as they are; then the cells the view composes.
        const AccessedItem& item = log.items[index];
        const AccessRecord& record = log.record(item);
        // Raw stored texts are searched first because they are cheap; the five composed cells are
        // built only when none of those matched.
        for (const TextId text :
             {record.mailbox, record.user, record.client_ip, record.session, record.aad_session,
              record.client_info, record.app_id, record.client_app_id, record.access_type,
              item.folder_path, item.message_id, item.item_id, item.size, record.record_id}) {
            if (contains_folded(log.text(text), filter)) {
                return true;
            }
        }
        for (AccessedColumn column :
             {AccessedColumn::time, AccessedColumn::network, AccessedColumn::client,
              AccessedColumn::throttled, AccessedColumn::message_id}) {
            if (contains_folded(cell(index, column), filter)) {
                return true;
            }
        }
        return false;
    };
    // An empty filter keeps every item, in log order.
    std::vector<uint32_t> shown;
    for (uint32_t i = 0; i < log.items.size(); ++i) {
        if (filter.empty() || matches(i)) {
            shown.push_back(i);
        }
    }
    if (!sort_column) {
        return shown;
    }
    const auto column = static_cast<AccessedColumn>(*sort_column);
    const bool descending = direction == Qt::DescendingOrder;
    // Rows without a value come last in either order; ties keep the items' own order.
    struct Key {
        uint32_t item;
        std::optional<double> number;
        std::string text;
    };
    std::vector<Key> keys;
    keys.reserve(shown.size());
    for (uint32_t item : shown) {
        Key key{item, std::nullopt, {}};
        // Time sorts by the record's stored instant, not by the displayed text, so the chosen zone
        // never changes the order.
        if (column == AccessedColumn::time) {
            if (const auto time = log.record(log.items[item]).time) {
                key.number = static_cast<double>(*time);
            }
        } else if (column == AccessedColumn::size) {
            key.text = cell(item, column);
            key.number = number(key.text);
        } else {
            key.text = cell(item, column);
        }
        keys.push_back(std::move(key));
    }
    const bool numeric = column == AccessedColumn::time || column == AccessedColumn::size;
    // In a numeric column, rows with a number come first in both directions. Equal numbers fall
    // through to the text, which for time is empty on both sides, so the rows stay tied. For text,
    // a nonempty cell precedes an empty one either way. Example: ascending sizes "10", "9", ""
    // give 9, 10, ""; descending gives 10, 9, "".
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (numeric) {
            if (a.number.has_value() != b.number.has_value()) {
                return a.number.has_value();
            }
            if (a.number && *a.number != *b.number) {
                return descending ? *a.number > *b.number : *a.number < *b.number;
            }
        }
        if (a.text.empty() != b.text.empty()) {
            return !a.text.empty();
        }
        return descending ? a.text > b.text : a.text < b.text;
    });
    // Writes the sorted items back over the filtered list, which has the same length.
    for (size_t i = 0; i < keys.size(); ++i) {
        shown[i] = keys[i].item;
    }
    return shown;
}

}  // namespace

AccessedItemsModel::AccessedItemsModel(QObject* parent)
    : QAbstractTableModel(parent), task_(new BackgroundTask(this)) {}

void AccessedItemsModel::show(std::shared_ptr<const AccessLog> log, bool local_time,
                              const std::string& zone,
                              std::shared_ptr<const ItemNetworks> networks) {
    beginResetModel();
    // Bumping the generation makes a task still running for the previous log drop its result.
    // Clearing next_ cancels the follow-up it would have started.
    ++generation_;
    next_.reset();
    log_ = std::move(log);
    networks_ = std::move(networks);
    local_time_ = local_time;
    zone_ = zone;
    format_.emplace(local_time, zone);
    shown_.clear();
    filter_.clear();
    sort_column_.reset();
    wanted_ = Order();
    if (log_) {
        // Until a filter or sort is applied, every item shows in log order: 0, 1, 2, ...
        shown_.resize(log_->items.size());
        std::iota(shown_.begin(), shown_.end(), 0u);
    }
    endResetModel();
}

std::string AccessedItemsModel::cell(uint32_t item, AccessedColumn column) const {
    return accessed_item_cell(*log_, log_->items[item], column, *format_, networks_.get());
}

void AccessedItemsModel::set_filter(const QString& text) {
    // Trimmed and ASCII-lowered once here, since contains_folded expects a lowered needle. A
    // filter can change the row count, so it asks for a full reset.
    std::string lowered = text.trimmed().toStdString();
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    wanted_.filter = std::move(lowered);
    request(false);
}

void AccessedItemsModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || static_cast<size_t>(column) >= kAccessedColumnHeadings.size()) {
        return;
    }
    // The current filter in wanted_ is kept. Only the order changes, so views get a layout change
    // rather than a reset.
    wanted_.column = column;
    wanted_.direction = order;
    request(true);
}

void AccessedItemsModel::request(bool layout_only) {
    if (!log_) {
        return;
    }
    // A copy: later calls change wanted_, not the order this run computes.
    const Order order = wanted_;
    if (log_->items.size() <= kOrderOnThreadItems) {
        apply(ordered_items(*log_, networks_.get(), *format_, order.filter, order.column,
                            order.direction),
              order, layout_only);
        return;
    }
    // While a task runs, requests merge into one follow-up. It stays layout-only only if every
    // merged request was, so a sort followed by a filter gives false. The follow-up reads wanted_
    // when it starts, so it computes the newest order.
    if (task_->running()) {
        next_ = next_.value_or(true) && layout_only;
        return;
    }
    ordering_ = true;
    Q_EMIT ordering_changed(true);
    // The worker captures copies of the log and networks pointers and of the zone settings,
    // keeping the log alive without reading the model's members.
    task_->start<std::vector<uint32_t>>(
        [log = log_, networks = networks_, local = local_time_, zone = zone_,
         order](TaskProgress&) {
            ItemTimeFormat format(local, zone);
            return ordered_items(*log, networks.get(), format, order.filter, order.column,
                                 order.direction);
        },
        [this, order, layout_only, generation = generation_](std::vector<uint32_t>& shown) {
            // ordering_ is cleared first so that a follow-up started by request sets it again; the
            // finished signal is sent only when no follow-up took over.
            ordering_ = false;
            if (generation == generation_) {
                apply(std::move(shown), order, layout_only);
            }
            if (next_) {
                const bool next_layout_only = *next_;
                next_.reset();
                request(next_layout_only);
            }
            if (!ordering_) {
                Q_EMIT ordering_changed(false);
            }
        });
}

// A sort only reorders the rows, so it is announced as a vertical layout change; a filter changes
// which rows exist and needs a reset. filter_ and the sort fields record what the rows now show,
// which can lag behind wanted_ while a task runs.
void AccessedItemsModel::apply(std::vector<uint32_t> shown, const Order& order, bool layout_only) {
    if (layout_only) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        beginResetModel();
    }
    shown_ = std::move(shown);
    filter_ = order.filter;
    sort_column_ = order.column;
    sort_order_ = order.direction;
    if (layout_only) {
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        endResetModel();
    }
}

int AccessedItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int AccessedItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kAccessedColumnHeadings.size());
}

QVariant AccessedItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !log_ || index.row() >= static_cast<int>(shown_.size())) {
        return {};
    }
    // Rows map through shown_ to item indexes in the log.
    const uint32_t item = shown_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        // The tooltip repeats the full cell text.
        case Qt::ToolTipRole: {
            const std::string text = cell(item, static_cast<AccessedColumn>(index.column()));
            return QString::fromStdString(text);
        }
        case Qt::BackgroundRole:
            // Items the log counts as sync get the sync tint.
            if (log_->is_sync(log_->items[item])) {
                return QColor(kSyncTint);
            }
            return {};
        default:
            return {};
    }
}

QVariant AccessedItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        static_cast<size_t>(section) < kAccessedColumnHeadings.size()) {
        return QString::fromUtf8(kAccessedColumnHeadings[static_cast<size_t>(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- the contexts ---------------------------------------------------------------------------

namespace {

// Indexed by the column enumerators used in text() and data(), so the entries must stay in column
// order.
constexpr std::array<const char*, AccessContextsModel::column_count> kContextHeadings = {
    "Intruder",   "Session",      "Network",    "Addresses", "Clients / Apps",
    "Users",      "Logon Types",  "First Time", "Last Time", "Records",
    "Bind Items", "Sync Folders", "Throttled",  "Actions",   "Sign-ins"};

QString joined(const std::vector<std::string>& values) {
    QStringList parts;
    for (const std::string& value : values) {
        parts << QString::fromStdString(value);
    }
    return parts.join("; ");
}

// Keeps values in first-seen order and skips empty ones.
void add_distinct(std::vector<std::string>& values, std::string_view value) {
    if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
        values.emplace_back(value);
    }
}

// The Actions cell: how many, then their kinds in the order first done, each with its count
// when more than one ("3: inbox rule (2), send").
QString actions_cell(const AccessLog& log, const std::vector<uint32_t>& actions) {
    if (actions.empty()) {
        return QStringLiteral("0");
    }
    // Kinds are tallied in the order they first appear. show sorts each context's actions by time
    // before calling, so that order is the order first done.
    std::vector<std::pair<ActionKind, size_t>> kinds;
    for (const uint32_t i : actions) {
        const ActionKind kind = log.actions[i].kind;
        auto found = std::find_if(kinds.begin(), kinds.end(),
                                  [kind](const auto& counted) { return counted.first == kind; });
        if (found == kinds.end()) {
            kinds.emplace_back(kind, 1);
        } else {
            ++found->second;
        }
    }
    QStringList parts;
    for (const auto& [kind, count] : kinds) {
        QString words = QString::fromUtf8(action_kind_words(kind).data(),
                                          static_cast<qsizetype>(action_kind_words(kind).size()));
        parts << (count > 1 ? QStringLiteral("%1 (%2)").arg(words).arg(count) : words);
    }
    return QStringLiteral("%1: %2").arg(actions.size()).arg(parts.join(", "));
}

// The Actions tooltip: one line per action in time order, "time  operation: detail", as rich
// text whose recorded parts are escaped (a rule name or search the intruder chose stays text).
QString actions_tooltip(const AccessLog& log, const std::vector<uint32_t>& actions,
                        ItemTimeFormat& format) {
    QStringList lines;
    for (const uint32_t i : actions) {
        const MailboxAction& action = log.actions[i];
        const QString line = QString::fromStdString(format.display(action.time)) +
                             QStringLiteral("  ") +
                             QString::fromStdString(std::string(log.text(action.operation))) +
                             QStringLiteral(": ") + QString::fromStdString(log.detail(action));
        lines << line.toHtmlEscaped();
    }
    return lines.isEmpty() ? QString() : QStringLiteral("<qt>") + lines.join("<br>") + "</qt>";
}

}  // namespace

void AccessContextsModel::show(const AccessLog* log, const ItemNetworks* networks, bool local_time,
                               const std::string& zone) {
    beginResetModel();
    // Without a log there are no contexts, so the loops below never dereference it.
    contexts_ = log ? access_contexts(*log) : std::vector<AccessContext>();
    ItemTimeFormat format(local_time, zone);
    // Each context's actions; a context only actions have is added after the others.
    std::unordered_map<std::string, size_t> place;
    // place maps each session key to its row; emplace keeps the first row for a repeated key.
    for (size_t i = 0; i < contexts_.size(); ++i) {
        place.emplace(contexts_[i].session, i);
    }
    std::vector<std::vector<uint32_t>> actions(contexts_.size());
    tenant_actions_ = 0;
    for (uint32_t i = 0; log && i < log->actions.size(); ++i) {
        const MailboxAction& action = log->actions[i];
        // Tenant-wide actions belong to no session; they are only counted.
        if (action.tenant) {
            ++tenant_actions_;
            continue;
        }
        const std::string session(log->context(action));
        // A session with actions but no context gets a new row at the end, and `actions` grows
        // with it so it stays indexed like contexts_. The row is flagged aad_session when the
        // action had no session id but did have an AAD one.
        const auto [it, added] = place.emplace(session, contexts_.size());
        if (added) {
            AccessContext& context = contexts_.emplace_back();
            context.session = session;
            context.aad_session = action.session == 0 && action.aad_session != 0;
            actions.emplace_back();
        }
        AccessContext& context = contexts_[it->second];
        // Only rows without records take times, addresses, clients, users and mailboxes from
        // actions; a context built from records keeps the values of those records.
        if (context.records == 0) {
            if (action.time) {
                context.first = std::min(context.first.value_or(*action.time), *action.time);
                context.last = std::max(context.last.value_or(*action.time), *action.time);
            }
            add_distinct(context.addresses, log->text(action.client_ip));
            add_distinct(context.clients, log->text(action.client_info));
            add_distinct(context.users, log->text(action.user));
            add_distinct(context.mailboxes, log->text(action.mailbox));
        }
        actions[it->second].push_back(i);
    }
    actions_.clear();
    action_details_.clear();
    for (std::vector<uint32_t>& of_context : actions) {
        // In time order; the ones without a time last, each group in table order.
        std::stable_sort(of_context.begin(), of_context.end(), [log](uint32_t a, uint32_t b) {
            const auto& x = log->actions[a].time;
            const auto& y = log->actions[b].time;
            return x && (!y || *x < *y);
        });
        actions_.push_back(actions_cell(*log, of_context));
        action_details_.push_back(actions_tooltip(*log, of_context, format));
    }
    signins_.clear();
    signin_details_.clear();
    unmatched_.clear();
    if (log) {
        // Sign-ins are joined to every row, including rows added for actions; signins_ and
        // signin_details_ are read by row index.
        const SignInJoins joins = join_sign_ins(*log, contexts_, address_key);
        for (const std::vector<JoinedSignIn>& joined : joins.contexts) {
            signins_.push_back(context_sign_ins(*log, joined));
            // Escaped and shown as rich text: a hostile user agent stays text.
            QStringList lines;
            for (const ContextSignIn& signin : signins_.back()) {
                for (const std::string& line : sign_in_details(signin)) {
                    lines << QString::fromStdString(line).toHtmlEscaped();
                }
                // An empty entry puts a blank line between sign-ins in the tooltip.
                lines << QString();
            }
            signin_details_.push_back(lines.isEmpty()
                                          ? QString()
                                          : QStringLiteral("<qt>") + lines.join("<br>") + "</qt>");
        }
        // Sign-ins that match no context are copied into unmatched_.
        for (const uint32_t s : joins.unmatched) {
            unmatched_.push_back(log->signins[s]);
        }
    } else {
        // Without a log, the per-row vectors are sized to the row count (zero), so row indexes
        // stay aligned.
        signins_.resize(contexts_.size());
        signin_details_.resize(contexts_.size());
    }
    // Each show clears every tick, so ticks never carry over to another log.
    known_.assign(contexts_.size(), false);
    ticked_.assign(contexts_.size(), false);
    first_.clear();
    last_.clear();
    for (size_t i = 0; i < contexts_.size(); ++i) {
        const AccessContext& context = contexts_[i];
        for (const std::string& address : context.addresses) {
            const auto found = networks ? networks->find(address) : ItemNetworks::const_iterator();
            // A row is known when any of its addresses has a network label starting with "known";
            // rfind at position 0 is a prefix test.
            if (networks && found != networks->end() && found->second.rfind("known", 0) == 0) {
                known_[i] = true;
            }
        }
        // Times are formatted once here, so data() needs neither the format nor the zone.
        first_.push_back(QString::fromStdString(format.display(context.first)));
        last_.push_back(QString::fromStdString(format.display(context.last)));
    }
    endResetModel();
}

// Session keys of the ticked rows, in row order. An empty key comes back empty, not as the "(no
// session)" placeholder the table shows.
std::vector<std::string> AccessContextsModel::ticked_sessions() const {
    std::vector<std::string> sessions;
    for (size_t i = 0; i < contexts_.size(); ++i) {
        if (ticked_[i]) {
            sessions.push_back(contexts_[i].session);
        }
    }
    return sessions;
}

int AccessContextsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(contexts_.size());
}

int AccessContextsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count;
}

QString AccessContextsModel::text(size_t row, int column) const {
    const AccessContext& c = contexts_[row];
    switch (column) {
        case session:
            return c.session.empty() ? QStringLiteral("(no session)")
                                     : QString::fromStdString(c.session);
        case network:
            return known_[row] ? QStringLiteral("known") : QString();
        case addresses:
            return joined(c.addresses);
        case clients: {
            // Client infos first, then app names, in one list.
            std::vector<std::string> named = c.clients;
            named.insert(named.end(), c.apps.begin(), c.apps.end());
            return joined(named);
        }
        case users:
            return joined(c.users);
        case logon_types:
            return joined(c.logon_types);
        case first:
            return first_[row];
        case last:
            return last_[row];
        case records:
            return QString::number(c.records);
        case bind_items:
            return QString::number(c.bind_items);
        case sync_folders:
            return QString::number(c.sync_folders);
        case throttled:
            return QString::number(c.throttled_records);
        case actions:
            return actions_[row];
        case signins:
            return QString::fromStdString(sign_ins_summary(signins_[row]));
        default:
            return {};
    }
}

QVariant AccessContextsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto row = static_cast<size_t>(index.row());
    // The Intruder column shows only a check box, with no text.
    if (index.column() == intruder) {
        return role == Qt::CheckStateRole ? QVariant(ticked_[row] ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    }
    // Actions and Sign-ins have rich tooltips built in show; other columns repeat their text as
    // the tooltip.
    if (role == Qt::ToolTipRole && index.column() == actions) {
        return action_details_[row];
    }
    if (role == Qt::ToolTipRole && index.column() == signins) {
        return signin_details_[row];
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return text(row, index.column());
    }
    return {};
}

bool AccessContextsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != intruder || role != Qt::CheckStateRole) {
        return false;
    }
    // Accepts the state as a Qt::CheckState or as its int value. Any other state, partially
    // checked included, clears the tick.
    ticked_[static_cast<size_t>(index.row())] =
        value.value<Qt::CheckState>() == Qt::Checked || value.toInt() == Qt::Checked;
    // Only the one cell changes, and only its check-state role.
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags AccessContextsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only the Intruder column can be ticked; all other flags come from the base model.
    if (index.isValid() && index.column() == intruder) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant AccessContextsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < column_count) {
        return QString::fromUtf8(kContextHeadings[static_cast<size_t>(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
