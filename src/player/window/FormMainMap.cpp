// The map pane in the right-hand column: the map kind of the View menu, the route of the open
// entry, the car marker and following on every synchronisation, A/B markers of the visible
// range, and seeking by a click on the route.
#include "infra/Reg.h"
#include "player/window/FormMain.h"
#include "views/FormMapPostAction.h"
#include "views/MapBridge.h"
#include "views/MapGeo.h"

#include <QAction>
#include <QMenu>

namespace korvant {

namespace {

// Map-kind menu items. ChooseCheckedMap scans them in this order, so the last checked one wins.
const char* const MapItems[] = {"N_View_NoMaps",      "N_View_GoogleMaps",     "N_View_YandexMaps",
                                "N_View_YandexMaps2", "N_View_OpenStreetMaps", "N_View_OpenStreetMaps2",
                                "N_View_NavitelMaps", "N_View_BaiduMaps"};

} // namespace

// The bridge is kept in map_ and returned for the caller to place under `parent`; it keeps a
// minimum height of 10 pixels.
QWidget* TFormMain::BuildMap(QWidget* parent) {
    map_ = new TMapBridge(parent);
    map_->setMinimumHeight(10);
    return map_;
}

// Wires the map items first; then it disables provider pages when they are not allowed, falls back
// from Google without a key, and picks the map. After that it applies the arrow and time-mark
// states and connects the bridge's signals.
void TFormMain::ConnectMap() {
    for (const char* name : MapItems) {
        QAction* item = menus_.Action(name);
        connect(item, &QAction::triggered, this, [this, item] { ChooseCheckedMap(item); });
    }
    // Provider pages load the provider's own scripts: not offered without the browser's sandbox.
    if (!TMapBridge::ProviderPagesAllowed()) {
        for (const char* name : MapItems) {
            const std::optional<TMapKind> kind = MapKindOfMenuItem(name);
            if (kind && IsProviderPage(*kind)) menus_.Action(name)->setEnabled(false);
        }
    }
    // The Google page needs the user's key; without one the Leaflet page stands in.
    if (menus_.Action(TMenuItem::N_View_GoogleMaps)->isChecked() && ReadSetting("google_maps_key").empty()) {
        SetMenuItemChecked(*menus_.Action(TMenuItem::N_View_OpenStreetMaps2), true);
    }
    // With no clicked item, the checked one is looked up, and ApplyPanels is told this was not a
    // user click.
    ChooseCheckedMap(nullptr);
    const struct {
        const char* name;
        TMapArrow arrow;
    } arrows[] = {{"N_View_Arrow_Small", TMapArrow::Small},
                  {"N_View_Arrow_Normal", TMapArrow::Normal},
                  {"N_View_Arrow_Big", TMapArrow::Big}};
    // Each arrow item's handler runs once now for the restored state and again on every trigger.
    // Only a checked item acts, and SyncTick redraws the marker with the new arrow.
    for (const auto& arrow : arrows) {
        QAction* item = menus_.Action(arrow.name);
        auto apply = [this, item, value = arrow.arrow] {
            if (!item->isChecked()) return;
            map_->SetArrow(value);
            SyncTick();
        };
        connect(item, &QAction::triggered, this, apply);
        apply();
    }
    const struct {
        const char* name;
        int seconds;
    } marks[] = {{"N_View_TimePoints_1m", 60},
                 {"N_View_TimePoints_5m", 300},
                 {"N_View_TimePoints_20m", 1200},
                 {"N_View_TimePoints_Never", 0}};
    // Time-mark spacing is in seconds (60, 300 or 1200); "Never" passes 0.
    for (const auto& mark : marks) {
        QAction* item = menus_.Action(mark.name);
        auto apply = [this, item, seconds = mark.seconds] {
            if (item->isChecked()) map_->SetTimeMarks(seconds);
        };
        connect(item, &QAction::triggered, this, apply);
        apply();
    }
    connect(menus_.Action(TMenuItem::N_View_Maps_PostAction), &QAction::triggered, this,
            [this] { ShowMapPostAction(*map_, this); });
    // The update check starts 500 ms after the map page is ready.
    connect(map_, &TMapBridge::MapInited, this, [this] {
        // An entry opened while the page was still loading gets its route fitted now.
        if (core_->Entry()) MapShowEntry();
        SyncTick();
        StartUpdateCheck(500);
    });
    connect(map_, &TMapBridge::ViewChanged, this, [this](bool finished) {
        if (finished) SyncTick();
    });
    // The clicked time is in days, like SpanStart. A click at SpanStart + 0.5 seeks to half a day
    // into the entry. Entries with no length are ignored.
    connect(map_, &TMapBridge::RouteClicked, this, [this](double time) {
        if (!core_->Entry() || core_->Entry()->TotalDays() <= 0) return;
        SeekTo(DaysToMediaTime(time - core_->Entry()->Timeline.SpanStart));
    });
}

void TFormMain::ChooseCheckedMap(QAction* clicked) {
    QAction* checked = clicked;
    if (checked == nullptr) {
        for (const char* name : MapItems) {
            if (menus_.Action(name)->isChecked()) checked = menus_.Action(name);
        }
    }
    if (checked == nullptr) return;
    const std::optional<TMapKind> kind = MapKindOfMenuItem(checked->objectName().toStdString());
    if (!kind) return;
    // Choosing Google while it shows (F3 twice) turns the map off.
    if (map_->ChooseMapKind(*kind) != *kind)
        SetMenuItemChecked(*menus_.Action(TMenuItem::N_View_NoMaps), true);
    // Panels and the refresh rate follow the map choice, then the open entry's route is shown on
    // the new map.
    ApplyPanels(clicked != nullptr);
    ApplyRefreshRate();
    MapShowEntry();
}

// With no entry, the path, the A/B markers and the markers are cleared and an empty route is
// shown. Otherwise following is allowed again before the entry's route is drawn.
void TFormMain::MapShowEntry() {
    if (!core_->Entry()) {
        map_->RunScript("ClearPath()");
        map_->RunScript("ClearMarkersAB()");
        map_->ClearMarkers();
        map_->ShowRoute({}, {}, true, false);
        return;
    }
    map_->AllowFollow();
    map_->ShowRoute(core_->Entry()->Models, {}, true, true);
}

// A hidden map is not updated. A value without a point clears the car marker, and the map follows
// the car only on passes driven by the timer.
void TFormMain::MapSync(const TMovingValue& value, bool byTimer, bool playing) {
    if (!map_->isVisible()) return;
    if (value.HasPoint()) {
        map_->PlaceCarMarker(value.Point, value.Exact);
        if (byTimer) map_->FollowCar(value.Point, playing);
    } else {
        map_->ClearMarkers();
    }
}

// VisibleStart and VisibleEnd are compared with 0 and 1. An A marker is placed only when the
// visible range starts after 0, and a B marker only when it ends before 1. With the whole range
// visible, both are passed as nullopt, as is a position with no point.
void TFormMain::MapRange() {
    if (!core_->Entry()) return;
    auto pointAt = [this](double position) -> std::optional<TLatLon> {
        const TMovingValue value = core_->Entry()->ValueAt(position);
        if (!value.HasPoint()) return std::nullopt;
        return TLatLon{value.Point.Lat, value.Point.Lon};
    };
    map_->UpdateABMarkers(
        core_->Timeline().VisibleStart > 0 ? pointAt(core_->Timeline().VisibleStart) : std::nullopt,
        core_->Timeline().VisibleEnd < 1 ? pointAt(core_->Timeline().VisibleEnd) : std::nullopt);
}

} // namespace korvant
