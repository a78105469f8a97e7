#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "shell/dialogs.h"

// A Dialogs double: choosers answer from a queue (a path, or Cancel as nullopt); every box is
// recorded. A chooser with nothing queued fails the test.
class ScriptedDialogs final : public Dialogs {
  public:
    struct Box {
        QString kind;  // "information", "warning" or "error"
        QString title;
        QString text;
    };
    struct Chooser {
        QString kind;  // "open_file", "save_file" or "choose_directory"
        QString title;
        QString filters;
        QString suggested_name;
    };

    void answer(const QString& path) { answers_.push_back({false, path}); }
    void cancel() { answers_.push_back({true, {}}); }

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
    std::optional<QString> open_file(QWidget* parent, const QString& title,
                                     const QString& filters) override;
    std::optional<QString> save_file(QWidget* parent, const QString& title,
                                     const QString& suggested_name,
                                     const QString& filters) override;
    std::optional<QString> choose_directory(QWidget* parent, const QString& title) override;

  private:
    void record(const QString& kind, const QString& title, const QString& text);
    std::optional<QString> next(const Chooser& chooser);

    struct Answer {
        bool cancelled = false;
        QString path;
    };
    std::deque<Answer> answers_;
    std::vector<Box> boxes_;
    std::vector<Chooser> choosers_;
};
