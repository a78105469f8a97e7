#pragma once

#include <QDialog>
#include <vector>

#include "audit/entry_text.h"

// The modal list of every field of one audit entry.
class DetailsPopup : public QDialog {
    Q_OBJECT
  public:
    DetailsPopup(QWidget* main_window, const QString& title, const std::vector<EntryField>& fields);
};
