#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

// Lets a whole page take local files dropped anywhere on it, its text fields included: a drag
// whose files `wanted` accepts is taken by the page, and `dropped` receives the files in the
// order of the drag. Other drags (plain text, say) go on to the widgets as before.
class FileDropTarget : public QObject {
  public:
    using Wanted = std::function<bool(const QStringList& files)>;
    using Dropped = std::function<void(const QStringList& files)>;

    // Watches `page` and every widget inside it at the time of the call.
    FileDropTarget(QWidget* page, Wanted wanted, Dropped dropped);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Wanted wanted_;
    Dropped dropped_;
};

// The local files of a drag, in its order; empty when it carries anything else (a web address,
// say) or nothing.
QStringList dropped_local_files(const QMimeData* mime);
