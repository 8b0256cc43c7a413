/*
 * Holds the rules for which toolbar items exist, which of them may repeat and how an arrangement
 * is kept in the settings. The fixed lists are the base: allowedItems() decides what sanitized()
 * lets through, and both load() and save() pass their lists through sanitized(). An item missing
 * from allowedItems() therefore can be neither saved nor loaded, even if it has a label here.
 */
#include "toolbararrangement.h"

#include <QSet>
#include <QSettings>

namespace registers {

namespace {
QString itemsKey()
{
    return ToolbarArrangement::toolbarIdentifier() + QStringLiteral("/items");
}
} // namespace

const QStringList &ToolbarArrangement::documentItems()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList items{toggleCardDrawer(), newCard(),     deleteCard(),  newColumn(),
                                   deleteColumn(),     filterField(), syncKeyField()};
    return items;
}

const QStringList &ToolbarArrangement::defaultItems()
{
    static const QStringList items{toggleCardDrawer(), filterField(),  newCard(),       deleteCard(),
                                   newColumn(),        deleteColumn(), flexibleSpace(), customize()};
    return items;
}

const QStringList &ToolbarArrangement::allowedItems()
{
    static const QStringList items{
        filterField(), toggleCardDrawer(), newCard(), deleteCard(), newColumn(), deleteColumn(), syncKeyField(),
        showColors(),  customize(),        print(),   separator(),  space(),     flexibleSpace()};
    return items;
}

bool ToolbarArrangement::isRepeatable(const QString &identifier)
{
    return identifier == separator() || identifier == space() || identifier == flexibleSpace();
}

bool ToolbarArrangement::isStandardItem(const QString &identifier)
{
    // Standard items are the allowed ones outside documentItems(): the colors, customize and print
    // items, the separator and both spaces. An unknown identifier gives false.
    return allowedItems().contains(identifier) && !documentItems().contains(identifier);
}

QString ToolbarArrangement::imageName(const QString &identifier)
{
    if (identifier == toggleCardDrawer())
        return QStringLiteral("toggleCardDrawer");
    if (identifier == newCard())
        return QStringLiteral("TOOLBARITEM_NEW_CARD");
    if (identifier == deleteCard())
        return QStringLiteral("TOOLBARITEM_DELETE_CARD");
    if (identifier == newColumn())
        return QStringLiteral("TOOLBARITEM_NEW_COLUMN");
    if (identifier == deleteColumn())
        return QStringLiteral("TOOLBARITEM_DELETE_COLUMN");
    // Empty for every other identifier, such as the filter field or the separator, so callers must
    // cope with an item that has no image name.
    return QString();
}

QString ToolbarArrangement::paletteLabel(const QString &identifier)
{
    if (identifier == toggleCardDrawer())
        return tr("Toggle drawer ");
    if (identifier == filterField())
        return tr("Search");
    if (identifier == newCard())
        return tr("New card");
    if (identifier == deleteCard())
        return tr("Delete card");
    if (identifier == newColumn())
        return tr("New column");
    if (identifier == deleteColumn())
        return tr("Delete column");
    if (identifier == syncKeyField())
        return tr("Synchronization key");
    if (identifier == flexibleSpace())
        return tr("Flexible Space");
    if (identifier == space())
        return tr("Space");
    if (identifier == separator())
        return tr("Separator");
    if (identifier == customize())
        return tr("Customize");
    if (identifier == print())
        return tr("Print");
    if (identifier == showColors())
        return tr("Colors");
    return QString();
}

// Keeps the order and the first of each item that may not repeat. For example, new card, space,
// new card, space and an unknown identifier become new card, space, space.
QStringList ToolbarArrangement::sanitized(const QStringList &items)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &id : items) {
        if (!allowedItems().contains(id))
            continue;
        if (!isRepeatable(id)) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
        }
        result.append(id);
    }
    return result;
}

QStringList ToolbarArrangement::load(QSettings &settings)
{
    const QVariant stored = settings.value(itemsKey());
    if (!stored.isValid())
        return defaultItems();
    // A saved empty toolbar is a choice; a value of another shape is not.
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QString)
        return defaultItems();
    // A lone string is accepted above because some settings formats give a list of one entry back
    // as a plain string; here it becomes a list of one again. Filtering on load also drops
    // identifiers that are no longer allowed.
    return sanitized(stored.toStringList());
}

void ToolbarArrangement::save(QSettings &settings, const QStringList &items)
{
    settings.setValue(itemsKey(), sanitized(items));
}

void ToolbarArrangement::reset(QSettings &settings)
{
    // Removes the entry instead of writing the defaults, so the next load() finds no value and
    // returns whatever defaultItems() holds then.
    settings.remove(itemsKey());
}

} // namespace registers
