#include "saveoptions.h"

namespace registers {

QStringList SaveOptions::choiceTitles()
{
    return {QStringLiteral("XML text (default)"), QStringLiteral("Compressed binary"),
            QStringLiteral("Password protected")};
}

bool SaveOptions::areOffered(bool showSaveOptions, bool wasCompressed)
{
    return showSaveOptions || wasCompressed;
}

SaveChoice SaveOptions::preselected(bool wasCompressed, const std::optional<QString> &password)
{
    if (password)
        return SaveChoice::PasswordProtected;
    return wasCompressed ? SaveChoice::CompressedBinary : SaveChoice::XmlText;
}

QString SaveOptions::infoText(std::optional<SaveChoice> choice)
{
    if (choice == SaveChoice::PasswordProtected)
        return QStringLiteral("If you set a password anyone who opens the file need to type in the same password so "
                              "don't forget it or all your data may be lost.");
    if (choice == SaveChoice::CompressedBinary)
        return QStringLiteral("Compression makes the register files much smaller, but uncompressed files are easier "
                              "to read for other applications and humans.");
    return QString();
}

bool SaveOptions::runsSavePanel(SaveOperation operation, bool documentHasFile)
{
    return operation != SaveOperation::Save || !documentHasFile;
}

} // namespace registers
