/*
 * Draws the timeline graph strips. A table of facts per TGraphKind (series, letter, menu key,
 * colour key, minimum range) feeds the free lookup functions and the TGraphicOf template. Resize
 * sets the top and bottom margins that DrawGraph scales into. DrawGraph stores the visible range,
 * lets the kind prepare its columns, then draws axes, grid labels, the curve and peak labels onto
 * Background. DrawMarker later copies Background to the image, adds the playing-position line from
 * the stored range and calls Shown.
 */
#include "views/Graphics.h"

#include "infra/Locale.h"

#include <cmath>

namespace korvant {

namespace {

// 6 s expressed in days: 6 / 86400 = 6.9444e-5, the unit the column Time values are compared in.
constexpr double BreakGap = 6.9444e-5; // 6 s without a value over more than three columns

struct TKindFacts {
    TGraphKind Kind;
    TMovingSeries Series;
    const char* Letter;
    const char* MenuKey;
    const char* ColourKey;
    // Smallest half-scale of the strip; it is also the grid step unit, and a tenth of it is the
    // rounding unit for peak labels.
    double MinRange;
};

constexpr TKindFacts Facts[] = {
    {TGraphKind::Speed, TMovingSeries::Speed, "S", "N_View_Graphics_S", "colorGraph_S", 10},
    {TGraphKind::Altitude, TMovingSeries::Altitude, "H", "N_View_Graphics_H", "colorGraph_H", 5},
    {TGraphKind::GsensorG, TMovingSeries::Change, "G", "N_View_Graphics_G", "colorGraph_G", 0.1},
    {TGraphKind::GsensorV, TMovingSeries::Magnitude, "V", "N_View_Graphics_V", "colorGraph_G", 0.1},
    {TGraphKind::GsensorX, TMovingSeries::X, "X", "N_View_Graphics_X", "colorGraph_X", 0.1},
    {TGraphKind::GsensorY, TMovingSeries::Y, "Y", "N_View_Graphics_Y", "colorGraph_Y", 0.1},
    {TGraphKind::GsensorZ, TMovingSeries::Z, "Z", "N_View_Graphics_Z", "colorGraph_Z", 0.1},
};

// Linear search; a kind missing from the table gets Speed's facts.
const TKindFacts& FactsOf(TGraphKind kind) {
    for (const auto& facts : Facts)
        if (facts.Kind == kind) return facts;
    return Facts[0];
}

// Text drawn on the label background colour, as the axis labels are.
void OpaqueText(QPainter& painter, int x, int y, const QString& text, const QColor& back) {
    const QFontMetrics metrics = painter.fontMetrics();
    // The filled rectangle hides grid lines under the label.
    painter.fillRect(x, y, metrics.horizontalAdvance(text), metrics.height(), back);
    draw::TextOut(painter, x, y, text);
}

} // namespace

QString GraphNumber(double value) {
    // -0 compares equal to 0, so this turns it into +0.
    if (value == 0) value = 0; // no "-0"
    // Up to 12 significant digits without trailing zeros: 0.1 + 0.2 prints as "0.3", or "0,3" when
    // the separator is a comma.
    QString text = QString::number(value, 'g', 12);
    const std::string separator = DecimalSeparator();
    if (separator != ".") text.replace('.', QString::fromStdString(separator));
    return text;
}

TMovingSeries GraphSeries(TGraphKind kind) {
    return FactsOf(kind).Series;
}
const char* GraphMenuKey(TGraphKind kind) {
    return FactsOf(kind).MenuKey;
}
const char* GraphLetter(TGraphKind kind) {
    return FactsOf(kind).Letter;
}
const char* GraphColourKey(TGraphKind kind) {
    return FactsOf(kind).ColourKey;
}
double GraphMinRange(TGraphKind kind) {
    return FactsOf(kind).MinRange;
}

TMyGraphic::TMyGraphic(TBS_Image* image, int leftMargin, double minRange, std::string_view colourKey)
    : TMyBitmap(image), LeftMargin(leftMargin), MinRange(minRange), Colour(ViewColor(colourKey)) {}

void TMyGraphic::Resize() {
    TMyBitmap::Resize();
    const int th = QFontMetrics(ViewFont(8)).height();
    // With th = 14, a strip 60 px or taller gets TopMargin 14 so the top label fits whole; shorter
    // strips get 8. BottomMargin is 8, enough for a label centred on the lowest tick.
    TopMargin = Height() >= 60 ? th : th / 2 + 1;
    BottomMargin = th / 2 + 1;
}

void TMyGraphic::DrawBorders() {
    const int w = Width(), h = Height();
    QPainter painter(&Background);
    painter.setPen(ViewColor("colorGraphBorderT"));
    draw::Line(painter, 0, 0, w - 1, 0);
    painter.setPen(ViewColor("colorGraphBorderB"));
    draw::Line(painter, w - 1, h - 1, 0, h - 1);
}

void TMyGraphic::DrawMarker(long double position) {
    CopyBackground();
    const int w = Width(), h = Height();
    // The RangeTo > RangeFrom test also covers the state before any DrawGraph, where both are 0,
    // and avoids dividing by zero.
    if (RangeTo > RangeFrom && RangeFrom <= position && position <= RangeTo) {
        // Example: w = 500, LeftMargin 40, range 0.2..0.6 and position 0.4 give 40 + 420 * 0.5 =
        // 250.
        const int x =
            LeftMargin + PixelRound(static_cast<double>((w - 2 * LeftMargin) * (position - RangeFrom) /
                                                        (RangeTo - RangeFrom)));
        if (LeftMargin <= x && x <= w - LeftMargin) {
            QPainter painter(&Image->Picture());
            // Each pixel becomes the inverse of (pen OR screen): visible on any curve or span.
            painter.setCompositionMode(QPainter::RasterOp_NotSourceAndNotDestination);
            painter.setPen(QColor(255, 0, 0));
            draw::Line(painter, x, 0, x, h);
        }
    }
    Shown();
}

void TMyGraphic::DrawGraph(std::vector<TGraphColumn> columns, const TSelections& selections,
                           long double rangeFrom, long double rangeTo) {
    RangeFrom = rangeFrom;
    RangeTo = rangeTo;
    // Empty input still stores the range, but leaves Background as it was.
    if (columns.empty()) return;
    PrepareColumns(columns);
    const int w = Width(), h = Height(), left = LeftMargin;
    const int n = static_cast<int>(columns.size());

    double m = 0;
    AllPositive = true;
    for (int i = 0; i < n; ++i) {
        m = std::max({m, std::abs(columns[i].Min), std::abs(columns[i].Max)});
        // Column 0's minimum does not clear AllPositive; empty columns still count towards m.
        if (i >= 1 && columns[i].Min < 0) AllPositive = false;
    }
    const double minRange = static_cast<double>(MinRange);
    // Keeps near-flat data from filling the strip: a speed series peaking at 3 is scaled to m =
    // 10.5.
    if (1.05 * minRange > m) m = 1.05 * minRange;

    DrawSelections(left, selections);
    // All-positive data puts zero on the bottom margin; otherwise zero is midway between the
    // margins. yOf maps m to TopMargin.
    ZeroY = AllPositive ? h - BottomMargin : (h + TopMargin - BottomMargin) / 2;
    const int plot = ZeroY - TopMargin;
    auto yOf = [&](double v) { return ZeroY - PixelRound(v / m * plot); };

    QPainter painter(&Background);
    painter.setFont(ViewFont(8));
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    const QColor axis = ViewColor("colorGraphOS"), grid = ViewColor("colorGraphOSm");
    const QColor text = ViewColor("colorGraphText"), back = ViewColor("colorGraphBG");

    painter.setPen(axis);
    draw::Line(painter, left, 0, left, h);
    draw::Line(painter, w - left, 0, w - left, h);
    draw::Line(painter, left, ZeroY, w - left, ZeroY);
    // Grows the step by whole MinRange until ticks are at least 1.2 text heights apart. Example:
    // plot 40, th 14, m 100, MinRange 10: spacing is 4, 8, 12, 16, then 20 px at step 50.
    double step = minRange;
    for (int k = 1; k < 1000 && plot / (m / step) < 1.2 * th; ++k)
        step = (k + 1) * minRange;
    // Value 0 is visited for both signs; ticks outside the margins are skipped, so an all-positive
    // strip shows no negative ones.
    for (int i = 0; i * step < m; ++i) {
        const double v = i * step;
        for (const int k : {-1, 1}) {
            const int y = ZeroY - PixelRound(k * v * plot / m);
            if (y < TopMargin || y > h - BottomMargin) continue;
            painter.setPen(axis);
            draw::Line(painter, left - 1, y, left + 1, y);
            const QString label = GraphNumber(k * v);
            painter.setPen(text);
            OpaqueText(painter, left - metrics.horizontalAdvance(label) - 2, y - th / 2, label, back);
            if (y != ZeroY) {
                painter.setPen(grid);
                draw::Line(painter, left + 1, y, w - left, y);
            }
        }
    }
    painter.setPen(text);
    const QString letter = Letter();
    OpaqueText(painter, w - left / 2 - metrics.horizontalAdvance(letter) / 2,
               (h + TopMargin - BottomMargin) / 2 - th / 2, letter, back);

    // The curve: one vertical stroke per column, joined to the column before unless the data
    // has a gap there.
    painter.setPen(Colour);
    int p = -1;
    bool joined = false;
    for (int i = 0; i < n; ++i) {
        const TGraphColumn& column = columns[i];
        if (column.Count <= 0) continue;
        // A break needs more than three columns and more than 6 s between drawn columns, or a zero
        // time with over 50 columns.
        if (p >= 0 &&
            ((i - p > 3 && column.Time - columns[p].Time > BreakGap) || (column.Time == 0 && i - p > 50)))
            joined = false;
        const int a = yOf(column.Max), b = yOf(column.Min);
        if (joined) {
            const int pa = yOf(columns[p].Max), pb = yOf(columns[p].Min);
            // y grows downwards: a column wholly above the previous one joins its bottom to the
            // previous top, and one wholly below joins the other way. Overlapping columns already
            // touch, so they are joined only across skipped columns.
            if (b <= pa)
                draw::Line(painter, left + p, pa, left + i, b);
            else if (a >= pb)
                draw::Line(painter, left + p, pb, left + i, a);
            else if (p < i - 1)
                draw::Line(painter, left + p, pa, left + i, a);
        } else {
            joined = true;
        }
        if (a != b)
            draw::Line(painter, left + i, a, left + i, b + 1);
        else
            draw::Pixel(painter, left + i, a, Colour);
        p = i;
    }

    // Labels on the five highest peaks, each hill labelled once.
    const double labelUnit = minRange / 10;
    // Each round takes the column with the largest magnitude still counted, using Min when it
    // outweighs Max. The label is rounded to MinRange/10, so a speed peak of 87.6 reads 88.
    for (int round = 0; round < 5; ++round) {
        int c = -1;
        double best = -1, peak = 0;
        for (int i = 0; i < n; ++i) {
            if (columns[i].Count <= 0) continue;
            const double value = -columns[i].Min > columns[i].Max ? columns[i].Min : columns[i].Max;
            if (std::abs(value) > best) {
                best = std::abs(value);
                peak = value;
                c = i;
            }
        }
        if (c < 0) continue;
        const int y = yOf(peak);
        painter.setPen(text);
        draw::Line(painter, left + c, y - 1, left + c, y + 2);
        draw::Line(painter, left + c - 1, y, left + c + 2, y);
        const QString label = GraphNumber(std::nearbyint(peak / labelUnit) * labelUnit);
        const int labelWidth = metrics.horizontalAdvance(label);
        // Positive peaks are labelled above the point, clamped to y >= 1; negative ones below,
        // kept inside the strip.
        draw::TextOut(painter, left + c + 2, peak >= 0 ? std::max(1, y - th) : std::min(y, h - th), label);

        // Columns within reach of the peak are always removed from later rounds. Further out,
        // removal goes on only while the curve keeps falling. A 20 px label gives reach 50.
        const int reach = 2 * labelWidth + 10;
        for (const int direction : {1, -1}) {
            int lastY = yOf(columns[c].Max);
            for (int i = c + direction; i >= 0 && i < n; i += direction) {
                TGraphColumn& column = columns[i];
                if (column.Count <= 0) continue;
                const int columnY = yOf(column.Max);
                if (std::abs(i - c) > reach && columnY < lastY) break;
                lastY = columnY;
                column.Count = 0;
            }
        }
        columns[c].Count = 0;
    }
}

// --- the seven kinds ---

template <> void TGraphicOf<TGraphKind::Altitude>::PrepareColumns(std::vector<TGraphColumn>& columns) const {
    // An altitude of 0 m is a missing value, not sea level.
    for (size_t i = 1; i < columns.size(); ++i) {
        TGraphColumn& column = columns[i];
        if (column.Count <= 0) continue;
        if (column.Min == 0) column.Min = column.Max;
        if (column.Max == 0) column.Count = 0;
    }
}

std::unique_ptr<TMyGraphic> CreateGraphic(TGraphKind kind, TBS_Image* image, int leftMargin) {
    switch (kind) {
    case TGraphKind::Speed:
        return std::make_unique<TSpeedGraphic>(image, leftMargin);
    case TGraphKind::Altitude:
        return std::make_unique<TAltitudeGraphic>(image, leftMargin);
    case TGraphKind::GsensorG:
        return std::make_unique<TGsensorGGraphic>(image, leftMargin);
    case TGraphKind::GsensorV:
        return std::make_unique<TGsensorVGraphic>(image, leftMargin);
    case TGraphKind::GsensorX:
        return std::make_unique<TGsensorXGraphic>(image, leftMargin);
    case TGraphKind::GsensorY:
        return std::make_unique<TGsensorYGraphic>(image, leftMargin);
    case TGraphKind::GsensorZ:
        return std::make_unique<TGsensorZGraphic>(image, leftMargin);
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

} // namespace korvant
