// The seek bar's view of the open entry: the visible part (zoom) and the A and B marks, as the
// bar draws and keeps them, in fractions 0..1 of the entry's span.
#pragma once

#include "infra/MediaTime.h"

namespace korvant {

struct TTimelineState {
    double VisibleStart = 0;
    double VisibleEnd = 1;
    double MarkA = 0;
    double MarkB = 0;

    // Swaps a reversed range, widens one below the shortest span (half a second of the entry
    // plus a second), and keeps it inside 0..1.
    void Normalise(TMediaTime length);
    // Zooms by `factor` (> 1 in) around `centre`.
    void Zoom(double factor, double centre, TMediaTime length);
    // A at the position (B back to the end when not after it), and the other way round.
    void SetA(double position);
    void SetB(double position);
    bool HasSelection() const { return MarkA < MarkB; }
    // Keeps the playing position in view while playing; true when the range moved.
    bool Follow(double position, TMediaTime length);
};

} // namespace korvant
