#include "namedimages.h"

#include <QFile>
#include <QHash>

// The resources live in a static library, whose registration the linker would otherwise drop.
static void initApplicationResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace registers::NamedImages {

void ensureResources()
{
    static const bool done = [] {
        initApplicationResources();
        return true;
    }();
    Q_UNUSED(done);
}

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

bool exists(const QString &name)
{
    ensureResources();
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QIcon icon(const QString &name)
{
    // Icons are shared by every window; the SVG is parsed once per name.
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QIcon result;
    if (exists(name))
        result = QIcon(resourcePath(name));
    cache.insert(name, result);
    return result;
}

} // namespace registers::NamedImages
