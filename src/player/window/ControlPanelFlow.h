// Where the control panel's controls go: columns filled top to bottom, a control beside the one
// before it when the two fit in the column's width (with 10 % to spare), below it while it fits
// in the panel's height, else in a new column.
#pragma once

#include <QPoint>
#include <QSize>
#include <vector>

namespace korvant {

struct TFlowResult {
    std::vector<QPoint> Positions;
    int UsedWidth = 0; // right edge of the rightmost control plus the left margin
};

TFlowResult FlowControls(const std::vector<QSize>& sizes, int panelHeight, int marginLeft, int marginTop);

// Height of the panel docked under the right column, by its width.
int DockedControlPanelHeight(int width, bool speedGaugeVisible, int buttonGroupHeight);

} // namespace korvant
