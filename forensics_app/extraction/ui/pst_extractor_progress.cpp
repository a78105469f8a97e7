// The tab's status log, progress row and elapsed-time timer.
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "extraction/progress_format.h"
#include "extraction/ui/pst_extractor_app.h"

// --- status log ---------------------------------------------------------------------------

void PSTExtractorApp::log_message(const QString& message) {
    log_text->setReadOnly(false);
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message + QLatin1Char('\n'));
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
    log_text->setReadOnly(true);
    // Paint now: the GUI thread may be busy for a long while before it returns to the loop.
    log_text->viewport()->repaint();
}

// --- progress row -------------------------------------------------------------------------

void PSTExtractorApp::init_progress_bar(int total) {
    total_files = total;
    current_file_index = 0;
    // A range of 0..0 would mean "busy" to the bar, so an empty run keeps a range of 1.
    progress_bar->setRange(0, std::max(total_files, 1));
    progress_bar->setValue(0);
    progress_frame->show();
    update_progress_display();
}

void PSTExtractorApp::update_progress_bar() {
    ++current_file_index;
    progress_bar->setValue(std::min(current_file_index, progress_bar->maximum()));
    update_progress_display();
    progress_frame->repaint();
}

void PSTExtractorApp::update_progress_display() {
    progress_text->setText(
        QString::fromStdString(format_progress_text(current_file_index, total_files)));
}

void PSTExtractorApp::hide_progress_bar() {
    if (progress_bar->minimum() == 0 && progress_bar->maximum() == 0) {
        progress_bar->setRange(0, 1);  // stops the busy animation
    }
    progress_frame->hide();
    total_files = 0;
    current_file_index = 0;
}

void PSTExtractorApp::show_indeterminate_progress() {
    progress_frame->show();
    progress_bar->setRange(0, 0);
    progress_text->setText("Extracting PST file...");
}

// --- elapsed-time timer -------------------------------------------------------------------

void PSTExtractorApp::start_progress_updates() {
    update_progress();
}

void PSTExtractorApp::update_progress() {
    if (!extraction_start_time) {
        return;
    }
    const double elapsed = static_cast<double>(extraction_start_time->msecsTo(clock_())) / 1000.0;
    if (const auto line = format_elapsed_line(elapsed)) {
        log_message(QString::fromStdString(*line));
    }
    progress_timer->start();
}

void PSTExtractorApp::stop_progress_updates() {
    extraction_start_time.reset();
    progress_timer->stop();
}

bool PSTExtractorApp::progress_timer_pending() const {
    return progress_timer->isActive();
}
