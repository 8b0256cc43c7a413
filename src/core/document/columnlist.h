#pragma once

#include "documentfileform.h"
#include "textmeasurer.h"

#include "views/column.h"
#include "views/internationalsettings.h"

#include <QList>
#include <QString>

namespace registers {

// The columns of a document, in display order, and the work that changes them: showing,
// hiding, moving, and the attributes the user sets. It records nothing and tells no one: the
// document records the undo step, calls the one function here that does the change, and
// tells the observers what it answers.
class ColumnList
{
public:
    // What the attribute setters change, as one value, so that one step and one function
    // serve them all.
    struct Attributes
    {
        QString title;
        double width = 0;
        QString fontName;
        double fontSize = 0;
        int formatKind = 0;
        EntryType entryType = EntryType::Any;
        TextAlignment alignment = TextAlignment::Natural;
        TextAlignment headerAlignment = TextAlignment::Natural;
        bool operator==(const Attributes &) const = default;
    };
    static Attributes attributesOf(const Column &column);
    // The column's attributes with one of them set as the user asked (sanitized, within the
    // limits).
    static Attributes withWidth(const Column &column, double width);
    static Attributes withFont(const Column &column, const QString &fontName, double fontSize);
    static Attributes withTitle(const Column &column, const QString &title);
    // The kind sets what it sets on a new column (entry type, alignments) and leaves the rest.
    static Attributes withFormat(const Column &column, int formatKind, const InternationalSettings &settings);

    // The width that fits a header title, within the column limits.
    static double headerFitWidth(const QString &title, const TextMeasurer &measurer);
    // A column with the settings every new column gets (editable, width fitted to the title)
    // and the format kind applied.
    static ColumnPtr make(const QString &identifier, const QString &title, int formatKind, const TextMeasurer &measurer,
                          const InternationalSettings &settings);
    static void copyFont(const Column &from, Column &to);

    const QList<ColumnPtr> &columns() const { return m_columns; }
    int indexOf(const ColumnPtr &column) const { return int(m_columns.indexOf(column)); }

    void clear() { m_columns.clear(); }
    // The columns of a file's records, replacing every column.
    void replace(const QList<DocumentFileForm::ColumnRecord> &records, const TextMeasurer &measurer,
                 const InternationalSettings &settings);
    // Where insert() puts a column asked for at the index: at the end for a negative or too
    // large one.
    int insertionIndex(int index) const;
    // The column, its formatter made anew (it may have been hidden under other settings), at
    // an index from insertionIndex().
    void insert(const ColumnPtr &column, int at, const InternationalSettings &settings);
    void removeAt(int at) { m_columns.removeAt(at); }
    void move(int from, int to) { m_columns.move(from, to); }
    // The columns at the indexes, leftmost first.
    QList<ColumnPtr> atIndexes(const QList<int> &indexes) const;
    // Sets the attributes; answers the column's index for the observers, -1 when it is hidden.
    int apply(const ColumnPtr &column, const Attributes &attributes, const InternationalSettings &settings);
    // The user's separators or date formats changed: every column keeps its kind and makes
    // its formatter again.
    void renewFormatters(const InternationalSettings &settings);

private:
    QList<ColumnPtr> m_columns;
};

} // namespace registers
