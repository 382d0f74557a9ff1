/*
 * Painting helpers with pixel edge rules: rectangles and ellipses cover x1..x2-1 and y1..y2-1, and
 * lines stop one pixel short of their end. TMyBitmap keeps an RGB32 copy of its image as
 * Background for these helpers to paint on. Resize replaces it with a fresh picture and hands that
 * to the image, and DrawSelections shades vertical spans across its full height.
 */
#include "views/MyBitmap.h"

#include "infra/Translate.h"

#include <QApplication>
#include <QPalette>
#include <cmath>
#include <string>

namespace korvant {

// The default rounding mode sends halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int PixelRound(double value) {
    return static_cast<int>(std::nearbyint(value));
}

QFont ViewFont(int pointSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    return font;
}

namespace draw {

// An empty or inverted rectangle draws nothing. Without a pen, the area is filled with the brush.
// With a pen, the outline is drawn one pixel smaller, so it ends on x2-1 and y2-1.
void Rectangle(QPainter& painter, int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    if (painter.pen().style() == Qt::NoPen) {
        painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), painter.brush());
        return;
    }
    painter.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void RoundRect(QPainter& painter, int x1, int y1, int x2, int y2, int corner) {
    if (x2 <= x1 || y2 <= y1) return;
    // corner is a diameter, so the radius is half of it.
    const qreal radius = corner / 2.0;
    painter.drawRoundedRect(QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1), radius, radius);
}

void Ellipse(QPainter& painter, int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    painter.drawEllipse(QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void Line(QPainter& painter, int x1, int y1, int x2, int y2) {
    // A zero-length line draws nothing.
    if (x1 == x2 && y1 == y2) return;
    // The end point is left out: step back one pixel along the major axis.
    const int dx = x2 - x1, dy = y2 - y1;
    if (std::abs(dx) >= std::abs(dy)) {
        const int endX = x2 - (dx > 0 ? 1 : -1);
        // The minor coordinate is interpolated at the shortened end. For example, from (0,0) to
        // (10,3), endX is 9 and endY rounds 2.7 to 3.
        const int endY = dx == 0 ? y2 : y1 + PixelRound(static_cast<double>(dy) * (endX - x1) / dx);
        painter.drawLine(x1, y1, endX, endY);
    } else {
        const int endY = y2 - (dy > 0 ? 1 : -1);
        const int endX = x1 + PixelRound(static_cast<double>(dx) * (endY - y1) / dy);
        painter.drawLine(x1, y1, endX, endY);
    }
}

void TextOut(QPainter& painter, int x, int y, const QString& text) {
    // y is the top of the text, and the ascent moves it down to the baseline that drawText
    // expects.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

void Pixel(QPainter& painter, int x, int y, const QColor& colour) {
    painter.fillRect(x, y, 1, 1, colour);
}

// Scan-line fill of the area connected to (x,y) whose colour equals target, with alpha forced
// opaque in every comparison. x and y are scaled by the device pixel ratio. It stops early if the
// start is outside, is not the target colour, or the fill equals the target, since filled pixels
// would then match again and be pushed forever.
void FloodFill(QImage& image, int x, int y, QRgb target, const QColor& colour) {
    const qreal scale = image.devicePixelRatio();
    const int w = image.width(), h = image.height();
    const int sx = static_cast<int>(x * scale), sy = static_cast<int>(y * scale);
    const QRgb fill = colour.rgb();
    target |= 0xFF000000;
    auto at = [&](int px, int py) { return reinterpret_cast<QRgb*>(image.scanLine(py)) + px; };
    if (sx < 0 || sy < 0 || sx >= w || sy >= h || (*at(sx, sy) | 0xFF000000) != target || fill == target)
        return;
    std::vector<QPoint> stack{{sx, sy}};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        QRgb* row = at(0, p.y());
        if ((row[p.x()] | 0xFF000000) != target) continue;
        int left = p.x(), right = p.x();
        while (left > 0 && (row[left - 1] | 0xFF000000) == target)
            --left;
        while (right + 1 < w && (row[right + 1] | 0xFF000000) == target)
            ++right;
        for (int i = left; i <= right; ++i)
            row[i] = fill;
        for (const int ny : {p.y() - 1, p.y() + 1}) {
            if (ny < 0 || ny >= h) continue;
            const QRgb* next = at(0, ny);
            // Only the first pixel of each run of target pixels in the row above and below is
            // pushed, which keeps the stack small.
            for (int i = left; i <= right; ++i)
                if ((next[i] | 0xFF000000) == target && (i == left || (next[i - 1] | 0xFF000000) != target))
                    stack.push_back({i, ny});
        }
    }
}

} // namespace draw

TMyBitmap::TMyBitmap(TBS_Image* image) : Image(image) {
    width_ = image->width();
    height_ = image->height();
    // Takes a copy of the image's picture, or a new one when it has none. Converting to RGB32 lets
    // FloodFill read its pixels as QRgb.
    Background = image->Picture().isNull() ? image->NewPicture() : image->Picture().copy();
    Background = Background.convertToFormat(QImage::Format_RGB32);
}

void TMyBitmap::Resize() {
    width_ = Image->width();
    height_ = Image->height();
    // Any drawing is discarded for a fresh picture of the new size, which the image then shares.
    Background = Image->NewPicture();
    Image->Picture() = Background;
}

void TMyBitmap::Fill(const QColor& colour) {
    Background.fill(colour);
}

void TMyBitmap::DrawSelections(int left, const TSelections& selections) {
    QPainter painter(&Background);
    // Spans are pairs of start and end columns shifted by left. A lone start, or an end not after
    // its start, becomes a one-pixel line in the line colour, so (5,5) covers column 5 only. The
    // groups are painted in order, so later ones cover earlier ones.
    auto paint = [&](const std::vector<int32_t>& spans, const QColor& fillColour, const QColor& lineColour) {
        for (size_t i = 0; i < spans.size(); i += 2) {
            const int a = spans[i] + left;
            int b = i + 1 < spans.size() ? spans[i + 1] + left : a + 1;
            if (b <= a) b = a + 1;
            if (b == a + 1)
                painter.fillRect(a, 0, 1, height_, lineColour);
            else
                painter.fillRect(a, 0, b - a, height_, fillColour);
        }
    };
    const QColor grey(200, 200, 200);
    paint(selections.LockedSpans, QColor(255, 255, 180), QColor(255, 255, 180));
    paint(selections.BrokenSpans, QColor(240, 240, 0), QColor(240, 240, 0));
    // The darker one-pixel lines are used only when there are at most four values, that is two
    // spans.
    paint(selections.FileBounds, grey, selections.FileBounds.size() <= 4 ? QColor(100, 100, 100) : grey);
    // The A-B selection goes over the files' shading, so it shows wherever it lies.
    const QColor highlight = SystemColor("clHighlight");
    paint(selections.SelectionSpan, highlight, highlight);
}

} // namespace korvant
