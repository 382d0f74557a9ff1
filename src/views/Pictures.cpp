/*
 * Finds the resource picture for a file-like name, preferring SVG over PNG, and turns it into an
 * image drawn at device pixels or into an icon.
 */
#include "views/Pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace korvant {

namespace {

// ":/pictures/NAME.svg" or ".png" for "NAME.bmp"; empty when neither exists.
QString PicturePath(const QString& name) {
    // completeBaseName drops only the last extension, so "Btn_Play.bmp" looks for
    // ":/pictures/Btn_Play.svg" first, then ".png".
    const QString base = ":/pictures/" + QFileInfo(name).completeBaseName();
    for (const char* extension : {".svg", ".png"}) {
        if (QFile::exists(base + extension)) return base + extension;
    }
    return {};
}

} // namespace

bool HasPicture(const QString& name) {
    return !PicturePath(name).isEmpty();
}

QImage LoadPicture(const QString& name, QSize size, qreal scale) {
    const QString path = PicturePath(name);
    if (path.isEmpty() || size.isEmpty()) return {};
    if (path.endsWith(".png")) {
        QImage image(path);
        if (image.isNull()) return {};
        // Scaling to size * scale and then setting the ratio makes the image draw at `size`
        // logical pixels; 16x16 at scale 2 gives 32x32 device pixels.
        image = image.scaled(size * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(scale);
        return image;
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon LoadPictureIcon(const QString& name) {
    const QString path = PicturePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace korvant
