/*
 * Lets the user settle how a CSV file is to be read before it is imported. The first bytes of the
 * file are read once and kept; a guess at the separator and encoding sets the controls, and each
 * change of a control parses the same bytes again and refills the table. The preview and the
 * result handed back both come from options(), so the user gets the reading that was shown. While
 * the reader reports a problem, the Import button stays disabled.
 */
#include "csvimportdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace registers {

// The controls get their starting values before their signals are connected, so that setting them
// does not parse the head again each time; the one call at the end fills the table.
CsvImportDialog::CsvImportDialog(const QString &fileName, const QByteArray &head, bool partial,
                                 const QStringList &columnKeys, QWidget *parent)
    : QDialog(parent)
    , m_head(head)
    , m_partial(partial)
    , m_columnKeys(columnKeys)
    , m_separator(new QComboBox(this))
    , m_encoding(new QComboBox(this))
    , m_header(new QCheckBox(tr("First line holds the keys"), this))
    , m_table(new QTableWidget(this))
    , m_problem(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("csvImportDialog"));
    setWindowTitle(tr("Import “%1”").arg(fileName));
    // exec() keeps a modality that is already set, so only the parent's window is blocked while
    // the dialog is open.
    setWindowModality(Qt::WindowModal);

    m_separator->setObjectName(QStringLiteral("csvSeparatorPopup"));
    // The item's data, not its translated text, is what options() reads back and findData()
    // searches for.
    m_separator->addItem(tr("Comma"), QChar(u','));
    m_separator->addItem(tr("Semicolon"), QChar(u';'));
    m_separator->addItem(tr("Tab"), QChar(u'\t'));
    m_encoding->setObjectName(QStringLiteral("csvEncodingPopup"));
    // Stored as int, so that findData() compares plain numbers and options() can cast the value
    // back.
    m_encoding->addItem(tr("UTF-8"), int(CsvReader::Encoding::Utf8));
    m_encoding->addItem(tr("ISO-8859-1"), int(CsvReader::Encoding::Latin1));
    m_encoding->addItem(tr("UTF-16"), int(CsvReader::Encoding::Utf16));
    m_header->setObjectName(QStringLiteral("csvHeaderCheckBox"));
    m_header->setChecked(true);
    m_table->setObjectName(QStringLiteral("csvPreviewTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->setVisible(true);
    m_table->setMinimumSize(560, 300);
    m_problem->setObjectName(QStringLiteral("csvProblemLabel"));
    m_problem->setWordWrap(true);
    m_problem->hide();

    // Only the separator and the encoding are taken from the detection; the header box starts
    // checked. The detected values have to be among the items above, as findData() gives -1 for
    // others and the popup would then show no choice.
    const CsvReader::Options detected = CsvReader::detectOptions(head);
    m_separator->setCurrentIndex(m_separator->findData(detected.separator));
    m_encoding->setCurrentIndex(m_encoding->findData(int(detected.encoding)));

    // The accept role makes the box emit accepted(). updatePreview() finds the button by its
    // object name, so the two names must stay the same.
    QPushButton *import = m_buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    import->setObjectName(QStringLiteral("csvImportButton"));
    import->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Separator:"), m_separator);
    form->addRow(tr("Encoding:"), m_encoding);
    form->addRow(QString(), m_header);
    auto *layout = new QVBoxLayout(this);
    // Shown as a sheet the dialog has no title bar: the file's name stands above the choices.
    auto *name = new QLabel(tr("Import “%1”").arg(fileName), this);
    name->setObjectName(QStringLiteral("csvFileLabel"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name);
    layout->addLayout(form);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_separator, &QComboBox::currentIndexChanged, this, &CsvImportDialog::updatePreview);
    connect(m_encoding, &QComboBox::currentIndexChanged, this, &CsvImportDialog::updatePreview);
    connect(m_header, &QCheckBox::toggled, this, &CsvImportDialog::updatePreview);
    updatePreview();
}

CsvReader::Options CsvImportDialog::options() const
{
    CsvReader::Options options;
    options.separator = m_separator->currentData().toChar();
    options.encoding = CsvReader::Encoding(m_encoding->currentData().toInt());
    options.headerLine = m_header->isChecked();
    // The keys stay unset when the first line supplies them or when the document has no columns.
    if (!options.headerLine && !m_columnKeys.isEmpty())
        options.keys = m_columnKeys;
    return options;
}

void CsvImportDialog::updatePreview()
{
    QStringList keys;
    QString problem;
    const QList<CardPtr> cards = CsvReader::previewCards(m_head, options(), kPreviewRows, m_partial, &keys, &problem);
    // clear() drops the items and header labels but keeps the table's size, so both counts are set
    // anew. The labels come after the column count, since they only reach columns that exist.
    m_table->clear();
    m_table->setColumnCount(int(keys.size()));
    m_table->setRowCount(int(cards.size()));
    m_table->setHorizontalHeaderLabels(keys);
    for (int row = 0; row < cards.size(); ++row) {
        for (int column = 0; column < keys.size(); ++column) {
            // A card without a value for this key leaves the cell without an item, which shows as
            // blank.
            const PlistValue value = cards.at(row)->value(keys.at(column));
            if (value.isNone())
                continue;
            auto *item = new QTableWidgetItem(RegisterCard::stringForValue(value));
            // Numbers stand right, as in the cards table, so that the number rule shows.
            if (value.isNumber())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    // A file the import would refuse cannot be imported from here either.
    if (QPushButton *import = m_buttons->findChild<QPushButton *>(QStringLiteral("csvImportButton")))
        import->setEnabled(problem.isEmpty());
}

// Judges by the end of the name alone: “cards.CSV” passes, “cards.csv.bak” does not.
bool CsvImportDialog::isCsvPath(const QString &path)
{
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

std::optional<CsvReader::Options> CsvImportDialog::ask(const QString &path, const QStringList &columnKeys,
                                                       QWidget *parent)
{
    QFile file(path);
    QByteArray head;
    bool partial = false;
    // Only the start is read here; a file that cannot be read is reported by the import itself.
    if (file.open(QIODevice::ReadOnly)) {
        // kPreviewBytes is 256 << 10, that is 262144 bytes. A file of just that size is read whole
        // and is not partial; with one byte more, atEnd() is false and partial becomes true.
        head = file.read(kPreviewBytes);
        partial = !file.atEnd();
    }
    CsvImportDialog dialog(QFileInfo(path).fileName(), head, partial, columnKeys, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Read while the dialog still exists, because the choices live in its controls.
    return dialog.options();
}

} // namespace registers
