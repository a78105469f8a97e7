#include "shell/shared_data.h"

#include <QLineEdit>

// Holds one text value and mirrors it into line edits: typing in a bound field sets it, and each
// change is pushed to every bound field.
void ObservableText::set_value(const QString& value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    Q_EMIT changed(value_);
}

void ObservableText::bind(QLineEdit* field) {
    field->setText(value_);
    connect(field, &QLineEdit::textEdited, this, &ObservableText::set_value);
    connect(this, &ObservableText::changed, field, [field](const QString& value) {
        // Skips the field whose text already matches, usually the one being typed in, so its text
        // is not reset under the cursor.
        if (field->text() != value) {
            field->setText(value);
        }
    });
}
