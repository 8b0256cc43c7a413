#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace registers {

// The storage choices of the save panel, by their index in its pop-up. The first three keep
// their indexes; the protected form that other programs read came later and stands last.
// PasswordProtected is the strong form.
enum class SaveChoice { XmlText = 0, CompressedBinary = 1, PasswordProtected = 2, PasswordProtectedCompatible = 3 };

// How the platform's document layer saves: to the document's own file, to a new file that
// becomes the document's file, or a copy to another file.
enum class SaveOperation { Save, SaveAs, SaveTo };

// What the save panel offers and what it shows for each choice. The decisions are here so that
// they can be tested; the dialog only mirrors them.
namespace SaveOptions {
// The item titles of the pop-up, in index order.
QStringList choiceTitles();
// The choices are offered in every save panel when the user asked for them, and always for
// a register that was read from (or last saved as) a compressed card list.
bool areOffered(bool showSaveOptions, bool wasCompressed);
// A password keeps the protection in its form; otherwise the last form of the card list is
// proposed.
SaveChoice preselected(bool wasCompressed, const std::optional<QString> &password, bool compatibleProtection = false);
// Only the protected choices enable the two password fields and darken their labels.
inline bool passwordFieldsEnabled(SaveChoice choice)
{
    return choice == SaveChoice::PasswordProtected || choice == SaveChoice::PasswordProtectedCompatible;
}
// The explanation shown under the pop-up; for the protected choices the warning, then one
// line on the form, each line translated on its own.
QString infoText(std::optional<SaveChoice> choice);
// Whether this save runs the save panel: a save-as, a save-to, or the first save of a
// document that has no file yet.
bool runsSavePanel(SaveOperation operation, bool documentHasFile);

inline QString passwordLabel()
{
    return QStringLiteral("Password:");
}
inline QString confirmationLabel()
{
    return QStringLiteral("confirm:");
}
inline QString invalidPasswordTitle()
{
    return QStringLiteral("Invalid password");
}
inline QString invalidPasswordMessage()
{
    return QStringLiteral("Document was not saved sinse password and password confirmation did not match. ");
}
} // namespace SaveOptions

} // namespace registers
