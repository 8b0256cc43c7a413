#pragma once

#include "model/atomicfile.h"
#include "model/registercard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace registers {

// The export forms of a list of cards under a list of column keys: an HTML table (pure 7-bit
// text), tab-separated text that the import reads back, and comma-separated values.
namespace TableExport {
enum class Format { Html, Text, Csv };

// Every unit above 125 (from the tilde up) becomes a hexadecimal character reference, and
// & " < > their named ones. A well-formed surrogate pair gives one reference for its
// character; an unpaired surrogate is referenced by its own value.
QString htmlEscape(QStringView text);

QString htmlTable(const QString &title, const QStringList &keys, const QList<CardPtr> &cards);
// Header line of the keys (tabs between them) unless there are none; each record line has a
// tab after every value, the last one too.
QString tabSeparatedText(const QStringList &keys, const QList<CardPtr> &cards);
// Header line of the keys (unless there are none or none is wanted), then one record per
// card, each line ended by CR LF. A field holding the separator, a quote or a line break is quoted, its quotes
// doubled; so is a text that would read back as a number, so that it stays a text.
QString csvText(const QStringList &keys, const QList<CardPtr> &cards, QChar separator = QLatin1Char(','),
                bool headerLine = true);
void appendCsvField(QString &out, const QString &text, QChar separator, bool forceQuotes = false);

// The bytes of the file: UTF-8, or UTF-16 with a byte-order mark for a text that UTF-8
// cannot carry (an unpaired surrogate).
QByteArray fileBytes(const QString &text);
QByteArray exportBytes(Format format, const QString &title, const QStringList &keys, const QList<CardPtr> &cards);
// The rows alone as UTF-8, made as exportBytes() makes its rows: each card's values with tabs
// between them (none after the last) and a line feed, as a copy carries them; and the records of
// csvText() without its header line. Nothing when a text cannot be written as UTF-8.
std::optional<QByteArray> tabJoinedRowBytes(const QStringList &keys, const QList<CardPtr> &cards);
std::optional<QByteArray> csvRowBytes(const QStringList &keys, const QList<CardPtr> &cards, char separator);
// The same bytes handed to the sink in pieces while the next ones are made; false when the
// sink refused one.
bool exportTo(AtomicFile::Sink &sink, Format format, const QString &title, const QStringList &keys,
              const QList<CardPtr> &cards);
} // namespace TableExport

} // namespace registers
