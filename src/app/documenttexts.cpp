/*
 * Connects texts that are known only at run time with Qt's translation lookup. Qt finds a
 * translation by its context and its English source text, and lupdate collects only the literals
 * that it sees marked in the code. The table therefore lists the texts under the same context that
 * translate asks for, and a text must be spelled alike in both places to be found.
 */
#include "documenttexts.h"

#include <QCoreApplication>
#include <QStringList>

namespace registers {

namespace {
// Listed for lupdate; the core passes the same English texts at run time.
const char *const texts[] = {
    QT_TRANSLATE_NOOP("RegisterDocument", "Date added"),    QT_TRANSLATE_NOOP("RegisterDocument", "Add card"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Delete card"),   QT_TRANSLATE_NOOP("RegisterDocument", "Change value"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Change key"),    QT_TRANSLATE_NOOP("RegisterDocument", "Show column"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Hide column"),   QT_TRANSLATE_NOOP("RegisterDocument", "Move column"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Resize column"), QT_TRANSLATE_NOOP("RegisterDocument", "Change font"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Change title"),  QT_TRANSLATE_NOOP("RegisterDocument", "Change format"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Sort"),          QT_TRANSLATE_NOOP("RegisterDocument", "Search"),
    QT_TRANSLATE_NOOP("RegisterDocument", "%d of %d"),      QT_TRANSLATE_NOOP("RegisterDocument", "Sum"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Average"),       QT_TRANSLATE_NOOP("RegisterDocument", "Untitled"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Text"),          QT_TRANSLATE_NOOP("RegisterDocument", "Property name:"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Count"),         QT_TRANSLATE_NOOP("RegisterDocument", "Min"),
    QT_TRANSLATE_NOOP("RegisterDocument", "Max"),           QT_TRANSLATE_NOOP("RegisterDocument", "%1 ignored"),
    QT_TRANSLATE_NOOP("RegisterDocument", "1 text"),        QT_TRANSLATE_NOOP("RegisterDocument", "%1 texts"),
    QT_TRANSLATE_NOOP("RegisterDocument", "1 date"),        QT_TRANSLATE_NOOP("RegisterDocument", "%1 dates"),
    QT_TRANSLATE_NOOP("RegisterDocument", "1 other value"), QT_TRANSLATE_NOOP("RegisterDocument", "%1 other values"),
};
} // namespace

// The English text is itself the key, and one without a translation comes back unchanged. Markers
// stay in the result for the caller to fill in: "%1 texts" is looked up with its %1, not with a
// number such as "3 texts".
QString DocumentTexts::translate(const QString &englishText)
{
    return QCoreApplication::translate("RegisterDocument", englishText.toUtf8().constData());
}

// The macro leaves just the English literal in the table, so the list carries no context; it keeps
// the table's order.
QStringList DocumentTexts::englishTexts()
{
    QStringList result;
    for (const char *text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

} // namespace registers
