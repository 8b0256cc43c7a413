// Tab-separated text and pasteboard contents from outside: any bytes give cards (or none),
// never a crash or a hang, and every text they hold can be written as XML.
#include "exchange/cardtransfer.h"
#include "exchange/tabulatedcardreader.h"

#include "fuzzchecks.h"
#include "model/plistxml.h"

#include <cstdint>

namespace {

constexpr auto check = registers::fuzz::checkWritable;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace registers;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TabulatedCardReader::readCards(bytes, std::nullopt, check);
    // The same bytes as every pasteboard type: the property-list types must add nothing or
    // well-formed cards, the text types read under two keys.
    for (PasteboardContents::Type type : PasteboardContents::kReadingOrder) {
        PasteboardContents contents;
        contents.setData(type, bytes);
        for (const CardPtr &card :
             CardTransfer::cardsFromContents(contents, {QStringLiteral("a"), QStringLiteral("b")}))
            check(card);
    }
    return 0;
}
