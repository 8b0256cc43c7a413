#pragma once

#include "document/registerdocument.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace registers::test {

// Keeps the tests away from the user's settings: a private configuration folder for the whole
// run, emptied before each test.
inline void isolateSettings()
{
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

inline void clearSettings()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Registers"), QStringLiteral("Registers"))
        .clear();
}

struct CardSpec
{
    QString name;
    QString city;
    qint64 amount;
};

// A small register: Name and City as text columns, Amount as an integer column, cards in the
// given order; the document is clean and its event finished.
inline void fillDocument(RegisterDocument &doc, const QList<CardSpec> &cards, bool withColumns = true)
{
    if (withColumns) {
        doc.insertColumn(doc.makeColumn(QStringLiteral("Name"), QStringLiteral("Name")), -1);
        doc.insertColumn(doc.makeColumn(QStringLiteral("City"), QStringLiteral("City")), -1);
        doc.insertColumn(doc.makeColumn(QStringLiteral("Amount"), QStringLiteral("Amount"), 1), -1);
    }
    for (const CardSpec &spec : cards) {
        CardPtr card = RegisterCard::create();
        card->setValue(PlistValue::text(spec.name), QStringLiteral("Name"));
        if (!spec.city.isEmpty())
            card->setValue(PlistValue::text(spec.city), QStringLiteral("City"));
        card->setValue(PlistValue::integer(spec.amount), QStringLiteral("Amount"));
        doc.addCard(card);
    }
    doc.finishEvent();
    doc.undoManager().removeAllActions();
    doc.undoManager().setClean();
}

inline QList<CardSpec> sampleCards()
{
    return {{QStringLiteral("Smith"), QStringLiteral("Berlin"), 10},
            {QStringLiteral("Jones"), QStringLiteral("Oslo"), 20},
            {QStringLiteral("Anderson"), QStringLiteral("Wien"), 1234},
            {QStringLiteral("Blacksmith"), QString(), 5},
            {QStringLiteral("Müller"), QStringLiteral("Łódź"), 7}};
}

inline std::unique_ptr<RegisterDocument> sampleDocument()
{
    auto doc = std::make_unique<RegisterDocument>();
    fillDocument(*doc, sampleCards());
    return doc;
}

} // namespace registers::test
