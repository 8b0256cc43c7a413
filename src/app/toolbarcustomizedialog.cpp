/*
 * Builds a two-list editor for a toolbar's items: the palette offers the allowed ones, the other
 * list holds the arrangement being edited. That second list widget is itself the working state,
 * and items() reads the identifiers back from its rows in order. Buttons and double clicks lead to
 * the public editing methods, which check their own arguments and end by refreshing which buttons
 * are enabled. Nothing is written to the settings here, so the arrangement matters only once a
 * caller reads items().
 */
#include "toolbarcustomizedialog.h"

#include "namedimages.h"
#include "toolbararrangement.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace registers {

namespace {
// Each row carries its identifier under this role, since the visible text is only a label and
// cannot be turned back into an identifier.
constexpr int identifierRole = Qt::UserRole;

// Makes a fresh item that belongs to no list yet; the list it is added to takes ownership.
QListWidgetItem *makeItem(const QString &identifier)
{
    auto *item = new QListWidgetItem(ToolbarArrangement::paletteLabel(identifier));
    item->setData(identifierRole, identifier);
    const QIcon icon = NamedImages::icon(ToolbarArrangement::imageName(identifier));
    if (!icon.isNull())
        item->setIcon(icon);
    return item;
}
} // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(const QStringList &current, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Customize Toolbar"));
    m_palette = new QListWidget(this);
    m_toolbar = new QListWidget(this);
    m_palette->setObjectName(QStringLiteral("palette"));
    m_toolbar->setObjectName(QStringLiteral("toolbarItems"));
    for (const QString &id : ToolbarArrangement::allowedItems())
        m_palette->addItem(makeItem(id));

    m_add = new QPushButton(tr("Add"), this);
    m_remove = new QPushButton(tr("Remove"), this);
    m_up = new QPushButton(tr("Move Up"), this);
    m_down = new QPushButton(tr("Move Down"), this);
    auto *defaults = new QPushButton(tr("Use Default Set"), this);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addSpacing(12);
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    buttons->addStretch();
    buttons->addWidget(defaults);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Available items:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Toolbar items:"), this), 0, 2);
    grid->addWidget(m_palette, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_toolbar, 1, 2);
    grid->addWidget(box, 2, 0, 1, 3);

    connect(m_add, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *item = m_palette->currentItem())
            addAllowedItem(item->data(identifierRole).toString());
    });
    // A double click bypasses the Add button and its disabled state, so addAllowedItem has to
    // refuse duplicates itself.
    connect(m_palette, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { addAllowedItem(item->data(identifierRole).toString()); });
    // With no current row, currentRow() is -1, which removeItemAt and moveItem ignore.
    connect(m_remove, &QPushButton::clicked, this, [this] { removeItemAt(m_toolbar->currentRow()); });
    connect(m_up, &QPushButton::clicked, this, [this] { moveItem(m_toolbar->currentRow(), -1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveItem(m_toolbar->currentRow(), 1); });
    connect(defaults, &QPushButton::clicked, this, &ToolbarCustomizeDialog::useDefaultSet);
    connect(m_palette, &QListWidget::currentRowChanged, this, &ToolbarCustomizeDialog::updateButtons);
    connect(m_toolbar, &QListWidget::currentRowChanged, this, &ToolbarCustomizeDialog::updateButtons);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Has to come after the lists and buttons exist, because setItems ends in updateButtons, which
    // uses them all.
    setItems(current);
}

QStringList ToolbarCustomizeDialog::items() const
{
    QStringList result;
    for (int i = 0; i < m_toolbar->count(); ++i)
        result.append(m_toolbar->item(i)->data(identifierRole).toString());
    return result;
}

void ToolbarCustomizeDialog::addAllowedItem(const QString &identifier)
{
    if (!ToolbarArrangement::allowedItems().contains(identifier))
        return;
    if (!ToolbarArrangement::isRepeatable(identifier) && items().contains(identifier))
        return;
    // New items go after the selected one, as a user expects from an insertion.
    const int at = m_toolbar->currentRow() >= 0 ? m_toolbar->currentRow() + 1 : m_toolbar->count();
    m_toolbar->insertItem(at, makeItem(identifier));
    // Selecting the new row makes the next addition land after it, so successive additions keep
    // their order.
    m_toolbar->setCurrentRow(at);
    updateButtons();
}

void ToolbarCustomizeDialog::removeItemAt(int row)
{
    if (row < 0 || row >= m_toolbar->count())
        return;
    // takeItem only detaches the item and hands over its ownership, so it must be deleted here.
    delete m_toolbar->takeItem(row);
    updateButtons();
}

void ToolbarCustomizeDialog::moveItem(int row, int delta)
{
    const int to = row + delta;
    if (row < 0 || row >= m_toolbar->count() || to < 0 || to >= m_toolbar->count())
        return;
    QListWidgetItem *item = m_toolbar->takeItem(row);
    // The target row needs no correction after the removal: moving A in A, B, C by 1 leaves B, C,
    // and inserting at 1 gives B, A, C.
    m_toolbar->insertItem(to, item);
    // Keeps the moved item current, so that repeated clicks carry the same item further.
    m_toolbar->setCurrentRow(to);
    updateButtons();
}

void ToolbarCustomizeDialog::useDefaultSet()
{
    setItems(ToolbarArrangement::defaultItems());
}

void ToolbarCustomizeDialog::setItems(const QStringList &items)
{
    m_toolbar->clear();
    for (const QString &id : ToolbarArrangement::sanitized(items))
        m_toolbar->addItem(makeItem(id));
    // Called directly because Move Down depends on the row count, which can change while the
    // current row does not.
    updateButtons();
}

void ToolbarCustomizeDialog::updateButtons()
{
    const int row = m_toolbar->currentRow();
    const QStringList current = items();
    QListWidgetItem *candidate = m_palette->currentItem();
    const QString id = candidate ? candidate->data(identifierRole).toString() : QString();
    // The same rule as in addAllowedItem; the two must change together, or the button would offer
    // an addition that is then ignored.
    m_add->setEnabled(candidate && (ToolbarArrangement::isRepeatable(id) || !current.contains(id)));
    m_remove->setEnabled(row >= 0);
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row + 1 < m_toolbar->count());
}

} // namespace registers
