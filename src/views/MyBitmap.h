// The base of every telemetry drawing (gauges, seek strip, graph strips): a cached background
// with what does not move, copied onto the picture control before the moving parts are painted,
// and the coloured spans that the seek strip and the graphs share.
#pragma once

#include "views/BS_Image.h"
#include "views/Colors.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvant {

// x positions read as pairs (a, b); a missing last b counts as a + 1.
struct TSelections {
    std::vector<int32_t> FileBounds;
    std::vector<int32_t> BrokenSpans;
    std::vector<int32_t> SelectionSpan;
    std::vector<int32_t> LockedSpans;
    bool operator==(const TSelections&) const = default;
};

// Nearest integer, halves to even.
int PixelRound(double value);


// The drawing font of the telemetry views.
QFont ViewFont(int pointSize);

// Drawing in the pixel rules of the views: rectangles and ellipses given by (x1, y1, x2, y2)
// cover x1 .. x2 - 1 and y1 .. y2 - 1; a line leaves out its end point; text is placed by the
// top-left corner of its cell.
namespace draw {
void Rectangle(QPainter& painter, int x1, int y1, int x2, int y2);
void RoundRect(QPainter& painter, int x1, int y1, int x2, int y2, int corner);
void Ellipse(QPainter& painter, int x1, int y1, int x2, int y2);
void Line(QPainter& painter, int x1, int y1, int x2, int y2);
void TextOut(QPainter& painter, int x, int y, const QString& text);
void Pixel(QPainter& painter, int x, int y, const QColor& colour);
// Replaces the connected area of `target` colour around (x, y) (control pixels) with `colour`.
void FloodFill(QImage& image, int x, int y, QRgb target, const QColor& colour);
} // namespace draw

class TMyBitmap {
public:
    explicit TMyBitmap(TBS_Image* image);
    virtual ~TMyBitmap() = default;
    TMyBitmap(const TMyBitmap&) = delete;
    TMyBitmap& operator=(const TMyBitmap&) = delete;

    // The picture and the background take the control's current size.
    virtual void Resize();
    void Fill(const QColor& colour);
    void DrawSelections(int left, const TSelections& selections);

    TBS_Image* Image; // not owned
    QImage Background;

    int Width() const { return width_; }
    int Height() const { return height_; }

protected:
    // Every drawing of the moving parts starts here, so painting never accumulates.
    void CopyBackground() { Image->Picture() = Background; }
    void Shown() { Image->PictureChanged(); }

private:
    int width_ = 0;
    int height_ = 0;
};

} // namespace korvant
