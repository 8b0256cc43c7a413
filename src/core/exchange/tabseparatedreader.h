#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace registers {

// Reads tab-separated text: lines end at any run of CR and LF, fields are cut at single tabs,
// nothing is quoted. Leading tabs are empty fields, so every field keeps its position; a line
// of white space alone yields nothing. Texts are made safe for the XML writer on the way in.
namespace TabSeparatedReader {
// The fields of one non-blank line. The handler may move the texts out; answering false
// stops the reading.
using LineHandler = std::function<bool(QList<QString> &fields)>;

// File bytes: with a byte-order mark (FE FF or FF FE) UTF-16 in the order it gives;
// otherwise UTF-8, where every byte that is not part of a valid sequence stands for its
// Latin-1 character, so that no byte is lost.
// When the handler stops the reading, *stoppedAt (if given) is the byte offset just after
// the line it stopped at; otherwise the size of the bytes.
void readLines(QByteArrayView bytes, const LineHandler &handler, qsizetype *stoppedAt = nullptr);
void readLines(QStringView text, const LineHandler &handler);

// A field as its UTF-8 bytes, for readers that keep texts in that form.
struct Utf8Field
{
    QByteArrayView bytes;
    // Well-formed UTF-8 of characters XML can carry: a text may keep these very bytes.
    bool plain = true;
    // The field as readLines() gives it.
    QString text() const;
};
using Utf8LineHandler = std::function<bool(QList<Utf8Field> &fields)>;
// The lines of bytes without a UTF-16 byte-order mark, cut as readLines() cuts them, each field
// left as its bytes; *stoppedAt as there.
void readUtf8Lines(QByteArrayView bytes, const Utf8LineHandler &handler, qsizetype *stoppedAt = nullptr);

// The whole bytes as one text, decoded as readLines() decodes them.
QString decode(QByteArrayView bytes);
QString decodeUtf8(QByteArrayView bytes);
bool startsWithByteOrderMark(QByteArrayView bytes);
} // namespace TabSeparatedReader

} // namespace registers
