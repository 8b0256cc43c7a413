/*
 * Builds values, cards and filled documents from literals for the document tests, and makes a
 * failed comparison of cards print their properties instead of a bare pointer.
 */
#pragma once

#include "document/registerdocument.h"
#include "model/registercard.h"
#include "testsupport.h"

#include <initializer_list>
#include <ostream>
#include <utility>

namespace registers {

// Cards show as their text in failure messages.
inline void PrintTo(const CardPtr &card, std::ostream *os)
{
    *os << (card ? card->propertyListValue().isNone()
                    ? std::string("<card without properties>")
                    : RegisterCard::stringForValue(card->propertyListValue()).toStdString()
                 : std::string("<no card>"));
}

namespace test {

inline PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

inline CardPtr card(std::initializer_list<std::pair<const char *, PlistValue>> properties)
{
    PlistDict d;
    for (const auto &[key, value] : properties)
        d.append(QString::fromUtf8(key), value);
    return RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d)));
}

// Columns for the keys, cards added, the history forgotten: a document as if just opened.
inline void fill(RegisterDocument &doc, const QStringList &columns, const QList<CardPtr> &cards)
{
    // Off while filling, so that the setup registers no undo step; it has to be on again before
    // the test makes changes of its own.
    doc.undoManager().disableUndoRegistration();
    for (const QString &key : columns)
        doc.insertColumn(doc.makeColumn(key, key), -1);
    for (const CardPtr &c : cards)
        doc.addCard(c);
    doc.undoManager().enableUndoRegistration();
    doc.finishEvent();
    // Comes after finishEvent(), so that whatever the end of the event closes or registers is
    // dropped too and the test starts with nothing to undo.
    doc.undoManager().removeAllActions();
    doc.undoManager().setClean();
}

} // namespace test

} // namespace registers
