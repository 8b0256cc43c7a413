// Pasteboard reading: whatever another program puts under our types adds cards or nothing,
// never a crash, and every card that arrives can be saved. The first byte picks the type
// that carries the rest.
#include "exchange/cardtransfer.h"
#include "exchange/pasteboardcontents.h"

#include "model/plistxml.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace registers;
    if (size < 1)
        return 0;
    const auto type = PasteboardContents::kReadingOrder[data[0] % 4];
    PasteboardContents contents;
    contents.setData(type, QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    const QList<CardPtr> cards =
        CardTransfer::cardsFromContents(contents, {QStringLiteral("Name"), QStringLiteral("City")});
    PlistArray lists;
    for (const CardPtr &card : cards) {
        if (card->hasPropertyList())
            lists.append(card->propertyListValue());
    }
    QString error;
    PlistXml::write(PlistValue::array(lists), &error);
    if (!error.isEmpty())
        __builtin_trap();
    return 0;
}
