#pragma once

#include <QString>
#include <optional>

class QWidget;

// Every message box and file or folder chooser of the program goes through this interface, so
// that the tabs can be driven by tests with scripted answers.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;

    // `filters` uses Qt's notation, e.g. "CSV files (*.csv);;All files (*)".
    // Each returns the chosen path, or nothing when the analyst cancels.
    virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                             const QString& filters) = 0;
    virtual std::optional<QString> save_file(QWidget* parent, const QString& title,
                                             const QString& suggested_name,
                                             const QString& filters) = 0;
    virtual std::optional<QString> choose_directory(QWidget* parent, const QString& title) = 0;
};

// The real dialogs: modal, centred over the given parent.
class QtDialogs final : public Dialogs {
  public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> open_file(QWidget* parent, const QString& title,
                                     const QString& filters) override;
    std::optional<QString> save_file(QWidget* parent, const QString& title,
                                     const QString& suggested_name,
                                     const QString& filters) override;
    std::optional<QString> choose_directory(QWidget* parent, const QString& title) override;
};
