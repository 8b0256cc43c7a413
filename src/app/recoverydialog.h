#pragma once

#include "model/recoverystore.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace registers {

// The offer after a crash: each recovered document with a check box (checked: open it, not
// checked: discard it). "Recover" acts on the boxes; "Discard All" discards every copy; closing
// the dialog keeps them all for the next start.
class RecoveryDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result { Later = QDialog::Rejected, Recover = QDialog::Accepted, DiscardAll = 2 };

    explicit RecoveryDialog(const QList<RecoveryStore::Entry> &entries, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QPushButton *recoverButton() const { return m_recover; }
    QPushButton *discardAllButton() const { return m_discardAll; }
    // Whether the entry at the row is checked for opening.
    bool isChosen(int row) const;

private:
    QListWidget *m_list = nullptr;
    QPushButton *m_recover = nullptr;
    QPushButton *m_discardAll = nullptr;
};

} // namespace registers
