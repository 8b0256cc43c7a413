/*
 * Puts a format popup under a Qt save dialog and reads the choice back as a table format. The
 * choice is matched by translated title, so a title changed in the constructor must change in the
 * lookups too.
 */
#include "exportdialog.h"

#include "savedialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace registers {

ExportDialog::ExportDialog(QWidget *parent)
    : QFileDialog(parent, tr("Export"))
    , m_popup(new QComboBox)
{
    setObjectName(QStringLiteral("exportDialog"));
    // Only Qt's own dialog can hold the accessory widget; a native one has no layout to add it to.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowModality(Qt::WindowModal);

    auto *accessory = new QWidget(this);
    accessory->setObjectName(QStringLiteral("exportAccessoryView"));
    m_popup->setParent(accessory);
    m_popup->setObjectName(QStringLiteral("exportTypePopup"));
    m_popup->addItem(tr("HTML table"));
    m_popup->addItem(tr("Text"));
    m_popup->addItem(tr("CSV"));
    m_popup->setCurrentIndex(0);
    auto *row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 6, 0, 0);
    row->addWidget(new QLabel(tr("Format:"), accessory));
    row->addWidget(m_popup);
    row->addStretch(1);
    SaveDialog::addAccessory(this, accessory);
}

std::optional<bool> ExportDialog::html() const
{
    // The chosen item is told by its title, as the items are made anew for every export.
    const QString title = m_popup->currentText();
    if (title == tr("HTML table"))
        return true;
    if (title == tr("Text"))
        return false;
    return std::nullopt;
}

std::optional<TableExport::Format> ExportDialog::format() const
{
    // Tests whether html() holds a value, not the value itself: for "Text" it holds false, which
    // still enters here and gives Format::Text.
    if (const std::optional<bool> isHtml = html())
        return *isHtml ? TableExport::Format::Html : TableExport::Format::Text;
    if (m_popup->currentText() == tr("CSV"))
        return TableExport::Format::Csv;
    return std::nullopt;
}

QString ExportDialog::chosenPath() const
{
    // The path is empty when nothing is selected.
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace registers
