#pragma once

#include "plistvalue.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace registers {

// Writes XML property lists as plistlib lays them out (tab indentation, base64 lines of 76
// columns less the indentation), straight into one growing buffer. Refuses, rather than
// writes, whatever the reader could not give back exactly.
class PlistXmlWriter
{
public:
    PlistXmlWriter();

    // The whole document with the standard header; false when the value cannot be written.
    bool writeDocument(const PlistValue &value);
    QByteArray take();
    // Why the value cannot be written, with the key of the innermost dictionary entry at fault.
    QString error() const;

private:
    // About how many bytes value() writes for v, read without formatting anything, so that
    // the buffer is taken once instead of being copied each time it doubles.
    static size_t expectedSize(const PlistValue &v, int level);
    bool value(const PlistValue &v, int level);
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

    QByteArray m_out;
    char *m_pos = nullptr;
    char *m_end = nullptr;
    int m_depth = 0;
    QString m_error;
    const QString *m_key = nullptr;
};

} // namespace registers
