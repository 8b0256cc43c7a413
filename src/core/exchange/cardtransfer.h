#pragma once

#include "pasteboardcontents.h"

#include "model/registercard.h"

#include <QStringList>

namespace registers {

// Cards to pasteboard contents and back, without a document: the document supplies its
// column keys and adds the cards it gets.
namespace CardTransfer {
// The three types a copy writes, in order: the card property lists as an XML property list
// (cards without one add no element), then the copy text as tabular and as plain text.
// Empty contents for an empty list. With `written`, *written is the array of property lists that
// "RegisterCards" holds (None when the type was left out): reading those bytes gives it back.
PasteboardContents contentsForCards(const QList<CardPtr> &cards, const QStringList &keys,
                                    PlistValue *written = nullptr);
// The cards that cardsFromRegisterCards() makes of the bytes that hold the array.
QList<CardPtr> cardsFromWrittenArray(const PlistValue &written);
// One line per card: the texts of its values under the keys with tabs between them (none
// after the last), a line feed after every line; no header line.
QString copyText(const QList<CardPtr> &cards, const QStringList &keys);

// The cards made from the first usable type: "RegisterCards", then track lists, then
// tabular and plain text read under the keys. A property list of an unexpected shape, or
// bytes that are no property list, give nothing.
QList<CardPtr> cardsFromContents(const PasteboardContents &contents, const QStringList &keys);
QList<CardPtr> cardsFromRegisterCards(QByteArrayView propertyList);
// A music library's track list: a dictionary whose "Tracks" entry is a dictionary of
// tracks, each a dictionary of properties that the card takes unchanged.
QList<CardPtr> cardsFromTrackList(QByteArrayView propertyList);
QList<CardPtr> cardsFromTrackList(const PlistValue &trackList);
} // namespace CardTransfer

} // namespace registers
