#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace registers {

// The application's images, looked up by the names the code uses ("TOOLBARITEM_NEW_CARD",
// "TableHeaderSortImage" and so on). They are SVG resources, so they stay sharp at any size.
// Their lines and marks are drawn in "currentColor", the ink, which the lookup takes from the
// palette, so that they stay visible on dark and on light backgrounds.
namespace NamedImages {

// Registers the application's resources; every lookup does it first.
void ensureResources();
QString resourcePath(const QString &name);
bool exists(const QString &name);
// A null icon when no image has the name. The ink is the application palette's WindowText.
QIcon icon(const QString &name);
QIcon icon(const QString &name, const QColor &ink);

} // namespace NamedImages

} // namespace registers
