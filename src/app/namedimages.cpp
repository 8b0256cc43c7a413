/*
 * Turns an image name and an ink colour into a QIcon backed by an SVG resource. A lookup tries its
 * cache first; on a miss it registers the resources, reads the SVG, writes the ink into its text
 * and hands the parsed renderer to an icon engine. The engine renders again from that one renderer
 * for each requested size, and passes pixmaps of modes other than Normal through the application
 * style.
 */
#include "namedimages.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

// The resources live in a static library, whose registration the linker would otherwise drop.
static void initApplicationResources()
{
    // The macro declares a function in the scope where it is expanded, so this function has to
    // stay outside every namespace.
    Q_INIT_RESOURCE(resources);
}

namespace registers::NamedImages {

namespace {

// Draws one inked SVG at whatever size is asked, so that scaled screens get sharp images.
class InkedSvgEngine : public QIconEngine
{
public:
    explicit InkedSvgEngine(std::shared_ptr<QSvgRenderer> renderer)
        : m_renderer(std::move(renderer))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The disabled look comes from the style, which works on pixmaps, so such an icon is
        // rasterised first, at the device's own pixel ratio. Other modes are drawn straight from
        // the SVG.
        if (mode == QIcon::Disabled) {
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
            return;
        }
        m_renderer->render(painter, fitted(rect));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Size 16x16 at scale 1.5 gives 24x24 pixels, which the ratio set at the end makes count
        // as 16x16 again. An empty size returns before a painter would be opened on a null pixmap.
        const QSize pixels = (QSizeF(size) * scale).toSize();
        QPixmap result(pixels);
        result.fill(Qt::transparent);
        if (pixels.isEmpty())
            return result;
        {
            // The block ends the painter before the style reads the pixmap.
            QPainter painter(&result);
            m_renderer->render(&painter, fitted(QRect(QPoint(0, 0), pixels)));
        }
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QApplication::palette();
            result = QApplication::style()->generatedIconPixmap(mode, result, &option);
        }
        result.setDevicePixelRatio(scale);
        return result;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return fitted(QRect(QPoint(0, 0), size)).size();
    }

    // Copies share the parsed renderer, so cloning does not parse the SVG again.
    QIconEngine *clone() const override { return new InkedSvgEngine(m_renderer); }
    QString key() const override { return QStringLiteral("InkedSvgEngine"); }

private:
    // The image keeps its proportions, centred in the rectangle.
    QRect fitted(const QRect &rect) const
    {
        const QSize natural = m_renderer->defaultSize();
        if (natural.isEmpty())
            return rect;
        // A 24x12 image in a 16x16 rectangle becomes 16x8 and starts 4 pixels down.
        QRect target(QPoint(0, 0), natural.scaled(rect.size(), Qt::KeepAspectRatio));
        target.moveCenter(rect.center());
        return target;
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace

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
    return icon(name, QApplication::palette().color(QPalette::WindowText));
}

QIcon icon(const QString &name, const QColor &ink)
{
    // Icons are shared by every window; the SVG is parsed once per name and ink.
    static QHash<QString, QIcon> cache;
    const QString key = name + QLatin1Char('\n') + ink.name(QColor::HexArgb);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QIcon result;
    QFile file(resourcePath(name));
    // exists() has to come first: it registers the resources that open() reads from.
    if (exists(name) && file.open(QIODevice::ReadOnly)) {
        QByteArray svg = file.readAll();
        svg.replace("currentColor", ink.name(QColor::HexRgb).toLatin1());
        auto renderer = std::make_shared<QSvgRenderer>(svg);
        if (renderer->isValid())
            result = QIcon(new InkedSvgEngine(std::move(renderer)));
    }
    // A null icon is cached too, so a missing or invalid image is not read again for the same ink.
    cache.insert(key, result);
    return result;
}

} // namespace registers::NamedImages
