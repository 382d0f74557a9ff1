// The open entry's telemetry in the gauges, the seek bar and the graphs.
#include "library/UnitFileManager.h"
#include "player/ControlPanel.h"
#include "player/FormMain.h"

namespace korvant {

void TFormMain::BuildTimeline() {}

void TFormMain::RebuildGraphStrips() {}

int TFormMain::TimelineFixedHeight() const {
    return 42;
}

void TFormMain::ShowGauges(bool, bool) {}

void TFormMain::ReloadTelemetry() {}

void TFormMain::ApplyLanguageToViews() {}

void TFormMain::ShowOpenEntry() {}

} // namespace korvant
