/*
 * Copies card data between PasteboardContents and QMimeData, one MIME format at a time. Reading
 * and the check for offered cards walk the same list of types, so they recognise the same formats.
 */
#include "pasteboardmime.h"

#include <QMimeData>

namespace registers {

// The new object has no parent: the caller owns it until a clipboard or drag takes it.
QMimeData *PasteboardMime::toMimeData(const PasteboardContents &contents)
{
    if (contents.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    for (const QString &format : contents.mimeFormats())
        mime->setData(format, contents.mimeData(format));
    return mime;
}

PasteboardContents PasteboardMime::fromMimeData(const QMimeData *data)
{
    PasteboardContents contents;
    if (!data)
        return contents;
    for (PasteboardContents::Type type : PasteboardContents::kReadingOrder) {
        const QString mime = PasteboardContents::mimeType(type);
        if (data->hasFormat(mime))
            contents.setMimeData(mime, data->data(mime));
    }
    return contents;
}

bool PasteboardMime::offersCards(const QMimeData *data)
{
    if (!data)
        return false;
    // Looks only at the format names, without fetching data.
    for (PasteboardContents::Type type : PasteboardContents::kReadingOrder)
        if (data->hasFormat(PasteboardContents::mimeType(type)))
            return true;
    return false;
}

} // namespace registers
