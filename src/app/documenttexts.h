#pragma once

#include <QString>

namespace registers {

// The texts that the core shows through its localizer ("Date added", the undo action names,
// the search label, Sum and Average), translated in the context "RegisterDocument".
namespace DocumentTexts {
QString translate(const QString &englishText);
// Every English text the core asks for, so that translators see them all.
QStringList englishTexts();
} // namespace DocumentTexts

} // namespace registers
