#pragma once

#include "documentenvironment.h"
#include "documentfileform.h"
#include "documentnotices.h"
#include "textmeasurer.h"
#include "undomanager.h"

#include "model/registercard.h"
#include "views/column.h"
#include "views/internationalsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace registers {

// The columns of a document, in display order, and every change of them: showing, hiding,
// moving and the attributes the user sets, each recorded as its undo step and told to the
// observers. The document hands every column change here and owns it; nothing else changes a
// column.
class ColumnList
{
public:
    // `shownChanged` runs when a column was shown or hidden.
    ColumnList(UndoManager &undo, DocumentNotices &notices, const DocumentEnvironment &environment,
               std::function<void()> shownChanged);
    ColumnList(const ColumnList &) = delete;
    ColumnList &operator=(const ColumnList &) = delete;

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

    // A file was read; neither is an undo step, and the document tells the reset around both.
    void clear() { m_columns.clear(); }
    // The columns of a file's records, replacing every column.
    void replace(const QList<DocumentFileForm::ColumnRecord> &records);

    // Shows a column at the index (at the end for a negative or too large index), its
    // formatter made anew (it may have been hidden under other settings). Undo: "Show column".
    void show(const ColumnPtr &column, int index);
    // Undo: "Hide column".
    void hide(const ColumnPtr &column);
    // Hides the columns at the indexes, leftmost first.
    void hideAt(const QList<int> &indexes);
    // Moves the column at `from` to the index `to` (both in display order). Undo: "Move column".
    void moveColumn(int from, int to);
    // Sets the attributes of a shown or hidden column; a change that changes nothing records
    // nothing. Mergeable changes of the same column in a row are one step.
    void change(const ColumnPtr &column, const Attributes &attributes, const QString &actionName,
                bool mergeable = false);
    // The column sheet on a column: title and kind as one step, named for what changed
    // ("Change title", "Change format" or "Change column").
    void changeTitleAndFormat(const ColumnPtr &column, const QString &title, int formatKind);
    // A register without columns gets one for each used key, in order, each with the format its
    // values suggest and the font of the column before it. Each is a "Show column" step.
    void showForKeys(const QStringList &keys, const QList<CardPtr> &cards);
    // The user's separators or date formats changed: every column keeps its kind and makes
    // its formatter again. Not an undo step.
    void renewFormatters();

private:
    int insertionIndex(int index) const;
    void moveTo(const ColumnPtr &column, int to);
    // Answers the column's index for the observers, -1 when it is hidden.
    int apply(const ColumnPtr &column, const Attributes &attributes);
    QString localized(const QString &text) const { return m_environment.localized(text); }

    UndoManager &m_undo;
    DocumentNotices &m_notices;
    const DocumentEnvironment &m_environment;
    std::function<void()> m_shownChanged;
    QList<ColumnPtr> m_columns;
};

} // namespace registers
