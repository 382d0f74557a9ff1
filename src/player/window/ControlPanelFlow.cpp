/*
 * Places the control panel's controls in columns and gives the docked panel's height. FlowControls
 * tries each control beside the one before it, then below it, then at the top of a new column. As
 * it goes, it tracks the column's width and the rightmost edge.
 */
#include "player/window/ControlPanelFlow.h"

#include <algorithm>

namespace korvant {

namespace {
constexpr int GapX = 8;
constexpr int GapY = 4;
} // namespace

TFlowResult FlowControls(const std::vector<QSize>& sizes, int panelHeight, int marginLeft, int marginTop) {
    TFlowResult result;
    int columnLeft = marginLeft;
    int columnWidth = 0;
    QPoint previous;
    QSize previousSize;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QSize size = sizes[i];
        QPoint at;
        if (i == 0) {
            at = QPoint(columnLeft, marginTop);
        } else if (1.1 * columnWidth > previousSize.width() + size.width()) {
            // A control fits beside the previous one only if 1.1 times the column width exceeds
            // both widths together. For example, 1.1 * 100 = 110 < 100 + 150, so a 150-wide strip
            // after a 100-wide group does not go beside it.
            at = QPoint(previous.x() + previousSize.width() + GapX, previous.y());
        } else if (previous.y() + previousSize.height() + GapY + size.height() <= panelHeight) {
            at = QPoint(columnLeft, previous.y() + previousSize.height() + GapY);
        } else {
            columnLeft += columnWidth + GapX;
            columnWidth = 0;
            at = QPoint(columnLeft, marginTop);
        }
        // A control that would stick out at the bottom ends at the panel's bottom instead.
        if (at.y() + size.height() > panelHeight) at.setY(std::max(0, panelHeight - size.height()));
        // The column width is measured from the column's left edge to its widest right edge.
        columnWidth = std::max(columnWidth, at.x() + size.width() - columnLeft);
        result.Positions.push_back(at);
        result.UsedWidth = std::max(result.UsedWidth, at.x() + size.width() + marginLeft);
        previous = at;
        previousSize = size;
    }
    return result;
}

int DockedControlPanelHeight(int width, bool speedGaugeVisible, int buttonGroupHeight) {
    // Without the speed gauge the height is the button group's height plus 8, for example 56.
    if (!speedGaugeVisible) return buttonGroupHeight + 8;
    if (width >= 621) return 60;
    if (width >= 431) return 106;
    return 135;
}

} // namespace korvant
