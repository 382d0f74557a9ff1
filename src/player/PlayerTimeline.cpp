/*
 * Keeps a timeline's visible window and its A/B marks as fractions 0..1 of the recording. Zoom and
 * Follow move the window and then always call Normalise, which orders, widens and clamps it.
 */
#include "player/PlayerTimeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvant {

namespace {
constexpr double SecondDays = 1.0 / 86400.0;
} // namespace

void TTimelineState::Normalise(double totalDays) {
    if (VisibleEnd < VisibleStart) std::swap(VisibleStart, VisibleEnd);
    // The narrowest window is half a second as a fraction of the length. For example, totalDays 1
    // gives about 5.8e-6, and totalDays 0 gives 0.5.
    const double minimum = std::min(1.0, (0.5 * SecondDays) / (std::max(0.0, totalDays) + SecondDays));
    if (VisibleEnd - VisibleStart < minimum) {
        const double centre = (VisibleStart + VisibleEnd) / 2;
        VisibleStart = centre - minimum / 2;
        VisibleEnd = centre + minimum / 2;
    }
    // The window is shifted back inside 0..1 rather than cut, so its width survives unless it is
    // wider than 1.
    if (VisibleEnd > 1) {
        VisibleStart -= VisibleEnd - 1;
        VisibleEnd = 1;
    }
    if (VisibleStart < 0) {
        VisibleEnd -= VisibleStart;
        VisibleStart = 0;
    }
    VisibleEnd = std::min(VisibleEnd, 1.0);
}

void TTimelineState::Zoom(double factor, double centre, double totalDays) {
    const double span = std::fabs(VisibleEnd - VisibleStart) / factor;
    VisibleStart = centre - span / 2;
    VisibleEnd = centre + span / 2;
    Normalise(totalDays);
}

void TTimelineState::SetA(double position) {
    MarkA = position;
    if (MarkB <= MarkA) MarkB = 1.0;
}

void TTimelineState::SetB(double position) {
    MarkB = position;
    if (MarkA >= MarkB) MarkA = 0;
}

bool TTimelineState::Follow(double position, double totalDays) {
    const double span = VisibleEnd - VisibleStart;
    // Passing 95% of the window moves it so the position sits at 10% of the span. Falling before
    // it centres the position. The method returns false when nothing moved.
    if (position > VisibleEnd - 0.05 * span && VisibleEnd < 1.0) {
        VisibleStart = position - 0.1 * span;
    } else if (position < VisibleStart) {
        VisibleStart = position - 0.5 * span;
    } else {
        return false;
    }
    VisibleEnd = VisibleStart + span;
    Normalise(totalDays);
    return true;
}

} // namespace korvant
