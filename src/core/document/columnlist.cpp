/*
 * Keeps the shown columns in order and turns user changes into undo steps with notices to the
 * observers. Attribute changes travel as a full Attributes value: change() compares it with the
 * present one, registers the old value as the inverse and lets apply() write the new one. Showing,
 * hiding and moving frame the list change with a notice before and one after, both carrying the
 * same indexes. Steps hold the column pointer, so a hidden column keeps its settings until it is
 * shown again. Reading a file's columns through replace() records no step and sends no notice.
 */
#include "columnlist.h"

#include "model/plistxml.h"
#include "views/valueformats.h"

#include <algorithm>
#include <cmath>

namespace registers {

namespace {

// Room the header cell needs around its title when a column is fitted to it.
constexpr double headerTitlePadding = 10;

} // namespace

// The values are matched to the members of Attributes by position, so their order must stay that
// of the declaration.
ColumnList::Attributes ColumnList::attributesOf(const Column &column)
{
    return Attributes{column.title(),      column.width(),     column.fontName(),  column.fontSize(),
                      column.formatKind(), column.entryType(), column.alignment(), column.headerAlignment()};
}

ColumnList::Attributes ColumnList::withWidth(const Column &column, double width)
{
    Attributes attributes = attributesOf(column);
    attributes.width = std::clamp(width, Column::kMinWidth, Column::kMaxWidth);
    return attributes;
}

ColumnList::Attributes ColumnList::withFont(const Column &column, const QString &fontName, double fontSize)
{
    Attributes attributes = attributesOf(column);
    attributes.fontName = PlistXml::sanitizedText(fontName);
    // A size that is negative, zero, infinite or not a number becomes 0, so the stored size is
    // finite and never negative.
    attributes.fontSize = std::isfinite(fontSize) && fontSize > 0 ? fontSize : 0;
    return attributes;
}

ColumnList::Attributes ColumnList::withTitle(const Column &column, const QString &title)
{
    Attributes attributes = attributesOf(column);
    attributes.title = PlistXml::sanitizedText(title);
    return attributes;
}

ColumnList::Attributes ColumnList::withFormat(const Column &column, int formatKind,
                                              const InternationalSettings &settings)
{
    // The kind is tried on a scratch column, so the real one stays untouched until change() has
    // recorded its step. The scratch starts with the present entry type and alignments; whatever
    // the kind does not set comes back as it was.
    Column formatted;
    const Attributes current = attributesOf(column);
    formatted.setEntryType(current.entryType);
    formatted.setAlignment(current.alignment);
    formatted.setHeaderAlignment(current.headerAlignment);
    ValueFormats::setFormatForColumn(formatKind, formatted, settings);
    Attributes attributes = current;
    attributes.formatKind = formatted.formatKind();
    attributes.entryType = formatted.entryType();
    attributes.alignment = formatted.alignment();
    attributes.headerAlignment = formatted.headerAlignment();
    return attributes;
}

double ColumnList::headerFitWidth(const QString &title, const TextMeasurer &measurer)
{
    // A title 80 wide asks for 90, and then the column limits apply; an infinite or undefined
    // measure gives the maximum width.
    const double width = measurer.textWidth(title, QString(), 0) + headerTitlePadding;
    return std::clamp(std::isfinite(width) ? width : Column::kMaxWidth, Column::kMinWidth, Column::kMaxWidth);
}

ColumnPtr ColumnList::make(const QString &identifier, const QString &title, int formatKind,
                           const TextMeasurer &measurer, const InternationalSettings &settings)
{
    ColumnPtr column = Column::create(identifier);
    column->setTitle(title);
    column->setEditable(true);
    column->setWidth(headerFitWidth(title, measurer));
    ValueFormats::setFormatForColumn(formatKind, *column, settings);
    return column;
}

void ColumnList::copyFont(const Column &from, Column &to)
{
    to.setFontName(from.fontName());
    to.setFontSize(from.fontSize());
}

ColumnList::ColumnList(UndoManager &undo, DocumentNotices &notices, const DocumentEnvironment &environment,
                       std::function<void()> shownChanged)
    : m_undo(undo)
    , m_notices(notices)
    , m_environment(environment)
    , m_shownChanged(std::move(shownChanged))
{
}

void ColumnList::replace(const QList<DocumentFileForm::ColumnRecord> &records)
{
    const TextMeasurer &measurer = m_environment.measurer();
    const InternationalSettings settings = m_environment.settings();
    m_columns.clear();
    for (const DocumentFileForm::ColumnRecord &record : records) {
        ColumnPtr column = Column::create(record.identifier);
        column->setTitle(record.title);
        // A stored size counts only together with a font name; without one the new column's own
        // font settings remain.
        if (!record.fontName.isEmpty()) {
            column->setFontName(record.fontName);
            column->setFontSize(record.fontSize);
        }
        column->setEditable(true);
        column->setWidth(record.width.value_or(headerFitWidth(column->title(), measurer)));
        ValueFormats::setFormatForColumn(record.formatKind, *column, settings);
        m_columns.append(column);
    }
}

int ColumnList::insertionIndex(int index) const
{
    const int count = int(m_columns.size());
    // With 3 columns, 0 to 3 are kept, 3 meaning after the last; -1 and 4 both become 3.
    return (index >= 0 && index <= count) ? index : count;
}

void ColumnList::show(const ColumnPtr &column, int index)
{
    if (!column)
        return;
    m_undo.registerUndo([this, column] { hide(column); });
    m_undo.setActionName(localized(QStringLiteral("Show column")));
    const int at = insertionIndex(index);
    m_notices.forEach([at](DocumentObserver *o) { o->columnAboutToBeInserted(at); });
    ValueFormats::renewFormatter(*column, m_environment.settings());
    m_columns.insert(at, column);
    m_shownChanged();
    m_notices.forEach([at](DocumentObserver *o) { o->columnInserted(at); });
}

void ColumnList::hide(const ColumnPtr &column)
{
    const int at = indexOf(column);
    if (at < 0)
        return;
    // The inverse remembers the index so the column returns to its place; should the list have
    // become too short for it, show() puts the column at the end.
    m_undo.registerUndo([this, column, at] { show(column, at); });
    m_undo.setActionName(localized(QStringLiteral("Hide column")));
    m_notices.forEach([at](DocumentObserver *o) { o->columnAboutToBeRemoved(at); });
    m_columns.removeAt(at);
    m_shownChanged();
    m_notices.forEach([at](DocumentObserver *o) { o->columnRemoved(at); });
}

void ColumnList::hideAt(const QList<int> &indexes)
{
    // The columns are collected before any is hidden, because each removal shifts the later
    // indexes: in A B C D, hiding index 1 puts D at index 2. Walking the list also ignores
    // repeated and out-of-range indexes.
    QList<ColumnPtr> selected;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (indexes.contains(i))
            selected.append(m_columns.at(i));
    }
    for (const ColumnPtr &column : selected)
        hide(column);
}

