#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace registers {

// Lets the user choose the toolbar's items and their order: the allowed items on the left, the
// toolbar's items on the right. It only edits a list; the caller saves and applies it.
class ToolbarCustomizeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ToolbarCustomizeDialog(const QStringList &current, QWidget *parent = nullptr);

    QStringList items() const;

    // For tests and keyboard users: the same steps as the buttons.
    void addAllowedItem(const QString &identifier);
    void removeItemAt(int row);
    void moveItem(int row, int delta);
    void useDefaultSet();

private:
    void setItems(const QStringList &items);
    void updateButtons();

    QListWidget *m_palette = nullptr;
    QListWidget *m_toolbar = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
};

} // namespace registers
