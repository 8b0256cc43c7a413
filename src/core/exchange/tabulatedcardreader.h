#pragma once

#include "model/registercard.h"

#include <QByteArrayView>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace registers {

// Makes one card per record line of tab-separated text. Without keys the first non-blank line
// is the header: its fields, exactly as written, are the keys. Field i goes under key i;
// empty fields give nothing, fields beyond the last key are ignored, and a key named twice
// takes its leftmost non-empty field. Values pass the number recognition rule.
namespace TabulatedCardReader {
using CardHandler = std::function<void(const CardPtr &card)>;

// File bytes, decoded as TabSeparatedReader decodes them. A text whose cards would take
// more memory than one read may (MemoryBudget) gives no card: false, with the reason.
// `releaseBytes`: the bytes are the caller's own and not needed after the read, whose pages
// may then be handed back to the system as their cards are made (they read as zeros after).
bool readCards(QByteArrayView bytes, std::optional<QStringList> keys, const CardHandler &handler,
               QString *errorString = nullptr, bool releaseBytes = false);
bool readCards(QStringView text, std::optional<QStringList> keys, const CardHandler &handler,
               QString *errorString = nullptr);
QList<CardPtr> cards(QStringView text, std::optional<QStringList> keys, QString *errorString = nullptr);

// A real when the text is a number by the recognition rule, the text otherwise.
PlistValue valueForField(const QString &field);
// For a header's keys: true at every position whose key stands more than once (a card takes the
// first of their fields that holds a value). Shared by the tab-separated and the CSV readers.
std::vector<bool> repeatedKeys(const QStringList &keys);
// Whether a repeated key is met for the first time on this card (and notes it in `seen`).
bool firstOnCard(QSet<QString> &seen, const QString &key);

} // namespace TabulatedCardReader

} // namespace registers
