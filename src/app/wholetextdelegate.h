#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>

#include <limits>

namespace registers {

// A line editor cuts what it is given at 32767 characters: a long value committed unchanged
// would lose its end. Editors made by this delegate take a text of any length.
class WholeTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *lineEdit = qobject_cast<QLineEdit *>(editor))
            lineEdit->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }
};

} // namespace registers
