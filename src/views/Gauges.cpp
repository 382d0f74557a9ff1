/*
 * Paints three instruments onto TMyBitmap images: a speedometer with needle and read-out boxes, a
 * compass with a two-colour needle, and axis crosses carrying acceleration dots. Each constructor
 * prepares Background once, by recolouring the area around a loaded dial or by filling it and
 * drawing the fixed face. Each Draw calls CopyBackground to wipe the last frame, paints only the
 * changing parts with a QPainter on Image->Picture(), ends that painter and calls Shown().
 */
#include "views/Gauges.h"

#include "infra/UtilsStr.h"

#include <cmath>
#include <numbers>

namespace korvant {

namespace {

constexpr double DegreesToRadians = std::numbers::pi / 180.0;

// The first pass uses the fill colour for both pen and brush, so the edge matches the inside. The
// brushless outline pass runs only when the outline colour differs; the speedometer passes one
// colour twice and gets a single pass.
void FilledPolygon(QPainter& painter, const QPolygon& polygon, const QColor& fill, const QColor& outline) {
    painter.setPen(fill);
    painter.setBrush(fill);
    painter.drawPolygon(polygon);
    if (outline != fill) {
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(polygon);
    }
}

} // namespace

// Without decimals the value is rounded with std::nearbyint, and a space goes before the last
// three characters when the text has 4 to 6 of them. Example: 12345.4 gives "12345", five
// characters, so the space is inserted at index 2, giving "12 345"; 1234567 has seven and stays
// ungrouped.
QString SpeedometerDistanceText(int decimals, double distance) {
    if (decimals > 0) return QString::fromStdString(FormatFixed(distance, decimals));
    QString text = QString::number(static_cast<qlonglong>(std::nearbyint(distance)));
    if (text.size() >= 4 && text.size() <= 6) text.insert(text.size() - 3, QLatin1Char(' '));
    return text;
}

// --- speedometer ---

TSpeedBitmap::TSpeedBitmap(TBS_Image* image, const QColor& outsideColour) : TMyBitmap(image) {
    // Each fill starts at a corner and replaces the colour read from the top-left pixel, so only
    // corner areas of that colour take outsideColour.
    const int w = Width(), h = Height();
    // Whatever surrounds the dial takes the window colour.
    for (const QPoint corner : {QPoint(w - 1, h - 1), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(0, 0)})
        draw::FloodFill(Background, corner.x(), corner.y(), Background.pixel(0, 0), outsideColour);
}

void TSpeedBitmap::Draw(int decimals, double speed, double distance, double altitude) {
    CopyBackground();
    const int w = Width(), h = Height();
    QPainter painter(&Image->Picture());
    if (speed >= 0) {
        // The angle is speed + 180 degrees, with y growing downwards. Speed 0 gives 180°, putting
        // the tip 60 px out at (7, 67), to the left; speed 90 gives 270° and a tip at (67, 7), up;
        // speed 180 gives a tip at (127, 67), to the right.
        const double a = (speed + 180) * DegreesToRadians;
        const double s = std::sin(a), c = std::cos(a);
        // The needle's base is 12 px wide across the centre. At speed 0 (s = 0, c = -1) first is
        // (67, 61), and its mirror through (67, 67), 134 minus each coordinate, is (67, 73).
        const QPoint first(67 - PixelRound(6 * s), 67 + PixelRound(6 * c));
        const QPolygon needle{first, QPoint(67 + PixelRound(60 * c), 67 + PixelRound(60 * s)),
                              QPoint(134 - first.x(), 134 - first.y())};
        const QColor arrow = ViewColor("colorSpeedArrow");
        FilledPolygon(painter, needle, arrow, arrow);
    }
    const QColor text = ViewColor("colorSpeedText");
    painter.setPen(text);
    painter.setBrush(ViewColor("colorSpeedBG"));
    // Boxes stacked up from the bottom, centred on half: speed in h-44..h-5, distance in
    // h-60..h-46, altitude in h-74..h-62. They are drawn even when their value is hidden.
    const int half = w / 2;
    draw::RoundRect(painter, half - 30, h - 44, half + 30, h - 5, 10);
    draw::RoundRect(painter, half - 25, h - 60, half + 25, h - 46, 5);
    draw::RoundRect(painter, half - 17, h - 74, half + 17, h - 62, 5);
    painter.setBrush(Qt::NoBrush);
    if (speed >= 0) {
        painter.setFont(ViewFont(22));
        const QString value = QString::number(PixelRound(speed));
        const QFontMetrics metrics = painter.fontMetrics();
        // h - 24 is about the middle of the speed box; half the line height is taken off to centre
        // the line on it.
        draw::TextOut(painter, (w - metrics.horizontalAdvance(value)) / 2, h - 24 - metrics.height() / 2,
                      value);
    }
    painter.setFont(ViewFont(8));
    const QFontMetrics small = painter.fontMetrics();
    if (distance >= 0) {
        const QString value = SpeedometerDistanceText(decimals, distance);
        // Right-aligned, ending 4 px inside the distance box's right edge at half + 25.
        draw::TextOut(painter, half + 25 - small.horizontalAdvance(value) - 4, h - 53 - small.height() / 2,
                      value);
    }
    if (altitude != 0) {
        const QString value = QString::number(PixelRound(altitude));
        draw::TextOut(painter, (w - small.horizontalAdvance(value)) / 2, h - 68 - small.height() / 2, value);
    }
    painter.end();
    Shown();
}

// --- compass ---

TAzimutBitmap::TAzimutBitmap(TBS_Image* image, const QColor& backColour) : TMyBitmap(image) {
    // The fixed face is a white disc with a 2 px grey rim under a 1 px black outline, with ticks
    // at the left, right and bottom; the top mark is added on each Draw.
    Fill(backColour);
    const int w = Width(), h = Height();
    QPainter painter(&Background);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(150, 150, 150), 2));
    draw::Ellipse(painter, 0, 0, w, h);
    painter.setPen(Qt::black);
    draw::Ellipse(painter, 0, 0, w, h);
    draw::Line(painter, 0, h / 2, 4, h / 2);
    draw::Line(painter, w - 1, h / 2, w - 5, h / 2);
    draw::Line(painter, w / 2, h - 1, w / 2, h - 5);
}

