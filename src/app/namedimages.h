#pragma once

#include <QIcon>
#include <QString>

namespace registers {

// The application's images, looked up by the names the code uses ("TOOLBARITEM_NEW_CARD",
// "TableHeaderSortImage" and so on). They are SVG resources, so they stay sharp at any size.
namespace NamedImages {

// Registers the application's resources; every lookup does it first.
void ensureResources();
QString resourcePath(const QString &name);
bool exists(const QString &name);
// A null icon when no image has the name.
QIcon icon(const QString &name);

} // namespace NamedImages

} // namespace registers
