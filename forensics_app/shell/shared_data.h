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
    // The latest hand-off of the audit tab: its identifiers (`compromised_emails`) and access log;
    // empty before the first.
    MessageIdHandoff handoff;
    ObservableText output_directory;
};
