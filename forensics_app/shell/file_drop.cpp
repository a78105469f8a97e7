/*
 * Lets a page take dropped local files. dropped_local_files reads the file paths from drag data.
 * FileDropTarget filters drag and drop events on the page and its children, asks wanted_ whether
 * to accept them, and hands an accepted drop to dropped_.
 */
#include "shell/file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

QStringList dropped_local_files(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) {
        return files;
    }
    // A single non-local URL rejects the whole drop by returning an empty list.
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        files << url.toLocalFile();
    }
    return files;
}

FileDropTarget::FileDropTarget(QWidget* page, Wanted wanted, Dropped dropped)
    : QObject(page), wanted_(std::move(wanted)), dropped_(std::move(dropped)) {
    page->setAcceptDrops(true);
    page->installEventFilter(this);
    // Only children present at construction get the filter; widgets added later are not watched.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QStringList files = dropped_local_files(drag->mimeData());
            // A refused drag falls through to the base filter, so the widget handles the event as
            // usual.
            if (files.isEmpty() || !wanted_(files)) {
                break;
            }
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = dropped_local_files(drop->mimeData());
            if (files.isEmpty() || !wanted_(files)) {
                break;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            dropped_(files);
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