void ColumnList::moveColumn(int from, int to)
{
    if (from < 0 || from >= m_columns.size())
        return;
    moveTo(m_columns.at(from), to);
}

void ColumnList::moveTo(const ColumnPtr &column, int to)
{
    // The step finds its column by identity when it runs: columns shown or hidden in between
    // do not make it move another one.
    const int from = indexOf(column);
    if (from < 0 || to < 0 || to >= m_columns.size() || from == to)
        return;
    m_undo.registerUndo([this, column, from] { moveTo(column, from); });
    m_undo.setActionName(localized(QStringLiteral("Move column")));
    m_notices.forEach([from, to](DocumentObserver *o) { o->columnAboutToBeMoved(from, to); });
    // The target is the index after the move: in A B C, moving 0 to 2 gives B C A, and the inverse
    // moves 2 to 0.
    m_columns.move(from, to);
    m_notices.forEach([from, to](DocumentObserver *o) { o->columnMoved(from, to); });
}

void ColumnList::change(const ColumnPtr &column, const Attributes &attributes, const QString &actionName,
                        bool mergeable)
{
    // Copied before apply() overwrites the column. The inverse is change() itself with these
    // values, so undoing registers the way forward again.
    const Attributes old = attributesOf(*column);
    if (old == attributes)
        return;
    // The step holds the document's column, never a view of it; it applies to the column
    // whether it is shown now or hidden (a hidden column lives on in the history).
    UndoManager::Action inverse = [this, column, old, actionName] { change(column, old, actionName); };
    if (mergeable)
        m_undo.registerMergeableUndo(std::move(inverse), column.get());
    else
        m_undo.registerUndo(std::move(inverse));
    m_undo.setActionName(localized(actionName));
    // A hidden column answers -1: its attributes change, but there is no index to tell the
    // observers.
    const int index = apply(column, attributes);
    if (index >= 0)
        m_notices.forEach([index](DocumentObserver *o) { o->columnChanged(index); });
}

