// The memory of a register's search texts (one JSON line): the text and slot bytes the search
// index makes for the register's columns, beside what the same entries take when every value,
// dates and integers too, is kept as its folded text with 16 bytes per card; and the time to
// make them on the threads the window uses, and one thread's scan of them for a few words.
//
// Usage: search_texts_bench FILE

#include "document/cardfilter.h"
#include "document/registerdocument.h"
#include "document/searchindex.h"
#include "document/textmatcher.h"
#include "model/datetexts.h"
#include "model/register.h"

#include <QCoreApplication>

#include "benchsupport.h"
#include "registerbenchsupport.h"

#include <cstdio>

using namespace registers;
using namespace registers::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = fileArgument("search_texts_bench");
    if (path.isEmpty())
        return 2;
    RegisterDocument document;
    if (!readRegister(document, path, "search_texts_bench"))
        return 1;
    QStringList keys;
    for (const ColumnPtr &column : document.columns()) {
        if (!keys.contains(column->identifier()))
            keys.append(column->identifier());
    }
    const QList<CardPtr> &cards = document.cardsRegister()->cards();

    SearchIndex index;
    const Clock::time_point start = Clock::now();
    index.sync(keys, cards);
    const double makeMs = millisecondsSince(start);

    // Every value as its folded text and a zero byte.
    qint64 allTextBytes = 0;
    DateTexts dates;
    for (const CardPtr &card : cards) {
        const PlistDict *properties = card->propertyList();
        if (!properties)
            continue;
        for (const QString &key : keys) {
            if (const PlistValue *value = properties->find(key))
                allTextBytes += TextMatcher::fold(SearchIndex::textOf(*value, dates)).toUtf8().size() + 1;
        }
    }
    // One thread scanning every entry for a word: what each filtering thread does with its run.
    QString scans;
    for (const char *word : {"s", "smith", "20", "201", "2019"}) {
        const CardFilter filter(keys, {QString::fromUtf8(word)}, {}, {}, &index);
        std::optional<SearchIndex::NumberTexts> scanNumbers;
        const Clock::time_point scanStart = Clock::now();
        qsizetype passed = 0;
        for (qsizetype i = 0; i < index.size(); ++i)
            passed += filter.wordsPass(index.entry(i), scanNumbers) ? 1 : 0;
        const double ms = millisecondsSince(scanStart);
        scans += QStringLiteral("%1\"%2\":{\"ms\":%3,\"passed\":%4}")
                     .arg(scans.isEmpty() ? QString() : QStringLiteral(","), QString::fromUtf8(word),
                          QString::number(ms, 'f', 1))
                     .arg(passed);
    }
    constexpr double mib = 1024.0 * 1024.0;
    std::printf("{\"cards\":%lld,\"text_mib\":%.1f,\"slot_mib\":%.1f,\"total_mib\":%.1f,\"all_as_text_mib\":%.1f,"
                "\"all_as_text_with_16_byte_slots_mib\":%.1f,\"make_ms\":%.1f,\"one_thread_scans\":{%s}}\n",
                static_cast<long long>(cards.size()), double(index.textBytes()) / mib, double(index.slotBytes()) / mib,
                double(index.textBytes() + index.slotBytes()) / mib, double(allTextBytes) / mib,
                double(allTextBytes + 16 * qint64(cards.size())) / mib, makeMs, qPrintable(scans));
    return 0;
}
