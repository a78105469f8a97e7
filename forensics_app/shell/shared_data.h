#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "common/access_log.h"

class QLineEdit;

// A text value that every bound entry field shows; typing in any of them changes it.
class ObservableText : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    const QString& value() const { return value_; }
    void set_value(const QString& value);

    // Shows the value in `field` and keeps both in step from now on.
    void bind(QLineEdit* field);

  Q_SIGNALS:
    void changed(const QString& value);

  private:
    QString value_;
};

// The investigation state that both tabs share.
struct SharedData {
    QStringList compromised_emails;
    // What the audit log says of the handed-off identifiers: replaced with them by every
    // hand-off; null before the first.
    std::shared_ptr<const AccessLog> access_log;
    ObservableText output_directory;
};
