#pragma once

#include <QCoreApplication>
#include <QStringList>

class QSettings;

namespace registers {

// Which items the document toolbar shows and in which order, shared by every document window
// and kept in the user's settings under the toolbar's identifier.
class ToolbarArrangement
{
    Q_DECLARE_TR_FUNCTIONS(ToolbarArrangement)

public:
    static QString toolbarIdentifier() { return QStringLiteral("RegisterDocument"); }

    // The document's own items.
    static QString toggleCardDrawer() { return QStringLiteral("toggleCardDrawer"); }
    static QString filterField() { return QStringLiteral("filterField"); }
    static QString newCard() { return QStringLiteral("newCard"); }
    static QString deleteCard() { return QStringLiteral("deleteCard"); }
    static QString newColumn() { return QStringLiteral("newColumn"); }
    static QString deleteColumn() { return QStringLiteral("deleteColumn"); }
    static QString syncKeyField() { return QStringLiteral("syncKeyField"); }
    // Standard items every toolbar can hold.
    static QString flexibleSpace() { return QStringLiteral("NSToolbarFlexibleSpaceItemIdentifier"); }
    static QString space() { return QStringLiteral("NSToolbarSpaceItemIdentifier"); }
    static QString separator() { return QStringLiteral("NSToolbarSeparatorItemIdentifier"); }
    static QString customize() { return QStringLiteral("NSToolbarCustomizeToolbarItemIdentifier"); }
    static QString print() { return QStringLiteral("NSToolbarPrintItemIdentifier"); }
    static QString showColors() { return QStringLiteral("NSToolbarShowColorsItemIdentifier"); }

    // The seven document items, in the order they are made.
    static const QStringList &documentItems();
    static const QStringList &defaultItems();
    // The order in which the customize dialog offers them.
    static const QStringList &allowedItems();
    // Spaces and separators may appear more than once; every other item at most once.
    static bool isRepeatable(const QString &identifier);
    static bool isStandardItem(const QString &identifier);
    // The image an item shows, by its resource name; empty for items without one.
    static QString imageName(const QString &identifier);
    // The name an item has in the customize dialog; empty for an unknown identifier.
    static QString paletteLabel(const QString &identifier);

    // Drops unknown identifiers and second occurrences of items that may appear only once.
    static QStringList sanitized(const QStringList &items);

    // The saved arrangement, or the default one when none was saved (or it was unreadable).
    static QStringList load(QSettings &settings);
    static void save(QSettings &settings, const QStringList &items);
    static void reset(QSettings &settings);
};

} // namespace registers
