#include "headermenu.h"

#include "cardstablemodel.h"
#include "documentwindow.h"
#include "menumnemonics.h"

#include "document/registerdocument.h"

#include <QMenu>

namespace registers {

QMenu *HeaderMenu::make(DocumentWindow &window, int column)
{
    const ColumnPtr shown = window.cardsModel() ? window.cardsModel()->columnAt(column) : ColumnPtr();
    if (!shown)
        return nullptr;
    auto *menu = new QMenu(&window);
    menu->setObjectName(QStringLiteral("headerMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    RegisterDocument *document = &window.document();
    const QString key = shown->identifier();
    const std::optional<SortingRule> rule = document->sortingRuleForKey(key);
    const std::optional<SortingRule> main = document->mainSortingRule();

    // The document may be swapped for another while the menu is open (a save in a worker):
    // each entry asks the window for the one it has when it is chosen.
    DocumentWindow *w = &window;
    QAction *ascending = menu->addAction(DocumentWindow::tr("Sort ascending"), menu,
                                         [w, key] { w->document().addSortingRule(key, true); });
    ascending->setObjectName(QStringLiteral("sortAscending"));
    QAction *descending = menu->addAction(DocumentWindow::tr("Sort descending"), menu,
                                          [w, key] { w->document().addSortingRule(key, false); });
    descending->setObjectName(QStringLiteral("sortDescending"));
    // When the column is the main rule, its direction's entry is checked.
    if (main && main->key == key) {
        QAction *current = main->ascending ? ascending : descending;
        current->setCheckable(true);
        current->setChecked(true);
    }
    QAction *remove = menu->addAction(DocumentWindow::tr("Remove from sort"), menu,
                                      [w, key] { w->document().removeSortingRule(key); });
    remove->setObjectName(QStringLiteral("removeFromSort"));
    remove->setEnabled(rule.has_value());
    menu->addSeparator();
    // The column is found again when chosen: its index may have changed meanwhile.
    const auto indexOf = [w, shown] { return w->cardsModel() ? int(w->cardsModel()->columns().indexOf(shown)) : -1; };
    menu->addAction(DocumentWindow::tr("Hide column"), menu, [w, indexOf] { w->hideColumn(indexOf()); })
        ->setObjectName(QStringLiteral("hideColumn"));
    menu->addAction(DocumentWindow::tr("Column title and format…"), menu, [w, indexOf] { w->editColumn(indexOf()); })
        ->setObjectName(QStringLiteral("editColumn"));
    menu->addAction(DocumentWindow::tr("Column Font…"), menu, [w, indexOf] { w->chooseColumnFont(indexOf()); })
        ->setObjectName(QStringLiteral("columnFont"));
    // Reachable from the keyboard as every menu is.
    MenuMnemonics::assign(menu);
    return menu;
}

void HeaderMenu::popup(DocumentWindow &window, int column, const QPoint &globalPos)
{
    if (QMenu *menu = make(window, column))
        menu->popup(globalPos);
}

} // namespace registers
