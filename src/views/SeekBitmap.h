// The seek strip above the graphs: slider track, a ruler of time into the recording above it, a
// ruler of clock time below, the coloured spans, and the knob with its two time labels.
#pragma once

#include "infra/Utils.h"
#include "views/MyBitmap.h"

namespace korvant {

class TSeekBitmap : public TMyBitmap {
public:
    explicit TSeekBitmap(TBS_Image* image);

    // After a resize, a new entry or a zoom change. zoomFrom .. zoomTo is the visible part
    // (fractions of the span); selections are relative to the left margin.
    void Redraw(const QColor& backColour, const TSelections& selections, TDateTime spanStart,
                TDateTime spanEnd, long double zoomFrom, long double zoomTo);
    // precision: 0 whole seconds, 1 tenths, 2 hundredths, 3 milliseconds on the knob's label.
    void DrawPosition(int precision, long double position);
    // The position under x (clamped to the visible part); onKnob when x is within 4 pixels of
    // the knob last drawn.
    long double PositionAt(int x, bool& onKnob) const;

    int32_t BarHeight = 10;
    TDateTime SpanStart = 0;
    TDateTime SpanEnd = 0;
    long double ZoomFrom = 0;
    long double ZoomTo = 1;
    int32_t KnobX = -1000;
    int32_t Margin = 0;
};

// The knob label's detail level for a time per pixel (in seconds).
int SeekPrecision(double secondsPerPixel);

} // namespace korvant
