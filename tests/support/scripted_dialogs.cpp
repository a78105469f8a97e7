#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

QStringList ScriptedDialogs::box_lines() const {
    QStringList lines;
    for (const auto& box : boxes_) {
        lines << box.kind + ": " + box.title + ": " + box.text;
    }
    return lines;
}

void ScriptedDialogs::record(const QString& kind, const QString& title, const QString& text) {
    boxes_.push_back({kind, title, text});
    if (on_box) {
        on_box(boxes_.back());
    }
}

void ScriptedDialogs::information(QWidget*, const QString& title, const QString& text) {
    record("information", title, text);
}

void ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text) {
    record("warning", title, text);
}

void ScriptedDialogs::error(QWidget*, const QString& title, const QString& text) {
    record("error", title, text);
}

std::optional<QString> ScriptedDialogs::next(const Chooser& chooser) {
    choosers_.push_back(chooser);
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << chooser.kind.toStdString() << " \""
                      << chooser.title.toStdString() << "\"";
        return std::nullopt;
    }
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (answer.cancelled) {
        return std::nullopt;
    }
    return answer.path;
}

std::optional<QString> ScriptedDialogs::open_file(QWidget*, const QString& title,
                                                  const QString& filters) {
    return next({"open_file", title, filters, {}});
}

std::optional<QString> ScriptedDialogs::save_file(QWidget*, const QString& title,
                                                  const QString& suggested_name,
                                                  const QString& filters) {
    return next({"save_file", title, filters, suggested_name});
}

std::optional<QString> ScriptedDialogs::choose_directory(QWidget*, const QString& title) {
    return next({"choose_directory", title, {}, {}});
}
