#pragma once

#include <QStringList>

class QWidget;

namespace testing_support {

// Sends a drag of `files` to `target` and, when the target takes it, the drop; true when the drop
// was taken.
bool drop_files(QWidget* target, const QStringList& files);

}  // namespace testing_support
