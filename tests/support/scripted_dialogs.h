#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "shell/dialogs.h"
#include "support/qt_printers.h"

// A Dialogs double: choosers answer from a queue (one or more paths, or Cancel as nullopt);
// every box and every chooser is recorded. A chooser with nothing queued fails the test.
class ScriptedDialogs final : public Dialogs {
  public:
    struct Box {
        QString kind;  // "information", "warning", "error" or "question"
        QString title;
        QString text;
    };
    struct Chooser {
        QString kind;  // "open_file", "open_files", "save_file" or "choose_directory"
        QString title;
        QString filters;
        QString suggested_name;
        QString folder;          // the folder the chooser opened in
        QString default_suffix;  // save choosers only
    };

    void answer(const QString& path) { answers_.push_back({false, {path}}); }
    // Several files at once, in the order given (open_files choosers).
    void answer_files(const QStringList& paths) { answers_.push_back({false, paths}); }
    void cancel() { answers_.push_back({true, {}}); }
    // The answer to the next question box (kind "question").
    void answer_question(bool yes) { questions_.push_back(yes); }

    const std::vector<Box>& boxes() const { return boxes_; }
    const std::vector<Chooser>& choosers() const { return choosers_; }
    void clear() {
        boxes_.clear();
        choosers_.clear();
    }
    // "kind: title: text" per box, for compact assertions.
    QStringList box_lines() const;
    // A hook run after each box is recorded (e.g. to check state at that moment).
    std::function<void(const Box&)> on_box;

    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;

  protected:
    std::optional<QStringList> ask_open(QWidget* parent, const Dialogs::Chooser& chooser,
                                        bool several) override;
    std::optional<QString> ask_save(QWidget* parent, const Dialogs::Chooser& chooser) override;
    std::optional<QString> ask_directory(QWidget* parent, const Dialogs::Chooser& chooser) override;

  private:
    void record(const QString& kind, const QString& title, const QString& text);
    std::optional<QStringList> next(const QString& kind, const Dialogs::Chooser& chooser);

    struct Answer {
        bool cancelled = false;
        QStringList paths;
    };
    std::deque<Answer> answers_;
    std::deque<bool> questions_;
    std::vector<Box> boxes_;
    std::vector<Chooser> choosers_;
};
