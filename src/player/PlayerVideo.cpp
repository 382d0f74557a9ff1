/*
 * Paints the chosen part of a picture into a widget according to the zoom mode and flips, and
 * picks one of three outputs for a renderer setting. The software and OpenGL widgets keep the last
 * view passed to ShowView and repaint it through PaintVideoView. The overlay widget only hands its
 * native window to a GStreamer sink and passes exposures to OnExpose. CreateVideoOutput tries the
 * OpenGL or X11-sink output only when that renderer is asked for and its check passes; otherwise
 * it returns the software widget.
 */
#include "player/PlayerVideo.h"

#include "media/gst/UnitPlaybackPipeline.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>

namespace korvant {

namespace {

// Source is in 0..1 of the picture. An edge below 1 gains one pixel, so for a 100-pixel-wide
// picture a right edge of 0.5 becomes 51. The result is clipped to the picture.
QRectF SourcePixels(const TVideoView& view) {
    const double w = view.Picture.width(), h = view.Picture.height();
    return QRectF(QPointF(view.Source.left() * w, view.Source.top() * h),
                  QPointF((view.Source.right() * w) + (view.Source.right() >= 1 ? 0 : 1),
                          (view.Source.bottom() * h) + (view.Source.bottom() >= 1 ? 0 : 1)))
        .intersected(QRectF(0, 0, w, h));
}

// The largest rectangle of the picture's aspect centred in `area`.
QRectF FitInside(QSizeF picture, const QRectF& area) {
    picture.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - picture.width() / 2, area.center().y() - picture.height() / 2,
                  picture.width(), picture.height());
}

} // namespace

void PaintVideoView(QPainter& painter, const QRect& target, const TVideoView& view) {
    painter.fillRect(target, Qt::black);
    // The black fill comes first, so letterbox bars and a missing picture both show black.
    if (view.Picture.isNull() || target.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Flips mirror the whole target around its centre.
    if (view.FlipV || view.FlipH) {
        // Scaling by -1 about the target's centre keeps the mirrored picture inside the same
        // rectangle.
        painter.translate(target.center());
        painter.scale(view.FlipH ? -1 : 1, view.FlipV ? -1 : 1);
        painter.translate(-target.center());
    }
    const QRectF source = SourcePixels(view);
    const QRectF area(target);
    switch (view.Mode) {
    case TZoomMode::Letterbox:
        painter.drawImage(FitInside(source.size(), area), view.Picture, source);
        break;
    case TZoomMode::NotLinear: {
        // The middle 60% of the picture keeps its aspect at the panel's height; the sides
        // take what is left, stretched.
        const double scale = area.height() / source.height();
        // Example: a 400x300 source in an 800x300 area gives scale 1 and middle 240. The sides are
        // (800-240)/2 = 280 each, taking 80 source pixels each. The middle 240 source pixels are
        // drawn 240 wide, so they keep their aspect.
        const double middle = source.width() * 0.6 * scale;
        // Widening happens only when the panel is wider than the whole picture drawn at the
        // panel's height.
        if (middle >= area.width() || area.width() <= source.width() * scale) {
            // No room to widen: kept in aspect, as in Letterbox.
            painter.drawImage(FitInside(source.size(), area), view.Picture, source);
            break;
        }
        const double side = (area.width() - middle) / 2;
        const double srcSide = source.width() * 0.2;
        painter.drawImage(QRectF(area.left(), area.top(), side, area.height()), view.Picture,
                          QRectF(source.left(), source.top(), srcSide, source.height()));
        painter.drawImage(
            QRectF(area.left() + side, area.top(), middle, area.height()), view.Picture,
            QRectF(source.left() + srcSide, source.top(), source.width() - 2 * srcSide, source.height()));
        painter.drawImage(QRectF(area.right() - side, area.top(), side, area.height()), view.Picture,
                          QRectF(source.right() - srcSide, source.top(), srcSide, source.height()));
        break;
    }
    // Any other mode fills the whole target with the visible part, regardless of aspect.
    default:
        painter.drawImage(area, view.Picture, source);
        break;
    }
    painter.restore();
}

TVideoOutputSoftware::TVideoOutputSoftware(QWidget* parent) : QWidget(parent) {
    setObjectName("VideoOutput");
    // paintEvent covers every pixel through the black fill, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
}

void TVideoOutputSoftware::ShowView(const TVideoView& view) {
    view_ = view;
    update();
}

void TVideoOutputSoftware::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintVideoView(painter, rect(), view_);
}

TVideoOutputOpenGL::TVideoOutputOpenGL(QWidget* parent) : QOpenGLWidget(parent) {
    setObjectName("VideoOutput");
    setMouseTracking(true);
}

void TVideoOutputOpenGL::ShowView(const TVideoView& view) {
    view_ = view;
    update();
}

void TVideoOutputOpenGL::paintGL() {
    // QPainter on a GL surface uploads the picture as a texture and draws it on the GPU.
    QPainter painter(this);
    PaintVideoView(painter, rect(), view_);
}

bool TVideoOutputOpenGL::Available() {
    // The context and surface are local and are destroyed on return. The check only proves that a
    // context can be made current on an offscreen surface.
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    return surface.isValid() && context.makeCurrent(&surface);
}

TVideoOutputOverlay::TVideoOutputOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("VideoOutput");
    // A window of its own for the sink; Qt neither paints it nor clears it.
    setAttribute(Qt::WA_NativeWindow, true);
    setAttribute(Qt::WA_DontCreateNativeAncestors, true);
    // Together with paintEngine returning nullptr, this keeps Qt from painting. paintEvent only
    // calls OnExpose, when it is set.
    setAttribute(Qt::WA_PaintOnScreen, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
}

uintptr_t TVideoOutputOverlay::WindowHandle() {
    return static_cast<uintptr_t>(winId());
}

void TVideoOutputOverlay::paintEvent(QPaintEvent*) {
    if (OnExpose) OnExpose();
}

const std::string& TVideoOutputOverlay::SinkName() {
    // The static is filled once per process, so the platform check and the sink probes run on the
    // first call only.
    static const std::string name = [] {
        if (QGuiApplication::platformName() != "xcb") return std::string();
        // XVideo scales on the graphics card; plain X images are the fallback every server has.
        for (const char* sink : {"xvimagesink", "ximagesink"})
            if (VideoSinkUsable(sink)) return std::string(sink);
        return std::string();
    }();
    return name;
}

IVideoOutput* CreateVideoOutput(TVideoRenderer renderer, QWidget* parent) {
    // With a non-null parent, Qt's parent-child ownership deletes the returned widget with its
    // parent.
    if (renderer == TVideoRenderer::OpenGL && TVideoOutputOpenGL::Available())
        return new TVideoOutputOpenGL(parent);
    if (renderer == TVideoRenderer::Simple && !TVideoOutputOverlay::SinkName().empty())
        return new TVideoOutputOverlay(parent);
    return new TVideoOutputSoftware(parent);
}

} // namespace korvant
