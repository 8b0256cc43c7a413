#pragma once

#include "exchange/csvreader.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTableWidget;

namespace registers {

// Before a CSV file is imported: its first rows as they will become cards, with the separator,
// the encoding and whether the first line holds the keys, each detected and changeable.
class CsvImportDialog : public QDialog
{
    Q_OBJECT

public:
    // The rows shown, and the bytes of the file read for them.
    static constexpr int kPreviewRows = 20;
    static constexpr qsizetype kPreviewBytes = qsizetype(256) << 10;

    // head: the file's first bytes; partial when the file goes on after them. Without the
    // header line the fields go under columnKeys (the document's), or numbered keys when
    // there are none.
    CsvImportDialog(const QString &fileName, const QByteArray &head, bool partial, const QStringList &columnKeys,
                    QWidget *parent = nullptr);

    CsvReader::Options options() const;

    QComboBox *separatorPopup() const { return m_separator; }
    QComboBox *encodingPopup() const { return m_encoding; }
    QCheckBox *headerCheckBox() const { return m_header; }
    QTableWidget *previewTable() const { return m_table; }
    QLabel *problemLabel() const { return m_problem; }

    // Files the import reads as CSV: those named .csv.
    static bool isCsvPath(const QString &path);
    // Shows the dialog for the file and waits for it; nothing when it was cancelled.
    static std::optional<CsvReader::Options> ask(const QString &path, const QStringList &columnKeys, QWidget *parent);

private:
    void updatePreview();

    QByteArray m_head;
    bool m_partial;
    QStringList m_columnKeys;
    QComboBox *m_separator;
    QComboBox *m_encoding;
    QCheckBox *m_header;
    QTableWidget *m_table;
    QLabel *m_problem;
    QDialogButtonBox *m_buttons;
};

} // namespace registers
