#pragma once

#include <QString>

#include <memory>

namespace registers {

class Formatter;
class Column;
// Columns have identity: the last clicked column, the undo history of a hidden column and the
// window's header all refer to the same column object.
using ColumnPtr = std::shared_ptr<Column>;

// How a cell holds typed numbers; the values are those of the column record's cell.
enum class EntryType : int { Any = 0, Integer = 1, Double = 6 };

// Text alignment of a cell, with the values the column record uses.
enum class TextAlignment : int { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

// One column of the cards table as plain data: the property key it shows (identifier), its
// header title, width, data-cell font, format kind with its formatter, entry type and
// alignments. The window mirrors it into its header and cells.
//
// Everyone reads a column; only the document that shows it changes it (with an undo step),
// helped by the two view helpers that set its format and its sort indicator. A column made
// with create() is configured through the document (RegisterDocument::makeColumn()), whose
// column list (ColumnList) is the one that changes it.
class Column
{
    friend class ColumnList;
    friend class ValueFormats;
    friend class TableHeaderSorting;

public:
    static constexpr double kMinWidth = 30;
    static constexpr double kMaxWidth = 400;

    Column() = default;
    Column(const Column &) = default;
    Column(Column &&) = default;
    explicit Column(const QString &identifier)
        : m_identifier(identifier)
        , m_title(identifier)
    {
    }
    static ColumnPtr create(const QString &identifier) { return std::make_shared<Column>(identifier); }

    const QString &identifier() const { return m_identifier; }

    const QString &title() const { return m_title; }

    double width() const { return m_width; }

    // An empty font name and a size of 0 mean the platform's default font.
    const QString &fontName() const { return m_fontName; }
    double fontSize() const { return m_fontSize; }

    // The format kind as it was given: it stays with the column whatever the user's settings
    // become, and the formatter is made from it again when they change.
    int formatKind() const { return m_formatKind; }
    // The data cell's formatter; nullptr for the text kind. Each column has its own.
    const std::shared_ptr<Formatter> &formatter() const { return m_formatter; }

    EntryType entryType() const { return m_entryType; }

    TextAlignment alignment() const { return m_alignment; }
    TextAlignment headerAlignment() const { return m_headerAlignment; }

    bool isEditable() const { return m_editable; }

    // The name of the header's sort indicator image ("TableHeaderSortImage" or
    // "TableHeaderReverseSortImage"), empty when the header shows none.
    const QString &indicatorImage() const { return m_indicatorImage; }

private:
    // Whole columns are not assigned over from outside either.
    Column &operator=(const Column &) = default;
    Column &operator=(Column &&) = default;

    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    void setTitle(const QString &title) { m_title = title; }
    void setWidth(double width) { m_width = width; }
    void setFontName(const QString &name) { m_fontName = name; }
    void setFontSize(double size) { m_fontSize = size; }
    void setFormatter(std::shared_ptr<Formatter> formatter) { m_formatter = std::move(formatter); }
    void setEntryType(EntryType type) { m_entryType = type; }
    void setAlignment(TextAlignment alignment) { m_alignment = alignment; }
    void setHeaderAlignment(TextAlignment alignment) { m_headerAlignment = alignment; }
    void setEditable(bool editable) { m_editable = editable; }
    void setIndicatorImage(const QString &name) { m_indicatorImage = name; }
    void setFormatKind(int kind) { m_formatKind = kind; }

    QString m_identifier;
    QString m_title;
    double m_width = 100;
    QString m_fontName;
    double m_fontSize = 0;
    int m_formatKind = 0;
    std::shared_ptr<Formatter> m_formatter;
    EntryType m_entryType = EntryType::Any;
    TextAlignment m_alignment = TextAlignment::Natural;
    TextAlignment m_headerAlignment = TextAlignment::Natural;
    bool m_editable = true;
    QString m_indicatorImage;
};

} // namespace registers
