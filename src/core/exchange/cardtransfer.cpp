#include "cardtransfer.h"

#include "cardvaluetexts.h"
#include "tableexport.h"
#include "tabulatedcardreader.h"

#include "model/cores.h"
#include "model/plistxml.h"

namespace registers {

namespace {

// At least this many characters per copied row are reserved before the text is built.
constexpr qsizetype kReservedPerRow = 100;
// Below this many cards one thread makes the three forms sooner than three threads start.
constexpr qsizetype kCardsForThreads = 16384;

} // namespace

QString CardTransfer::copyText(const QList<CardPtr> &cards, const QStringList &keys)
{
    QString text;
    text.reserve(kReservedPerRow * cards.size());
    CardValueTexts texts(keys);
    std::vector<QString> row;
    for (const CardPtr &card : cards) {
        texts.textsOf(card, &row);
        for (size_t i = 0; i < row.size(); ++i) {
            if (i)
                text += QLatin1Char('\t');
            text += row[i];
        }
        text += QLatin1Char('\n');
    }
    return text;
}

PasteboardContents CardTransfer::contentsForCards(const QList<CardPtr> &cards, const QStringList &keys,
                                                  PlistValue *written)
{
    if (written)
        *written = PlistValue();
    PasteboardContents contents;
    if (cards.isEmpty())
        return contents;
    PlistArray lists;
    lists.reserve(cards.size());
    for (const CardPtr &card : cards)
        if (card && card->hasPropertyList())
            lists.append(card->propertyListValue());
    // The three forms of many cards are made at the same time, each only reading the cards. The
    // texts are made straight as the UTF-8 bytes that the clipboard carries, one block for both
    // text types; through the text only when UTF-8 cannot carry one of them.
    PlistValue array;
    QByteArray bytes;
    std::optional<QByteArray> tabbed, csv;
    const auto make = [&](size_t form) {
        switch (form) {
        case 0:
            array = PlistValue::array(std::move(lists));
            bytes = PlistXml::write(array);
            break;
        case 1:
            tabbed = TableExport::tabJoinedRowBytes(keys, cards);
            break;
        default:
            csv = TableExport::csvRowBytes(keys, cards, ',');
            break;
        }
    };
    if (cards.size() >= kCardsForThreads && usableCores() > 1) {
        runInParallel(3, make);
    } else {
        for (size_t form = 0; form < 3; ++form)
            make(form);
    }
    // Card values reach the writer only through the sanitizing entry points; should one still
    // not be writable, the text types go alone rather than an unreadable property list.
    if (!bytes.isEmpty()) {
        contents.setData(PasteboardContents::Type::RegisterCards, bytes);
        if (written)
            *written = std::move(array);
    }
    if (tabbed) {
        contents.setUtf8Text(PasteboardContents::Type::TabularText, *tabbed);
        contents.setUtf8Text(PasteboardContents::Type::PlainText, *tabbed);
    } else {
        const QString text = copyText(cards, keys);
        contents.setText(PasteboardContents::Type::TabularText, text);
        contents.setText(PasteboardContents::Type::PlainText, text);
    }
    // For spreadsheets, which read CSV more reliably than tabs; the same rows, without a header.
    if (csv)
        contents.setUtf8Text(PasteboardContents::Type::CommaSeparatedText, *csv);
    else
        contents.setText(PasteboardContents::Type::CommaSeparatedText,
                         TableExport::csvText(keys, cards, QLatin1Char(','), false));
    return contents;
}

QList<CardPtr> CardTransfer::cardsFromRegisterCards(QByteArrayView propertyList)
{
    const PlistXml::ReadResult read = PlistXml::read(propertyList);
    if (!read.ok())
        return {};
    return cardsFromWrittenArray(read.value);
}

QList<CardPtr> CardTransfer::cardsFromWrittenArray(const PlistValue &written)
{
    QList<CardPtr> cards;
    if (!written.isArray())
        return cards;
    const PlistArray &array = written.toArray();
    cards.reserve(array.size());
    for (const PlistValue &element : array)
        cards.append(RegisterCard::createWithPropertyList(element));
    return cards;
}

QList<CardPtr> CardTransfer::cardsFromTrackList(QByteArrayView propertyList)
{
    const PlistXml::ReadResult read = PlistXml::read(propertyList);
    return read.ok() ? cardsFromTrackList(read.value) : QList<CardPtr>();
}

QList<CardPtr> CardTransfer::cardsFromTrackList(const PlistValue &trackList)
{
    QList<CardPtr> cards;
    if (!trackList.isDict())
        return cards;
    const PlistValue *tracks = trackList.toDict().find(QStringLiteral("Tracks"));
    if (!tracks || !tracks->isDict())
        return cards;
    const PlistDict &byIdentifier = tracks->toDict();
    cards.reserve(byIdentifier.size());
    for (qsizetype i = 0; i < byIdentifier.size(); ++i)
        cards.append(RegisterCard::createWithPropertyList(byIdentifier.valueAt(i)));
    return cards;
}

QList<CardPtr> CardTransfer::cardsFromContents(const PasteboardContents &contents, const QStringList &keys)
{
    const std::optional<PasteboardContents::Type> type = contents.availableType();
    if (!type)
        return {};
    switch (*type) {
    case PasteboardContents::Type::RegisterCards:
        return cardsFromRegisterCards(contents.data(*type));
    case PasteboardContents::Type::TrackList:
        return cardsFromTrackList(contents.data(*type));
    case PasteboardContents::Type::TabularText:
    case PasteboardContents::Type::PlainText:
        return TabulatedCardReader::cards(contents.text(*type), keys);
    case PasteboardContents::Type::CommaSeparatedText:
        break; // never the available type: the tab-separated text beside it is read
    }
    return {};
}

} // namespace registers
