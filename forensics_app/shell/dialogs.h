#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Every message box and file or folder chooser of the program goes through this interface, so
// that the tabs can be driven by tests with scripted answers.
//
// Each chooser opens in the folder where the chooser with the same title was last answered, and
// that folder is remembered from one start to the next.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with Yes and No (the default); true for Yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;

    // `filters` uses Qt's notation, e.g. "CSV files (*.csv);;All files (*)".
    // Each returns the chosen path, or nothing when the analyst cancels.
    std::optional<QString> open_file(QWidget* parent, const QString& title, const QString& filters);
    // One or more files, in the order the analyst chose them.
    std::optional<QStringList> open_files(QWidget* parent, const QString& title,
                                          const QString& filters);
    // `default_suffix` (without the dot) is added to a chosen name that has no suffix, and the
    // dialog asks before replacing a file under that full name.
    std::optional<QString> save_file(QWidget* parent, const QString& title,
                                     const QString& suggested_name, const QString& filters,
                                     const QString& default_suffix = QString());
    std::optional<QString> choose_directory(QWidget* parent, const QString& title);

    // What a chooser is asked with.
    struct Chooser {
        QString title;
        QString filters;
        QString folder;          // where it opens; empty for the platform's choice
        QString suggested_name;  // save choosers only
        QString default_suffix;  // save choosers only
    };

  protected:
    // The choosers themselves; nothing when cancelled.
    virtual std::optional<QStringList> ask_open(QWidget* parent, const Chooser& chooser,
                                                bool several) = 0;
    virtual std::optional<QString> ask_save(QWidget* parent, const Chooser& chooser) = 0;
    virtual std::optional<QString> ask_directory(QWidget* parent, const Chooser& chooser) = 0;
};

// The name a save chooser writes: `path` with `.suffix` added when its file name has no dot.
QString with_default_suffix(const QString& path, const QString& suffix);

// The real dialogs: modal, centred over the given parent.
class QtDialogs final : public Dialogs {
  public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;

  protected:
    std::optional<QStringList> ask_open(QWidget* parent, const Chooser& chooser,
                                        bool several) override;
    std::optional<QString> ask_save(QWidget* parent, const Chooser& chooser) override;
    std::optional<QString> ask_directory(QWidget* parent, const Chooser& chooser) override;
};
