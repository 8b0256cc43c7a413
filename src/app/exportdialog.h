#pragma once

#include "exchange/tableexport.h"

#include <QFileDialog>

#include <optional>

class QComboBox;

namespace registers {

// The export dialog: a save dialog with the choice of form below it, "HTML table" (selected
// when it opens), "Text" or "CSV". The file is written under the name chosen, without a suffix of
// its own.
class ExportDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit ExportDialog(QWidget *parent);

    QComboBox *exportTypePopup() const { return m_popup; }
    // True for the HTML table, false for text; nothing when neither item is selected.
    std::optional<bool> html() const;
    // The form chosen; nothing when no item is selected.
    std::optional<TableExport::Format> format() const;
    QString chosenPath() const;

private:
    QComboBox *m_popup;
};

} // namespace registers
