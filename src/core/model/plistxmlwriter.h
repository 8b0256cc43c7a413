#pragma once

#include "plistvalue.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <functional>

namespace registers {

// Writes XML property lists as plistlib lays them out (tab indentation, base64 lines of 76
// columns less the indentation), straight into one growing buffer, or into a small one that is
// handed to a sink each time it fills. Refuses, rather than writes, whatever the reader could
// not give back exactly. The elements of a long array are written on several threads, each a
// stretch of them, and come out in their order.
class PlistXmlWriter
{
public:
    // Takes the bytes; false when they cannot be taken, which ends the writing.
    using Sink = std::function<bool(QByteArrayView bytes)>;

    PlistXmlWriter();
    explicit PlistXmlWriter(Sink sink);

    // The whole document with the standard header; false when the value cannot be written.
    bool writeDocument(const PlistValue &value);
    // The bytes written (none with a sink, which has had them all).
    QByteArray take();
    // Why the value cannot be written, with the key of the innermost dictionary entry at fault.
    QString error() const;

private:
    // About how many bytes value() writes for v, read without formatting anything, so that
    // the buffer is taken once instead of being copied each time it doubles.
    static size_t expectedSize(const PlistValue &v, int level);
    // A writer for a stretch of an array's elements, nested as deep as this one.
    PlistXmlWriter(int depth, size_t capacity);
    bool value(const PlistValue &v, int level);
    bool items(const PlistArray &a, qsizetype from, qsizetype to, int level);
    bool itemsOnThreads(const PlistArray &a, int level);
    // Hands the bytes so far to the sink and starts the buffer again.
    bool flush();
    bool text(const QString &s);
    bool text(QByteArrayView utf8);
    void data(const QByteArray &bytes, int level);
    bool fail(const QString &message);

    void put(const char *s) { put(s, std::strlen(s)); }
    void put(const char *s, size_t n);
    void indent(int level);
    void grow(size_t needed);
    void ensure(size_t n)
    {
        if (size_t(m_end - m_pos) < n)
            grow(n);
    }

    Sink m_sink;
    bool m_sinkFailed = false;
    QByteArray m_out;
    char *m_pos = nullptr;
    char *m_end = nullptr;
    int m_depth = 0;
    QString m_error;
    const QString *m_key = nullptr;
};

} // namespace registers
