#pragma once

#include <QString>

namespace registers::StorageKeys {

// The keys of the file: one list, read by the register (its storage dictionary) and by the
// document (the dictionary around it).

// The document dictionary.
inline const QString version = QStringLiteral("Version");
inline const QString columns = QStringLiteral("columns");
inline const QString cardsRegister = QStringLiteral("cardsRegister");
inline const QString windowFrame = QStringLiteral("windowFrame");
inline const QString syncKey = QStringLiteral("syncKey");
inline const QString mainSortingKey = QStringLiteral("mainSortingKey");

// A column record.
inline const QString identifier = QStringLiteral("identifier");
inline const QString width = QStringLiteral("width");
inline const QString title = QStringLiteral("title");
inline const QString format = QStringLiteral("format");
inline const QString fontName = QStringLiteral("fontname");
inline const QString fontSize = QStringLiteral("fontsize");

// The register's storage dictionary.
inline const QString cards = QStringLiteral("cards");
inline const QString cardsCompression = QStringLiteral("cardsCompression");
inline const QString uncompressedSize = QStringLiteral("uncompressedSize");
inline const QString encryption = QStringLiteral("encryption");
inline const QString encryptionTest = QStringLiteral("encryptionTest");
inline const QString valueBzip = QStringLiteral("bzip");
inline const QString valueEncryption = QStringLiteral("Tavel1");

} // namespace registers::StorageKeys
