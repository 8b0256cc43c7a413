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

void ColumnList::replace(const QList<DocumentFileForm::ColumnRecord> &records, const TextMeasurer &measurer,
                         const InternationalSettings &settings)
{
    m_columns.clear();
    for (const DocumentFileForm::ColumnRecord &record : records) {
        ColumnPtr column = Column::create(record.identifier);
        column->setTitle(record.title);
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
    return (index >= 0 && index <= count) ? index : count;
}

void ColumnList::insert(const ColumnPtr &column, int at, const InternationalSettings &settings)
{
    ValueFormats::renewFormatter(*column, settings);
    m_columns.insert(at, column);
}

QList<ColumnPtr> ColumnList::atIndexes(const QList<int> &indexes) const
{
    QList<ColumnPtr> selected;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (indexes.contains(i))
            selected.append(m_columns.at(i));
    }
    return selected;
}

int ColumnList::apply(const ColumnPtr &column, const Attributes &attributes, const InternationalSettings &settings)
{
    Column &c = *column;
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
        ValueFormats::renewFormatter(c, settings);
    return indexOf(column);
}

void ColumnList::renewFormatters(const InternationalSettings &settings)
{
    for (const ColumnPtr &column : std::as_const(m_columns))
        ValueFormats::renewFormatter(*column, settings);
}

} // namespace registers
