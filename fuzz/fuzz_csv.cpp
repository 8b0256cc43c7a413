// Comma-separated values from outside: any bytes, in every separator, encoding and header
// choice, give cards or a reason, never a crash or a hang; every text they hold can be written
// as XML, and cards written back as CSV read back as as many cards.
#include "exchange/csvreader.h"
#include "exchange/tableexport.h"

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
    CsvReader::Options options = CsvReader::detectOptions(bytes);
    QList<CardPtr> cards;
    QString error;
    const bool read = CsvReader::readCards(
        bytes, options,
        [&](const CardPtr &card) {
            check(card);
            cards.append(card);
        },
        &error);
    if (read == !error.isEmpty())
        __builtin_trap(); // a refusal always says why, and only a refusal does
    for (const CardPtr &card : CsvReader::previewCards(bytes, options, 20, true, nullptr))
        check(card);

    if (read && !cards.isEmpty()) {
        // Under numbered keys every field has a key, so that the writer's output holds them all.
        CsvReader::Options numbered = options;
        numbered.headerLine = false;
        cards.clear();
        CsvReader::readCards(bytes, numbered, [&](const CardPtr &card) { cards.append(card); });
        qsizetype widest = 0;
        for (const CardPtr &card : cards)
            if (const PlistDict *dict = card->propertyList())
                widest = std::max(widest, dict->size());
        const QStringList keys = CsvReader::numberedKeys(std::max<qsizetype>(widest, 1) + 8);
        const QByteArray written = TableExport::exportBytes(TableExport::Format::Csv, QString(), keys, cards);
        CsvReader::Options back;
        qsizetype count = 0;
        if (!CsvReader::readCards(written, back, [&](const CardPtr &) { ++count; }))
            __builtin_trap();
        // Cards without any value write lines of separators, which read back as empty cards.
        if (count != cards.size())
            __builtin_trap();
    }

    for (QChar separator : {QChar(u','), QChar(u';'), QChar(u'\t')}) {
        for (auto encoding : {CsvReader::Encoding::Utf8, CsvReader::Encoding::Latin1, CsvReader::Encoding::Utf16}) {
            options.separator = separator;
            options.encoding = encoding;
            options.headerLine = !options.headerLine;
            CsvReader::readCards(bytes, options, check);
        }
    }
    return 0;
}
