#pragma once

#include "model/registercard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace registers {

// Whom a document follows: the key under which it reads the cards selected in another register,
// the texts they held there, which the synchronization filter lets through, where they came from,
// and whether following is paused. Only the key is saved.
class Synchronization
{
public:
    const std::optional<QString> &key() const { return m_key; }
    // Answers whether the key changed; an equal key is the same key. The texts are kept.
    bool setKey(const std::optional<QString> &key);
    // A key that is neither missing nor empty.
    bool isFollowing() const { return m_key && !m_key->isEmpty(); }
    const std::optional<QStringList> &strings() const { return m_strings; }
    bool isFilterActive() const { return isFollowing() && m_strings && !m_strings->isEmpty(); }
    // The cards' texts under the key, each once, become the texts; answers whether they did
    // (not when the cards bring none or the same set again).
    bool takeSelection(const QList<CardPtr> &cards, const QString &sourceName = QString());
    // The name of the register whose selection gave the texts.
    const QString &sourceName() const { return m_sourceName; }
    // Answers whether the texts were there to forget.
    bool clearStrings();
    bool isPaused() const { return m_paused; }
    // Answers whether the state changed.
    bool setPaused(bool paused);

private:
    std::optional<QString> m_key;
    std::optional<QStringList> m_strings;
    QString m_sourceName;
    bool m_paused = false;
};

} // namespace registers
