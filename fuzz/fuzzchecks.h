#pragma once
// What every reader of outside text must hold for the cards it gives.

#include "model/plistxml.h"
#include "model/registercard.h"

namespace registers::fuzz {

// Every key and every text of the card can be written as XML; a trap otherwise.
inline void checkWritable(const CardPtr &card)
{
    if (const PlistDict *dict = card->propertyList()) {
        for (qsizetype i = 0; i < dict->size(); ++i) {
            if (!PlistXml::isWritableText(dict->keyAt(i)))
                __builtin_trap();
            if (dict->valueAt(i).isString() && !PlistXml::isWritableText(dict->valueAt(i).toText()))
                __builtin_trap();
        }
    }
}

} // namespace registers::fuzz
