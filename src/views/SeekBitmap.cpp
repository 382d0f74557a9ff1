/*
 * Draws the seek strip in two stages: Redraw paints the spans, rulers and track into the cached
 * background and stores the span and zoom, and DrawPosition copies that background and adds the
 * knob with its two labels. PositionAt maps a mouse x back to a position through the same stored
 * zoom and margin, and tests it against the knob recorded by the last DrawPosition that drew one.
 * Redraw has to run before DrawPosition after any change of size, span or zoom.
 */
#include "views/SeekBitmap.h"

#include "infra/Locale.h"
#include "infra/UtilsStr.h"
#include "library/FileItems.h"

#include <cmath>

namespace korvant {

namespace {

constexpr TDateTime ShortWindow = 1.0 / 360; // 4 minutes: both rulers count seconds

// The smallest multiple of unit whose count over the window fits n labels.
TDateTime RulerStep(TDateTime window, TDateTime unit, int n) {
    // trunc(window / (k unit)) <= n holds from k = floor(window / unit / (n + 1)) + 1 on; the
    // loop only settles rounding at the boundary.
    double k = std::max(1.0, std::floor(window / unit / (n + 1)));
    // Example: a 15-minute window counted in minutes with room for 5 labels starts at k = floor(15
    // / 6) = 2; 15 / 2 truncates to 7 > 5, so k becomes 3 and the step is 3 minutes.
    while (std::trunc(window / (k * unit)) > n)
        k += 1;
    return k * unit;
}

QString LongTime(TDateTime t) {
    return QString::fromStdString(FormatLongTime(t));
}

} // namespace

// A digit is shown only when one pixel is finer than it: at 0.05 s per pixel the label gets
// tenths.
int SeekPrecision(double secondsPerPixel) {
    if (secondsPerPixel < 0.01) return 3;
    if (secondsPerPixel < 0.1) return 1;
    return 0;
}

TSeekBitmap::TSeekBitmap(TBS_Image* image) : TMyBitmap(image) {
    const QFontMetrics metrics(ViewFont(8));
    // Half the width of a clock-sized label plus 4 pixels, room for a label centred on either end
    // of the track.
    Margin = metrics.horizontalAdvance("99:99:99") / 2 + 4;
}

void TSeekBitmap::Redraw(const QColor& backColour, const TSelections& selections, TDateTime spanStart,
                         TDateTime spanEnd, long double zoomFrom, long double zoomTo) {
    Resize();
    Fill(backColour);
    DrawSelections(Margin, selections);
    SpanStart = spanStart;
    SpanEnd = spanEnd;
    ZoomFrom = zoomFrom;
    ZoomTo = zoomTo;
    const int w = Width(), h = Height();
    const TDateTime span = spanEnd - spanStart;
    // a and b are the clock times at the visible ends; a one-hour span zoomed to 0.25 .. 0.5 gives
    // the quarter hour from 15 to 30 minutes in, which is counted in minutes.
    const TDateTime a = spanStart + static_cast<double>(span * zoomFrom);
    const TDateTime b = spanStart + static_cast<double>(span * zoomTo);
    const bool isShort = std::abs(b - a) < ShortWindow;
    const int usable = std::max(1, w - 2 * Margin);

    QPainter painter(&Background);
    painter.setFont(ViewFont(8));
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    const int mid = h / 2;
    if (a < b) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        const TDateTime unit = isShort ? OneSecond : 60 * OneSecond;
        auto xOf = [&](TDateTime offset) { return Margin + PixelRound(offset * usable / (b - a)); };
        {
            const int labelWidth = metrics.horizontalAdvance(isShort ? "99:99" : "99") + 20;
            const TDateTime step = RulerStep(b - a, unit, usable / labelWidth);
            int lastX = -100;
            // Ticks fall on multiples of step counted from the span start, beginning with the
            // first at or after the visible start; every tick gets a line, but a label only when
            // it clears the previous label, with lastX at -100 letting the first one through.
            for (TDateTime o = std::ceil((a - spanStart) / step) * step; o < b - spanStart; o += step) {
                const int x = xOf(o - (a - spanStart));
                const QString label =
                    QString::fromStdString(FormatDurationMs(std::llround(o * MsPerDay), isShort));
                const int lw = metrics.horizontalAdvance(label);
                if (lw < x - lastX) {
                    draw::TextOut(painter, x - lw / 2, mid - BarHeight / 2 - th, label);
                    lastX = x;
                }
                draw::Line(painter, x, mid, x, mid - BarHeight / 2 - 2);
            }
        }
        {
            const int labelWidth = metrics.horizontalAdvance("99:99:99") + 20;
            const TDateTime step = RulerStep(b - a, unit, usable / labelWidth);
            int lastX = -100;
            const TDateTime whole = std::floor(a);
            // Clock ticks are aligned to multiples of step from the start of a's whole day, so
            // with a 5-minute step they land on :00, :05 and so on.
            for (TDateTime t = whole + std::ceil((a - whole) / step) * step; t < b; t += step) {
                const int x = xOf(t - a);
                const QString label = LongTime(t);
                const int lw = metrics.horizontalAdvance(label);
                if (lw < x - lastX) {
                    draw::TextOut(painter, x - lw / 2, mid + BarHeight / 2 + 1, label);
                    lastX = x;
                }
                draw::Line(painter, x, mid, x, mid + BarHeight / 2 + 1);
            }
        }
    }
    painter.setPen(Qt::black);
    painter.setBrush(SystemColor("clBtnFace"));
    // The track is drawn last, over the tick bases, and reaches 5 pixels past each margin so a
    // knob of radius 5 fits at either end.
    draw::RoundRect(painter, Margin - 5, mid - 5, w - Margin + 5, mid + 5, 9);
    painter.end();
    CopyBackground();
    Shown();
}

