/*
 * Keeps the seek bar's visible range valid: Zoom and Follow move the range and then call
 * Normalise, which orders it, widens it to a minimum set by the entry's length and slides it back
 * inside 0..1. SetA and SetB keep A before B by resetting the other mark.
 */
#include "player/playback/TimelineState.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvant {

void TTimelineState::Normalise(TMediaTime length) {
    if (VisibleEnd < VisibleStart) std::swap(VisibleStart, VisibleEnd);
    // For example, a 9 s entry gives 0.5 / 10 = 0.05, and a zero-length entry gives 0.5.
    const double minimum = std::min(1.0, 0.5 / (std::max(0.0, MediaTimeToSeconds(length)) + 1.0));
    if (VisibleEnd - VisibleStart < minimum) {
        const double centre = (VisibleStart + VisibleEnd) / 2;
        VisibleStart = centre - minimum / 2;
        VisibleEnd = centre + minimum / 2;
    }
    if (VisibleEnd > 1) {
        // The range slides left keeping its width; the final min catches a range wider than 1.
        VisibleStart -= VisibleEnd - 1;
        VisibleEnd = 1;
    }
    if (VisibleStart < 0) {
        VisibleEnd -= VisibleStart;
        VisibleStart = 0;
    }
    VisibleEnd = std::min(VisibleEnd, 1.0);
}

void TTimelineState::Zoom(double factor, double centre, TMediaTime length) {
    const double span = std::fabs(VisibleEnd - VisibleStart) / factor;
    VisibleStart = centre - span / 2;
    VisibleEnd = centre + span / 2;
    Normalise(length);
}

void TTimelineState::SetA(double position) {
    MarkA = position;
    if (MarkB <= MarkA) MarkB = 1.0;
}

void TTimelineState::SetB(double position) {
    MarkB = position;
    if (MarkA >= MarkB) MarkA = 0;
}

bool TTimelineState::Follow(double position, TMediaTime length) {
    const double span = VisibleEnd - VisibleStart;
    // Near the right edge the view pages on, leaving the position 10% in; a position before the
    // view puts it half a span in.
    if (position > VisibleEnd - 0.05 * span && VisibleEnd < 1.0) {
        VisibleStart = position - 0.1 * span;
    } else if (position < VisibleStart) {
        VisibleStart = position - 0.5 * span;
    } else {
        return false;
    }
    VisibleEnd = VisibleStart + span;
    Normalise(length);
    return true;
}

} // namespace korvant
