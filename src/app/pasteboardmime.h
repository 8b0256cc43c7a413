#pragma once

#include "exchange/pasteboardcontents.h"

class QMimeData;

namespace registers {

// Pasteboard contents to and from Qt's clipboard and drag data, through the MIME names of the
// four types.
class PasteboardMime
{
public:
    // Nullptr for empty contents.
    static QMimeData *toMimeData(const PasteboardContents &contents);
    static PasteboardContents fromMimeData(const QMimeData *data);
    static bool offersCards(const QMimeData *data);
};

} // namespace registers