void TSeekBitmap::DrawPosition(int precision, long double position) {
    CopyBackground();
    const int w = Width(), h = Height(), mid = h / 2;
    const TDateTime span = SpanEnd - SpanStart;
    // Milliseconds from the span start feed the upper label and the clock time the lower one; q is
    // the fraction of the visible part, and -1 when the zoom is empty puts x left of the margin.
    const int64_t ms = std::llround(static_cast<double>(span * position) * MsPerDay);
    const TDateTime clock = SpanStart + static_cast<double>(span * position);
    const double q =
        ZoomTo > ZoomFrom ? static_cast<double>((position - ZoomFrom) / (ZoomTo - ZoomFrom)) : -1;
    const int x = Margin + PixelRound((w - 2 * Margin) * q);
    // A knob outside the visible part leaves only the background and keeps KnobX at its last
    // value.
    if (x < Margin || x > w - Margin) {
        Shown();
        return;
    }
    QPainter painter(&Image->Picture());
    painter.setFont(ViewFont(8));
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    painter.setPen(Qt::black);
    draw::Line(painter, x, mid + 10, x, mid - 10);

    QString upper = QString::fromStdString(FormatDurationMs(ms, true));
    // Kept in 0..999 even for a negative ms; 61234 ms gets ".234" with precision 3 and ".2" with
    // precision 1.
    const int64_t part = ((ms % 1000) + 1000) % 1000;
    if (precision == 1) upper += "." + QString::number(part / 100);
    if (precision == 2) upper += "." + QString::fromStdString(IntToStrZero(part / 10, 2));
    if (precision == 3) upper += "." + QString::fromStdString(IntToStrZero(part, 3));
    auto label = [&](const QString& text, int top, int bottom, int textY) {
        const int lw = metrics.horizontalAdvance(text);
        painter.setPen(QColor(100, 100, 100));
        painter.setBrush(Qt::white);
        draw::RoundRect(painter, x - lw / 2 - 4, top, x + lw / 2 + 5, bottom, 5);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        draw::TextOut(painter, x - lw / 2, textY, text);
    };
    label(upper, 0, mid - 7, mid - 5 - th - 2);
    label(LongTime(clock), mid + 7, h, mid + 7);

    painter.setPen(Qt::black);
    painter.setBrush(SystemColor("clBtnHighlight"));
    draw::Ellipse(painter, x - 5, mid - 5, x + 5, mid + 5);
    painter.end();
    KnobX = x;
    Shown();
}

long double TSeekBitmap::PositionAt(int x, bool& onKnob) const {
    // Example: Margin 30 on a 330-pixel control leaves 270 pixels; x = 165 gives f = 0.5, halfway
    // between ZoomFrom and ZoomTo, and any x outside the track clamps to an end.
    const double f =
        std::clamp(static_cast<double>(x - Margin) / std::max(1, Width() - 2 * Margin), 0.0, 1.0);
    onKnob = std::abs(x - KnobX) < 5;
    return ZoomFrom + (ZoomTo - ZoomFrom) * f;
}

} // namespace korvant
