// Laying out the main window for its size, and remembering the layout once a move, resize or
// splitter drag has ended (each settings write rewrites the settings file).
#include "infra/Reg.h"
#include "player/window/ControlPanel.h"
#include "player/window/ControlPanelFlow.h"
#include "player/window/FormMain.h"

#include <QSplitter>
#include <QTimer>
#include <iomanip>
#include <sstream>

namespace korvant {

void TFormMain::LayOutWindow() {
    LayOutControlPanel();
}

void TFormMain::LayOutControlPanel() {
    if (!controlPanel_->isVisible()) return;
    if (ProfileVideoOnly()) {
        const int width = panelRight_->width();
        const bool speedVisible = false; // the video-only profile hides the speed gauge
        controlPanel_->setFixedHeight(
            DockedControlPanelHeight(width, speedVisible, controlPanel_->ButtonGroupHeight()));
        controlPanel_->LayOut();
        return;
    }
    controlPanel_->setMinimumHeight(0);
    controlPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
    const int used = controlPanel_->LayOut();
    // The side panel takes what the controls use, at most half the bottom panel.
    const int width = std::min(used, panelBottom_->width() / 2);
    if (width > 0 && panelGraphicsAddon_->width() != width) panelGraphicsAddon_->setFixedWidth(width);
}

void TFormMain::SaveBoundsSoon() {
    if (!restoring_) saveBoundsTimer_->start();
}

void TFormMain::SaveBounds() {
    if (isMinimized()) return;
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    if (normal.isValid()) {
        WriteSettingInt("pos_Left", normal.left());
        WriteSettingInt("pos_Top", normal.top());
        WriteSettingInt("pos_Width", normal.width());
        WriteSettingInt("pos_Height", normal.height());
    }
    WriteSettingInt("pos_State", isMaximized() ? 2 : 0);
}

void TFormMain::SaveSplitters() {
    const int right = splitterRight_->sizes().value(1);
    if (panelRight_->isVisible() && right > 0) WriteSettingInt("panel_Right", right);
    WriteSettingInt("panel_Bottom", splitterBottom_->sizes().value(1));
    const int column = splitterListView_->height();
    if (column > 20 && browser_->isVisible() && panelFileList_->isVisible()) {
        browserHeightRatio_ = static_cast<double>(splitterListView_->sizes().value(1)) / column;
    }
    std::ostringstream ratio;
    ratio << std::fixed << std::setprecision(3) << browserHeightRatio_;
    WriteSetting("panel_Browser", ratio.str());
}

} // namespace korvant
