/*
 * Lists the recovered documents with a check box each and reports the decision as the dialog's
 * result code. After Recover the caller asks isChosen() for each row; rows follow the order of the
 * entries passed in, so a row number is also an index into that list.
 */
#include "recoverydialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace registers {

RecoveryDialog::RecoveryDialog(const QList<RecoveryStore::Entry> &entries, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("recoveryDialog"));
    setWindowTitle(tr("Recover Documents"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("Registers ended before these documents were saved. Their last changes were "
                                "kept. Checked documents open with those changes; the others are discarded."),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("recoveryList"));
    for (const RecoveryStore::Entry &entry : entries) {
        const QString name = entry.originalPath.isEmpty() ? tr("Untitled") : QFileInfo(entry.originalPath).fileName();
        const QString where = entry.originalPath.isEmpty() ? tr("never saved") : entry.originalPath;
        // Passing the list as parent appends the item. The three texts go in with a single arg()
        // call, so a file name containing "%2" is not taken for a placeholder.
        auto *item = new QListWidgetItem(
            tr("%1 (%2), changes of %3")
                .arg(name, where, QLocale().toString(entry.saved.toLocalTime(), QLocale::ShortFormat)),
            m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // The check state has to be set for a box to appear at all; the flag alone shows none.
        item->setCheckState(Qt::Checked);
    }
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(this);
    m_discardAll = buttons->addButton(tr("Discard All"), QDialogButtonBox::DestructiveRole);
    m_discardAll->setObjectName(QStringLiteral("discardAllButton"));
    m_recover = buttons->addButton(tr("Recover"), QDialogButtonBox::AcceptRole);
    m_recover->setObjectName(QStringLiteral("recoverButton"));
    m_recover->setDefault(true);
    // Both buttons end the dialog with their own code, as DiscardAll is neither accept nor reject.
    connect(m_recover, &QPushButton::clicked, this, [this] { done(Recover); });
    connect(m_discardAll, &QPushButton::clicked, this, [this] { done(DiscardAll); });
    layout->addWidget(buttons);
    resize(560, 320);
}

bool RecoveryDialog::isChosen(int row) const
{
    // item() gives null for a row outside the list, which counts as not chosen.
    const QListWidgetItem *item = m_list->item(row);
    return item && item->checkState() == Qt::Checked;
}

} // namespace registers
