/*
 * Implements the test double's boxes and choosers. Every box goes through record, which stores it
 * and then runs the on_box hook; confirm also takes its yes or no from the queued questions. Every
 * chooser goes through next, which logs the chooser's settings and then pops the oldest queued
 * answer. An empty queue fails the test and reads as Cancel. ask_save and ask_directory reduce the
 * answer to its first path.
 */
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

QStringList ScriptedDialogs::box_lines() const {
    QStringList lines;
    for (const auto& box : boxes_) {
        // For example, a warning titled "Save" with text "Done" gives "warning: Save: Done".
        lines << box.kind + ": " + box.title + ": " + box.text;
    }
    return lines;
}

void ScriptedDialogs::record(const QString& kind, const QString& title, const QString& text) {
    boxes_.push_back({kind, title, text});
    // The hook runs after the push, so boxes() already holds this box when the hook inspects
    // state.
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

bool ScriptedDialogs::confirm(QWidget*, const QString& title, const QString& text) {
    record("question", title, text);
    // A question with nothing queued fails the test but still returns false, as No, so the code
    // under test keeps running.
    if (questions_.empty()) {
        ADD_FAILURE() << "unexpected question: \"" << title.toStdString() << "\"";
        return false;
    }
    const bool yes = questions_.front();
    questions_.pop_front();
    return yes;
}

std::optional<QStringList> ScriptedDialogs::next(const QString& kind,
                                                 const Dialogs::Chooser& chooser) {
    // The chooser is logged before the queue is checked, so an unexpected chooser still shows up
    // in choosers().
    choosers_.push_back({kind, chooser.title, chooser.filters, chooser.suggested_name,
                         chooser.folder, chooser.default_suffix});
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << kind.toStdString() << " \""
                      << chooser.title.toStdString() << "\"";
        return std::nullopt;
    }
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (answer.cancelled) {
        return std::nullopt;
    }
    // Only open_files may answer several paths. For the other kinds, a count other than one fails
    // the test, but the list is still returned.
    if (kind != "open_files" && answer.paths.size() != 1) {
        ADD_FAILURE() << kind.toStdString() << " \"" << chooser.title.toStdString()
                      << "\" answers one path, not " << answer.paths.size();
    }
    return answer.paths;
}

std::optional<QStringList> ScriptedDialogs::ask_open(QWidget*, const Dialogs::Chooser& chooser,
                                                     bool several) {
    return next(several ? "open_files" : "open_file", chooser);
}

std::optional<QString> ScriptedDialogs::ask_save(QWidget*, const Dialogs::Chooser& chooser) {
    const auto paths = next("save_file", chooser);
    // value(0) gives an empty string for an empty list, for example answer_files({}) sent to a
    // save chooser.
    return paths ? std::optional<QString>(paths->value(0)) : std::nullopt;
}

std::optional<QString> ScriptedDialogs::ask_directory(QWidget*, const Dialogs::Chooser& chooser) {
    const auto paths = next("choose_directory", chooser);
    return paths ? std::optional<QString>(paths->value(0)) : std::nullopt;
}
