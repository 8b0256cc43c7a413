/*
 * Decides what the save panel offers, preselects and explains, and when it runs. The functions
 * keep no state: the caller passes in what is known of the document, and a SaveChoice links the
 * pop-up's titles, the preselected item and the explanation below it.
 */
#include "saveoptions.h"

namespace registers {

QStringList SaveOptions::choiceTitles()
{
    // The position of a title is the number of its SaveChoice, so reordering one without the other
    // would save in the wrong form.
    return {QStringLiteral("XML text (default)"), QStringLiteral("Compressed binary"),
            QStringLiteral("Password protected"), QStringLiteral("Password protected (compatible)")};
}

bool SaveOptions::areOffered(bool showSaveOptions, bool wasCompressed)
{
    return showSaveOptions || wasCompressed;
}

SaveChoice SaveOptions::preselected(bool wasCompressed, const std::optional<QString> &password,
                                    bool compatibleProtection)
{
    // The password is tested first, so a compressed register that has one is proposed as
    // protected, not as CompressedBinary.
    if (password)
        return compatibleProtection ? SaveChoice::PasswordProtectedCompatible : SaveChoice::PasswordProtected;
    return wasCompressed ? SaveChoice::CompressedBinary : SaveChoice::XmlText;
}

QString SaveOptions::infoText(std::optional<SaveChoice> choice)
{
    const QString warning = QStringLiteral("If you set a password anyone who opens the file need to type in the same "
                                           "password so don't forget it or all your data may be lost.");
    if (choice == SaveChoice::PasswordProtected)
        return warning + QLatin1Char('\n')
            + QStringLiteral("Strong protection: every guess at the password is slow, and any change to the file is "
                             "detected. Other programs cannot open it.");
    if (choice == SaveChoice::PasswordProtectedCompatible)
        return warning + QLatin1Char('\n')
            + QStringLiteral("The form that other programs open, but a short password can be guessed quickly.");
    if (choice == SaveChoice::CompressedBinary)
        return QStringLiteral("Compression makes the register files much smaller, but uncompressed files are easier "
                              "to read for other applications and humans.");
    // Plain XML and an unset choice both end here, with nothing to explain.
    return QString();
}

bool SaveOptions::runsSavePanel(SaveOperation operation, bool documentHasFile)
{
    return operation != SaveOperation::Save || !documentHasFile;
}

} // namespace registers
