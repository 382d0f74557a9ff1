/*
 * Turns zoom commands into a scale and a mode, and turns the scale, mode and pan into the
 * rectangles that place a picture in the video panel. ApplyZoomCommand changes only the zoom
 * state. PlaceVideo reads that state for the given picture and panel sizes, clamps the scale and
 * pan, and writes them back into the caller's TVideoZoom. The last two functions read a typed
 * percentage and build the Custom item's caption.
 */
#include "player/video/VideoZoom.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace korvant {

namespace {

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Right and bottom count past the last pixel, as the placement rules do.
struct TEdges {
    double Left, Top, Right, Bottom;
};

// QRect::right() is left + width - 1, so the exclusive right and bottom edges are built from the
// width and height instead.
TEdges EdgesOf(QRect r) {
    return {double(r.left()), double(r.top()), double(r.left() + r.width()), double(r.top() + r.height())};
}

QRect RoundedRect(double x0, double y0, double x1, double y1) {
    const int left = int(std::lround(x0));
    const int top = int(std::lround(y0));
    return QRect(left, top, int(std::lround(x1)) - left, int(std::lround(y1)) - top);
}

} // namespace

void ApplyZoomCommand(TVideoZoom& zoom, TZoomCommand command, QSize picture, QSize panel, double factor,
                      int percent) {
    if (command != TZoomCommand::None) {
        const int w = picture.width(), h = picture.height();
        const int wp = panel.width(), hp = panel.height();
        const bool wasCustom = zoom.Mode == TZoomMode::Custom;
        double old = 0;
        if (wasCustom) {
            old = zoom.Zoom;
        } else {
            // Coming from another mode starts at the largest power of factor that fits. For a
            // 640x480 picture in a 1000x700 panel with factor 2, a zoom of 2 would make it 1280
            // wide, so the zoom stays 1.
            zoom.Zoom = 1.0;
            if (w > 0 && h > 0) {
                while (w * zoom.Zoom * factor < wp + 1 && h * zoom.Zoom * factor < hp + 1)
                    zoom.Zoom *= factor;
                while ((w * zoom.Zoom > wp + 1 || h * zoom.Zoom > hp + 1) && zoom.Zoom > MinVideoZoom)
                    zoom.Zoom /= factor;
            }
        }
        // Because only a Custom zoom is divided here, the first zoom-out from another mode stops
        // at the fitted scale found above.
        if (command == TZoomCommand::Out && wasCustom) zoom.Zoom /= factor;
        if (command == TZoomCommand::In) zoom.Zoom *= factor;
        zoom.Mode = TZoomMode::Custom;
        // Only a step taken within Custom can return to Letterbox. The example picture fits at
        // min(1000/640, 700/480) ≈ 1.46, so a step from 1 to 2 crosses it and switches the mode.
        if (old > 0 && w >= 1 && h >= 1 && old != zoom.Zoom) {
            const double fit = std::min(double(wp) / w, double(hp) / h);
            if ((old < fit && fit < zoom.Zoom) || (zoom.Zoom < fit && fit < old))
                zoom.Mode = TZoomMode::Letterbox;
        }
        if (command == TZoomCommand::Percent) zoom.Zoom = percent / 100.0;
    }
    zoom.Zoom = std::clamp(zoom.Zoom, MinVideoZoom, MaxVideoZoom);
}

TVideoPlacement PlaceVideo(TVideoZoom& zoom, QSize picture, QRect panel) {
    zoom.Zoom = std::clamp(zoom.Zoom, MinVideoZoom, MaxVideoZoom);
    TVideoPlacement placement;
    const int w = picture.width(), h = picture.height();
    if (w < 1 || h < 1 || panel.width() < 1 || panel.height() < 1) {
        placement.VideoRect = placement.VisibleRect = panel;
        placement.Source = QRectF(QPointF(0, 0), QPointF(1, 1));
        placement.FillsPanel = true;
        return placement;
    }
    const TEdges r = EdgesOf(panel);
    const double rw = r.Right - r.Left, rh = r.Bottom - r.Top;
    double x0 = r.Left, y0 = r.Top, x1 = r.Right, y1 = r.Bottom;
    if (zoom.Mode == TZoomMode::Custom) {
        const double W = w * zoom.Zoom, H = h * zoom.Zoom;
        // Keeping PanX within [dX, 1 - dX] stops the picture's edge from moving inside the panel.
        // A picture 640 wide at zoom 2 in an 800-wide panel gives dX = 0.3125. A picture narrower
        // than the panel gets 0.5 and stays centred.
        const double dX = std::min(rw / 2 / w / zoom.Zoom, 0.5);
        zoom.PanX = std::max(std::min(1 - dX, zoom.PanX), dX);
        const double dY = std::min(rh / 2 / h / zoom.Zoom, 0.5);
        zoom.PanY = std::max(std::min(1 - dY, zoom.PanY), dY);
        // PanX = dX puts the picture's right edge on the panel's right edge; PanX = 1 - dX puts
        // its left edge on the panel's left edge.
        x0 = (r.Left + r.Right) / 2 - W * (1 - zoom.PanX);
        x1 = x0 + W;
        y0 = (r.Top + r.Bottom) / 2 - H * (1 - zoom.PanY);
        y1 = y0 + H;
    } else if (zoom.Mode == TZoomMode::PanAndScan) {
        const double a = rw / rh, v = double(w) / h;
        if (a < v) {
            const double width = rh * v;
            x0 = (r.Left + r.Right - width) / 2;
            x1 = (r.Left + r.Right + width) / 2;
        } else {
            const double height = rw / v;
            y0 = (r.Top + r.Bottom - height) / 2;
            y1 = (r.Top + r.Bottom + height) / 2;
        }
    }
    // Letterbox, Stretch and NotLinear keep the panel itself as the video rectangle.
    const QRect video = RoundedRect(x0, y0, x1, y1);
    QRect visible = panel;
    if (video.width() < panel.width() || video.height() < panel.height()) visible = video.intersected(panel);
    placement.VideoRect = video;
    placement.VisibleRect = visible;
    const TEdges v = EdgesOf(visible);
    // Source runs from the first pixel to the last. A picture 1280 wide at x = -240 in a panel
    // spanning 0..800 gives 240/1279 ≈ 0.188 to 1039/1279 ≈ 0.812. The max(1, …) keeps a one-pixel
    // picture from dividing by zero.
    const double wv = std::max(1, video.width() - 1), hv = std::max(1, video.height() - 1);
    placement.Source = QRectF(
        QPointF(Clamp01((v.Left - video.left()) / wv), Clamp01((v.Top - video.top()) / hv)),
        QPointF(Clamp01((v.Right - video.left() - 1) / wv), Clamp01((v.Bottom - video.top() - 1) / hv)));
    return placement;
}

double ParseZoomPercent(const QString& text) {
    QString t = text.trimmed();
    t.replace(',', '.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 100.0;
}

QString CustomZoomCaption(const QString& caption, const TVideoZoom& zoom) {
    QString base = caption;
    // Cutting at the first " (" drops an earlier percentage suffix, so "Custom (200%)" at zoom 0.5
    // becomes "Custom (50%)".
    if (const int cut = base.indexOf(" ("); cut >= 0) base.truncate(cut);
    if (zoom.Mode != TZoomMode::Custom) return base;
    return base + " (" + QString::number(std::lround(zoom.Zoom * 100)) + "%)";
}

} // namespace korvant