void TAzimutBitmap::Draw(double bearing) {
    CopyBackground();
    const int w = Width(), h = Height();
    const int cx = w / 2, cy = h / 2;
    QPainter painter(&Image->Picture());
    painter.setPen(Qt::black);
    if (bearing >= 0) {
        const double a = bearing * DegreesToRadians;
        const double s = std::sin(a), c = std::cos(a);
        const double fw = std::max(1, w), fh = std::max(1, h);
        // Gives the full width of the w x h oval in direction (sin theta, cos theta); fw and fh
        // are at least 1 so it never divides by zero. For a 60 x 60 face it is 60 everywhere, so
        // length = 29 and halfWidth = 7.5.
        auto radius = [&](double theta) {
            return 1 / std::sqrt(std::pow(std::sin(theta) / fw, 2) + std::pow(std::cos(theta) / fh, 2));
        };
        const double length = radius(a) / 2 - 1;
        const double halfWidth = radius(a + std::numbers::pi / 2) / 8;
        const QPoint b1(cx - PixelRound(halfWidth * c), cy + PixelRound(halfWidth * s));
        const QPoint b2(w - b1.x(), h - b1.y());
        // Bearing 0 puts south straight down and north up; bearing 90 puts south right and north
        // left, so north turns against the heading. b1 and b2 lie across the needle, mirrored
        // through the centre.
        const QPoint south(cx + PixelRound(length * s), cy + PixelRound(length * c));
        const QPoint north(w - south.x(), h - south.y());
        FilledPolygon(painter, QPolygon{b1, south, b2}, QColor(255, 0, 0), QColor(255, 100, 100));
        FilledPolygon(painter, QPolygon{b1, north, b2}, QColor(0, 0, 255), QColor(80, 80, 255));

        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        draw::RoundRect(painter, cx + 2, h / 4 - 3, cx + 19, h / 4 + 7, 5);
        painter.setBrush(Qt::NoBrush);
        painter.setFont(ViewFont(6));
        const QString value = QString::number(PixelRound(bearing));
        const QFontMetrics metrics = painter.fontMetrics();
        draw::TextOut(painter, cx + 10 - metrics.horizontalAdvance(value) / 2,
                      h / 4 + 2 - metrics.height() / 2, value);
    }
    // Drawn after the needle so the heading line, arrow head and hub stay on top, even when no
    // bearing is shown.
    painter.setPen(Qt::black);
    draw::Line(painter, cx, cy, cx, 0);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygon{QPoint(cx, 0), QPoint(cx - 3, 4), QPoint(cx + 3, 4)});
    draw::Ellipse(painter, cx - 2, cy - 2, cx + 3, cy + 3);
    painter.end();
    Shown();
}