int ColumnList::apply(const ColumnPtr &column, const Attributes &attributes)
{
    Column &c = *column;
    // Compared before the setters run, since setFormatKind() below makes both kinds equal.
    const bool kindChanged = c.formatKind() != attributes.formatKind;
    c.setTitle(attributes.title);
    c.setWidth(attributes.width);
    c.setFontName(attributes.fontName);
    c.setFontSize(attributes.fontSize);
    c.setFormatKind(attributes.formatKind);
    c.setEntryType(attributes.entryType);
    c.setAlignment(attributes.alignment);
    c.setHeaderAlignment(attributes.headerAlignment);
    if (kindChanged)
        ValueFormats::renewFormatter(c, m_environment.settings());
    return indexOf(column);
}

void ColumnList::renewFormatters()
{
    const InternationalSettings settings = m_environment.settings();
    // All formatters are renewed before the first notice, so an observer that looks at other
    // columns on hearing of one does not meet an old formatter.
    for (const ColumnPtr &column : std::as_const(m_columns))
        ValueFormats::renewFormatter(*column, settings);
    for (int i = 0; i < m_columns.size(); ++i)
        m_notices.forEach([i](DocumentObserver *o) { o->columnChanged(i); });
}

void ColumnList::changeTitleAndFormat(const ColumnPtr &column, const QString &title, int formatKind)
{
    if (!column)
        return;
    const Attributes old = attributesOf(*column);
    Attributes attributes = withFormat(*column, formatKind, m_environment.settings());
    attributes.title = withTitle(*column, title).title;
    const bool titleChanged = attributes.title != old.title;
    // The old attributes with the new title alone: what still differs is the format's doing. That
    // includes entry type and alignments, so choosing the same kind again can count as a format
    // change if it resets an alignment.
    Attributes titleOnly = old;
    titleOnly.title = attributes.title;
    const bool formatChanged = attributes != titleOnly;
    change(column, attributes,
           titleChanged && formatChanged ? QStringLiteral("Change column")
               : titleChanged            ? QStringLiteral("Change title")
                                         : QStringLiteral("Change format"));
}

void ColumnList::showForKeys(const QStringList &keys, const QList<CardPtr> &cards)
{
    if (!m_columns.isEmpty())
        return;
    const InternationalSettings current = m_environment.settings();
    for (const QString &key : keys) {
        ColumnPtr column = make(key, key, TextKind, m_environment.measurer(), current);
        if (!m_columns.isEmpty())
            copyFont(*m_columns.last(), *column);
        show(column, -1);
        // Set directly, without a step of its own: undoing "Show column" hides this same object,
        // and redoing shows it with the format it was given here.
        ValueFormats::setFormatForColumn(ValueFormats::guessFormatForColumn(key, cards, current), *column, current);
    }
}

} // namespace registers
