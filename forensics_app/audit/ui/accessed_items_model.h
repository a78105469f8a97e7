#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/accessed_items.h"
#include "common/access_log.h"
#include "common/access_scope.h"
#include "common/sign_ins.h"

class BackgroundTask;

// The accessed items as a table: one row per item, the columns of kAccessedColumnHeadings.
// Cells are produced on demand; the model keeps only the order of the items it shows, which
// its filter and sorting change. Sync rows carry the grid's Sync tint.
class AccessedItemsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit AccessedItemsModel(QObject* parent = nullptr);

    // Shows every item of `log`, in its order, with times in the display zone and the network
    // of each client address from `networks` (the column stays empty without them).
    void show(std::shared_ptr<const AccessLog> log, bool local_time, const std::string& zone,
              std::shared_ptr<const ItemNetworks> networks = nullptr);
    // Keeps the items any of whose cells contains `text` (letter case of ASCII letters ignored);
    // an empty text keeps all. The current sorting stays. With more than kOrderOnThreadItems
    // items the filter and sort() are worked out on a thread of their own and shown when done
    // (`ordering` says when); a request made meanwhile follows the one under way.
    void set_filter(const QString& text);
    static constexpr size_t kOrderOnThreadItems = 20000;
    bool ordering() const { return ordering_; }

    const AccessLog* log() const { return log_.get(); }
    std::shared_ptr<const AccessLog> shared_log() const { return log_; }
    std::shared_ptr<const ItemNetworks> shared_networks() const { return networks_; }
    // The indices into log()->items of the rows shown, top to bottom.
    const std::vector<uint32_t>& shown() const { return shown_; }
    std::optional<int> sort_column() const { return sort_column_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

  Q_SIGNALS:
    // An ordering on the thread started (true) or was shown (false).
    void ordering_changed(bool ordering);

  private:
    // What the rows shown are chosen and ordered by.
    struct Order {
        std::string filter;  // lower-cased
        std::optional<int> column;
        Qt::SortOrder direction = Qt::AscendingOrder;
    };
    std::string cell(uint32_t item, AccessedColumn column) const;
    // Works the wanted order out, at once or on the thread, and shows it; `layout_only` when
    // only the sorting changed.
    void request(bool layout_only);
    void apply(std::vector<uint32_t> shown, const Order& order, bool layout_only);

    std::shared_ptr<const AccessLog> log_;
    std::shared_ptr<const ItemNetworks> networks_;
    bool local_time_ = false;
    std::string zone_;
    mutable std::optional<ItemTimeFormat> format_;
    std::vector<uint32_t> shown_;
    std::string filter_;  // lower-cased
    std::optional<int> sort_column_;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    BackgroundTask* task_ = nullptr;
    bool ordering_ = false;
    Order wanted_;              // the latest asked for
    std::optional<bool> next_;  // asked for while the thread worked (layout only?)
    uint64_t generation_ = 0;   // a new log makes results under way stale
};

// The contexts of the accessed items (one row per access_contexts(log) context), each with a
// check box the analyst ticks for the intruder's contexts. A context one of whose addresses is on
// the known-good list shows "known" in its Network column. The Actions column counts the actions
// of each context (AccessLog::context(const MailboxAction&)) and names their kinds, its tooltip
// lists them in time order; a context with actions and no MailItemsAccessed record follows the
// others with 0 records, so that it can be ticked too. Tenant actions (app consents and grants)
// belong to no context: they are counted in tenant_actions() instead.
class AccessContextsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    enum Column {
        intruder,
        session,
        network,
        addresses,
        clients,
        users,
        logon_types,
        first,
        last,
        records,
        bind_items,
        sync_folders,
        throttled,
        actions,
        signins,  // the sign-ins joined to it: a summary, every field in the tooltip
        column_count
    };

    // Shows the contexts of `log`, none ticked; `networks` (as the items' Network column has
    // them) tell which addresses are known.
    void show(const AccessLog* log, const ItemNetworks* networks, bool local_time,
              const std::string& zone);
    const std::vector<AccessContext>& contexts() const { return contexts_; }
    bool known(int row) const { return known_[static_cast<size_t>(row)]; }
    size_t tenant_actions() const { return tenant_actions_; }
    // The sign-ins joined to each context (common/sign_ins.h), and those from the log's
    // addresses that joined none.
    const std::vector<ContextSignIn>& context_signins(int row) const {
        return signins_[static_cast<size_t>(row)];
    }
    const std::vector<SignIn>& unmatched_signins() const { return unmatched_; }
    // The sessions of the ticked contexts, in the order shown.
    std::vector<std::string> ticked_sessions() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    QString text(size_t row, int column) const;

    std::vector<AccessContext> contexts_;
    std::vector<bool> known_;
    std::vector<bool> ticked_;
    std::vector<QString> first_, last_;              // in the display zone
    std::vector<QString> actions_, action_details_;  // the Actions cell and its tooltip
    std::vector<std::vector<ContextSignIn>> signins_;
    std::vector<QString> signin_details_;  // the Sign-ins cell's tooltip
    std::vector<SignIn> unmatched_;
    size_t tenant_actions_ = 0;
};