// --- G-sensor cross ---

TGSensorBitmap::TGSensorBitmap(TBS_Image* image, const QColor& backColour) : TMyBitmap(image) {
    Fill(backColour);
    const int w = Width(), h = Height();
    // With w = 100: AxisLen = 40 and DiagLen = round(40 / 1.4) = 29. The horizontal axis is
    // centred at (47, h - 5), the vertical one at (95, 47) and the diagonal at (38, 38); Draw
    // reads these fields back.
    AxisLen = w / 2 - 10;
    DiagLen = PixelRound(AxisLen / 1.4);
    XAxisX = AxisLen + 7;
    XAxisY = h - 5;
    ZAxisX = w - 5;
    ZAxisY = AxisLen + 7;
    YAxisX = DiagLen + 9;
    YAxisY = DiagLen + 9;
    const int l = AxisLen, d = DiagLen;

    QPainter painter(&Background);
    painter.setPen(Qt::black);
    auto polyline = [&](QPoint a, QPoint b, QPoint c) {
        draw::Line(painter, a.x(), a.y(), b.x(), b.y());
        draw::Line(painter, b.x(), b.y(), c.x(), c.y());
    };
    {
        const int cx = XAxisX, cy = XAxisY;
        draw::Line(painter, cx - l - 5, cy, cx + l + 5, cy);
        draw::Line(painter, cx, cy - 3, cx, cy + 4);
        for (const int k : {-1, 1}) {
            draw::Line(painter, cx + k * l, cy - 2, cx + k * l, cy + 3);
            polyline({cx + k * (l + 3), cy - 2}, {cx + k * (l + 5), cy}, {cx + k * (l + 2), cy + 3});
        }
    }
    {
        const int cx = ZAxisX, cy = ZAxisY;
        draw::Line(painter, cx, cy - l - 5, cx, cy + l + 5);
        draw::Line(painter, cx - 3, cy, cx + 4, cy);
        for (const int k : {-1, 1}) {
            draw::Line(painter, cx - 2, cy + k * l, cx + 3, cy + k * l);
            polyline({cx - 2, cy + k * (l + 3)}, {cx, cy + k * (l + 5)}, {cx + 3, cy + k * (l + 2)});
        }
    }
    {
        const int cx = YAxisX, cy = YAxisY;
        draw::Line(painter, cx + d + 5, cy - d - 5, cx - d - 5, cy + d + 5);
        draw::Line(painter, cx - 2, cy - 2, cx + 3, cy + 3);
        for (const int k : {1, -1})
            draw::Line(painter, cx - k * d - 2, cy + k * d - 2, cx - k * d + 3, cy + k * d + 3);
        polyline({cx - d - 5, cy + d + 2}, {cx - d - 5, cy + d + 5}, {cx - d - 1, cy + d + 5});
        polyline({cx + d + 5, cy - d - 2}, {cx + d + 5, cy - d - 5}, {cx + d + 1, cy - d - 5});
    }
    painter.setFont(ViewFont(8));
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    draw::TextOut(painter, XAxisX - metrics.horizontalAdvance("x") / 2, XAxisY - th - 1, "x");
    draw::TextOut(painter, ZAxisX - metrics.horizontalAdvance("z") - 4, ZAxisY - th / 2, "z");
    draw::TextOut(painter, YAxisX - metrics.horizontalAdvance("y") - 2, YAxisY - th, "y");
}

void TGSensorBitmap::Draw(double x, double y, double z) {
    CopyBackground();
    QPainter painter(&Image->Picture());
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    auto dot = [&](int px, int py) { draw::Ellipse(painter, px - 2, py - 2, px + 3, py + 3); };
    // Far-off values (10 g hides a dot) stay far off without overflowing the pixel range.
    auto scaled = [](int length, double value) {
        return PixelRound(length * std::clamp(value, -1000.0, 1000.0));
    };
    // Positive x moves the dot left, positive z moves it down, and positive y moves it down-left
    // along the diagonal. Example: x = 0.5 with AxisLen 40 puts the dot 20 px left of XAxisX.
    dot(XAxisX - scaled(AxisLen, x), XAxisY);
    dot(ZAxisX, ZAxisY + scaled(AxisLen, z));
    dot(YAxisX - scaled(DiagLen, y), YAxisY + scaled(DiagLen, y));
    painter.end();
    Shown();
}

} // namespace korvant
