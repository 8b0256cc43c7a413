/*
 * Builds a file dialog for saving registers and, when asked, sets the storage choices below its
 * controls; the caller reads the result through chosenPath().
 */
#include "savedialog.h"

#include "saveoptionsview.h"

#include <QGridLayout>

namespace registers {

SaveDialog::SaveDialog(const QString &title, const QString &suggestedPath, bool offerOptions, QWidget *parent)
    : QFileDialog(parent, title)
{
    setObjectName(QStringLiteral("saveDialog"));
    // Qt's own dialog has a layout that addAccessory() can extend, which a native one lacks, so
    // this must come before that call.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowModality(Qt::WindowModal);
    setNameFilters({tr("Registers (*.register)"), tr("All files (*)")});
    setDefaultSuffix(QStringLiteral("register"));
    if (!suggestedPath.isEmpty())
        selectFile(suggestedPath);
    if (offerOptions) {
        m_options = new SaveOptionsView(this);
        addAccessory(this, m_options);
    }
}

QString SaveDialog::chosenPath() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void SaveDialog::addAccessory(QFileDialog *dialog, QWidget *accessory)
{
    // With 4 rows in use, numbered 0 to 3, the widget takes row 4 across the full width.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    if (QLayout *layout = dialog->layout())
        layout->addWidget(accessory);
}

} // namespace registers
