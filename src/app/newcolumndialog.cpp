/*
 * Builds the sheet that edits a column's title, key and format, and the sample texts its format
 * list shows. The position of a sample is its format kind, and that number is also stored as the
 * item's data, which is what the caller reads back. Finishing or picking a title copies it into an
 * empty key, and accepting runs the same step once more before the dialog closes.
 */
#include "newcolumndialog.h"

#include "views/column.h"
#include "views/internationalsettings.h"
#include "views/valueformats.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace registers {

NewColumnDialog::NewColumnDialog(const QStringList &usedKeys, const InternationalSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_title(new QComboBox(this))
    , m_key(new QComboBox(this))
    , m_format(new QComboBox(this))
{
    setWindowTitle(tr("New column"));
    setObjectName(QStringLiteral("columnTitleFieldSheet"));
    // A sheet of its document window: the other windows stay usable.
    setWindowModality(Qt::WindowModal);
    // Adding items to an empty combo box selects the first one, so the selection and the text are
    // cleared afterwards; otherwise the sheet would open with the first used key already filled
    // in.
    for (QComboBox *box : {m_title, m_key}) {
        box->setEditable(true);
        box->addItems(usedKeys);
        box->setCurrentIndex(-1);
        box->setEditText(QString());
        box->setMinimumWidth(220);
    }
    m_title->setObjectName(QStringLiteral("columnTitleField"));
    m_key->setObjectName(QStringLiteral("columnKeyField"));
    m_format->setObjectName(QStringLiteral("columnFormatPopup"));
    const QStringList samples = formatSamples(settings);
    for (int kind = 0; kind < samples.size(); ++kind)
        m_format->addItem(samples.at(kind), kind);
    m_format->setCurrentIndex(0);

    auto *form = new QFormLayout;
    form->addRow(tr("Title:"), m_title);
    form->addRow(tr("Property:"), m_key);
    form->addRow(tr("Format:"), m_format);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_title->lineEdit(), &QLineEdit::editingFinished, this, &NewColumnDialog::titleChanged);
    // Picking a title from the list need not end editing in the line edit, so it is connected
    // separately.
    connect(m_title, &QComboBox::activated, this, &NewColumnDialog::titleChanged);
}

void NewColumnDialog::showColumn(const Column &column)
{
    setWindowTitle(tr("Column title and format"));
    m_title->setEditText(column.title());
    m_key->setEditText(column.identifier());
    m_key->setEnabled(false);
    // findData() gives -1 for a kind that is not in the list; the popup then falls back to the
    // first entry, text.
    const int kind = m_format->findData(column.formatKind());
    m_format->setCurrentIndex(kind >= 0 ? kind : 0);
    m_title->lineEdit()->selectAll();
}

void NewColumnDialog::accept()
{
    // OK ends editing first, so that a title still being typed gives the key too.
    titleChanged();
    QDialog::accept();
}

// Only an empty key is filled. After the title "Name" has set the key "Name", changing the title
// to "Full name" leaves the key as it is.
void NewColumnDialog::titleChanged()
{
    // A key the user typed is never overwritten.
    if (m_key->currentText().isEmpty())
        m_key->setEditText(m_title->currentText());
}

QString NewColumnDialog::title() const
{
    return m_title->currentText();
}

QString NewColumnDialog::key() const
{
    return m_key->currentText();
}

int NewColumnDialog::formatKind() const
{
    return m_format->currentData().toInt();
}

QStringList NewColumnDialog::formatSamples(const InternationalSettings &settings)
{
    QStringList samples;
    samples.append(tr("Text"));
    samples.append(QString::number(1234));
    // A single-precision 1234.12 with seven significant digits, in the user's decimal separator.
    const float sample = 1234.12f;
    // Seven digits hide the rounding of the float: the double is about 1234.119995 and prints as
    // 1234.12, or 1234,12 with a comma as separator.
    QString decimal = QString::number(double(sample), 'g', 7);
    decimal.replace(QLatin1Char('.'), settings.decimalSeparator());
    samples.append(decimal);
    const auto currency = ValueFormats::formatterForFormat(CurrencyKind, settings);
    samples.append(currency ? currency->stringForObjectValue(PlistValue::real(double(sample))).value_or(decimal)
                            : decimal);
    // One moment serves all the date and time samples, so they agree with each other.
    const PlistValue now = PlistValue::date(QDateTime::currentDateTimeUtc());
    for (int kind = TimeKind; kind <= ShortTimeDateKind; ++kind) {
        const auto formatter = ValueFormats::formatterForFormat(kind, settings);
        // A kind without a formatter or a result still adds an empty string, because skipping it
        // would shift the later samples to wrong kinds.
        samples.append(formatter ? formatter->stringForObjectValue(now).value_or(QString()) : QString());
    }
    return samples;
}

} // namespace registers
