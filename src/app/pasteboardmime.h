#pragma once

#include "exchange/pasteboardcontents.h"

class QMimeData;

namespace registers {

// Pasteboard contents to and from Qt's clipboard and drag data, through the MIME names of the
// four types.
namespace PasteboardMime {
// Nullptr for empty contents.
QMimeData *toMimeData(const PasteboardContents &contents);
PasteboardContents fromMimeData(const QMimeData *data);
bool offersCards(const QMimeData *data);
} // namespace PasteboardMime

} // namespace registers
