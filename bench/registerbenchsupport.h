#pragma once
// The command line and the read of the benchmarks that measure one register file.

#include "document/registerdocument.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace registers::bench {

// The one file argument; empty after printing the usage when there is not exactly one.
inline QString fileArgument(const char *program)
{
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", program);
        return {};
    }
    return args.at(1);
}

// Reads the register as the application does; false after printing why it could not.
inline bool readRegister(RegisterDocument &document, const QString &path, const char *program)
{
    QString error;
    if (document.readFromFile(path, &error) && document.cardsRegister())
        return true;
    std::fprintf(stderr, "%s: %s: %s\n", program, qPrintable(path), qPrintable(error));
    return false;
}

} // namespace registers::bench
