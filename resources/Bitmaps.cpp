#include "resources/Bitmaps.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QResource>
#include <QSvgRenderer>
#include <QThread>

#include <cstddef>

extern const unsigned char gnResourcesData[];
extern const std::size_t gnResourcesDataSize;

namespace resources {

namespace {

// Registered while the module is loaded: a function-local static, so the registration is undone
// when the module is unloaded (the host's QtCore outlives it).
class Registration {
public:
    Registration() { QResource::registerResource(gnResourcesData); }
    ~Registration() { QResource::unregisterResource(gnResourcesData); }
};

void ensureRegistered() {
    static Registration registration;
}

// A bitmap name is a plain word (letters, digits, '_', blanks); anything else names none.
QString pathOf(const QString &name) {
    ensureRegistered();
    const QString key = name.trimmed().toLower();
    for (QChar c : key) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u' ')
            return QString();
    }
    return key.isEmpty() ? QString() : QStringLiteral(":/bitmaps/%1.svg").arg(key);
}

// Grey and lighter, as the toolkit's disabled glyphs are.
QImage disabledVariant(QImage image) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            // Premultiplied: un-multiply, grey, lighten, multiply back.
            const int grey = qGray(qRed(p) * 255 / a, qGreen(p) * 255 / a, qBlue(p) * 255 / a);
            const int light = 128 + grey / 2;
            line[x] = qRgba(light * a / 255, light * a / 255, light * a / 255, a);
        }
    }
    return image;
}

// The glyph drawn from its art.
QPixmap draw(const QString &name, int size, bool disabled, qreal devicePixelRatio) {
    if (!Bitmaps::contains(name) || size <= 0)
        return {};
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid())
        return {};
    const int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    if (disabled)
        image = disabledVariant(image);
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

} // namespace

bool Bitmaps::contains(const QString &name) {
    const QString path = pathOf(name);
    return !path.isEmpty() && QFile::exists(path);
}

QPixmap Bitmaps::glyph(const QString &name, int size, bool disabled, qreal devicePixelRatio) {
    // A glyph is drawn from its SVG once per name, size and variant: buttons set theirs again
    // and again (the notes button after every record change), and parsing and drawing the art
    // each time cost more than the rest of the change. The pixmap cache is the GUI thread's.
    const bool cached = QCoreApplication::instance() &&
                        QThread::currentThread() == QCoreApplication::instance()->thread();
    const QString key = QStringLiteral("gnzelto-glyph:%1:%2:%3:%4")
                            .arg(name.trimmed().toLower())
                            .arg(size)
                            .arg(disabled ? 1 : 0)
                            .arg(devicePixelRatio);
    QPixmap found;
    if (cached && QPixmapCache::find(key, &found))
        return found;
    found = draw(name, size, disabled, devicePixelRatio);
    if (cached && !found.isNull())
        QPixmapCache::insert(key, found);
    return found;
}

QPixmap Bitmaps::picture(const QString &name, const QSize &size) {
    if (!contains(name) || size.isEmpty())
        return {};
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap Bitmaps::glyphStrip(const QString &name, int size) {
    const QPixmap normal = glyph(name, size);
    if (normal.isNull())
        return {};
    QPixmap strip(2 * size, size);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.drawPixmap(0, 0, normal);
    painter.drawPixmap(size, 0, glyph(name, size, true));
    return strip;
}

QIcon Bitmaps::icon(const QString &name) {
    if (!contains(name))
        return {};
    QIcon icon;
    for (int size : {16, 24, 25, 32}) {
        icon.addPixmap(glyph(name, size), QIcon::Normal);
        icon.addPixmap(glyph(name, size, true), QIcon::Disabled);
    }
    return icon;
}

} // namespace resources
