// Resident memory of the cards of a register, read as the application reads a file:
//   - the time to read it, the peak resident memory while reading, and the resident memory
//     once the reader's own structures are gone (right after, after a short idle, and once the
//     allocator has given back its free pages as the application has it do);
//   - where the bytes of the cards go: the card objects, their value lists and key lists as
//     the allocator sized them, the register's list, and the UTF-8 bytes of their texts (those
//     that lie outside their values, in shared blocks), beside the bytes per card in all.
// It links the application's allocator, so that what it keeps after frees counts too.
//
//   card_memory_bench FILE
//
// Prints one line of JSON.

#include "document/registerdocument.h"
#include "model/allocator.h"
#include "model/register.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QThread>

#include "benchsupport.h"
#include "registerbenchsupport.h"

#include <cstdio>

#include <dlfcn.h>

using namespace registers;
using namespace registers::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = fileArgument("card_memory_bench");
    if (path.isEmpty())
        return 2;
    const double baseMiB = statusMiB("VmRSS");
    RegisterDocument document;
    const Clock::time_point start = Clock::now();
    if (!readRegister(document, path, "card_memory_bench"))
        return 1;
    const double readMs = millisecondsSince(start);
    const double peakMiB = statusMiB("VmHWM");
    const double rssMiB = statusMiB("VmRSS");
    QThread::msleep(1000);
    const double idleMiB = statusMiB("VmRSS");
    // What the allocator gives back when told to, as the application tells it after a window
    // opens (-1 without mimalloc): the difference is freed memory held resident.
    double releasedMiB = -1;
    if (Allocator::isMimalloc()) {
        Allocator::releaseFreedMemory();
        releasedMiB = statusMiB("VmRSS");
    }

    const QList<CardPtr> &cards = document.cardsRegister()->cards();
    // The allocations of the cards as the allocator sized them (-1 without mimalloc). A card
    // made by std::make_shared lies after libstdc++'s 16-byte control block, the values of a
    // dictionary after the 16-byte header of its block, and the items of a QList (a key list)
    // after Qt's 16-byte header.
    const auto usable = reinterpret_cast<size_t (*)(const void *)>(dlsym(RTLD_DEFAULT, "mi_usable_size"));
    auto blockOf = [&](const void *p) { return double(usable(static_cast<const char *>(p) - 16)); };
    double cardBytes = 0, valueListBytes = 0, keyListBytes = 0;
    // Texts of more than 14 bytes lie outside their values.
    qint64 values = 0, textBytes = 0, outerTextBytes = 0;
    // Cards that share their key list with others keep no copy of their own.
    QSet<const void *> keyLists, valueLists;
    for (const CardPtr &card : cards) {
        if (usable)
            cardBytes += blockOf(card.get());
        const PlistDict *properties = card->propertyList();
        if (!properties || properties->isEmpty())
            continue;
        const void *keys = properties->keys().constData(), *items = &properties->valueAt(0);
        if (usable && !keyLists.contains(keys))
            keyListBytes += blockOf(keys);
        if (usable && !valueLists.contains(items))
            valueListBytes += blockOf(items);
        keyLists.insert(keys);
        valueLists.insert(items);
        values += properties->size();
        for (qsizetype i = 0; i < properties->size(); ++i) {
            const qsizetype n = properties->valueAt(i).textUtf8().size();
            textBytes += n;
            outerTextBytes += n > 14 ? n : 0;
        }
    }
    auto mib = [&](double bytes) { return usable ? bytes / 1048576.0 : -1.0; };
    const double perCard =
        cards.isEmpty() ? 0 : ((releasedMiB >= 0 ? releasedMiB : idleMiB) - baseMiB) * 1048576.0 / double(cards.size());
    std::printf("{\"read_ms\":%.1f,\"peak_mib\":%.1f,\"rss_mib\":%.1f,\"idle_mib\":%.1f,\"released_mib\":%.1f,"
                "\"base_mib\":%.1f,\"cards\":%lld,\"values\":%lld,\"key_lists\":%lld,\"card_mib\":%.1f,"
                "\"value_lists_mib\":%.1f,\"key_lists_mib\":%.1f,\"card_list_mib\":%.1f,\"text_mib\":%.1f,"
                "\"outer_text_mib\":%.1f,\"bytes_per_card\":%.1f}\n",
                readMs, peakMiB, rssMiB, idleMiB, releasedMiB, baseMiB, qlonglong(cards.size()), qlonglong(values),
                qlonglong(keyLists.size()), mib(cardBytes), mib(valueListBytes), mib(keyListBytes),
                double(cards.size()) * sizeof(CardPtr) / 1048576.0, double(textBytes) / 1048576.0,
                double(outerTextBytes) / 1048576.0, perCard);
    return 0;
}
