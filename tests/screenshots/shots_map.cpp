// The main window on the sample card with the map pane in the place the window keeps for it:
// the route of the open recording, its start and finish, and the car marker (no tiles offline).
#include "Screenshots.h"

#include "infra/Translate.h"
#include "player/playback/OpenEntry.h"
#include "player/window/FormMain.h"
#include "views/MapBridge.h"
#include "views/MapTileStore.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <cmath>

namespace {

void WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
}

} // namespace

KORVANT_SCREENSHOT("main-window-map") {
    using namespace korvant;
    LoadLanguages();
    TMapTileStore::Shared().SetResolver({}); // pictures are made offline
    TFormMain window(QStringList{QString::fromStdString(shots::SampleCardFolder())});
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    window.show();
    window.RunStartWork();
    QTest::qWait(300);

    // The window's own pane once it has one; until then the pane takes the placeholder's place.
    auto* map = window.findChild<TMapBridge*>("WebBrowser");
    if (map == nullptr) {
        auto* placeholder = window.findChild<QFrame*>("WebBrowser");
        auto* splitter =
            placeholder != nullptr ? qobject_cast<QSplitter*>(placeholder->parentWidget()) : nullptr;
        if (splitter == nullptr) return {};
        map = new TMapBridge;
        delete splitter->replaceWidget(splitter->indexOf(placeholder), map);
    }
    QSignalSpy views(map, &TMapBridge::ViewChanged);
    map->ChooseMapKind(TMapKind::Leaflet);
    WaitFor([&] { return (map->MapReady() && !map->State().LastRouteScript().empty()) || !views.isEmpty(); },
            20000);

    const TOpenEntry* entry = window.OpenEntry();
    if (entry != nullptr && !entry->Models.empty()) {
        views.clear();
        map->ShowRoute(entry->Models, {}, true, true);
        WaitFor([&] { return !views.isEmpty(); }, 5000);
        QTest::qWait(400);
        const TMovingInfo& middle = entry->Models[entry->Models.size() / 2];
        if (!middle.Points.empty()) {
            const TMovingPoint& car = middle.Points[middle.Points.size() / 2];
            map->PlaceCarMarker(car, true);
        }
    }
    QTest::qWait(600);
    return window.grab().toImage();
}

// The OpenLayers page on its own with a made-up drive: route, marks every minute, A/B markers
// and a car that is not exactly placed (a circle).
KORVANT_SCREENSHOT("map-openlayers") {
    using namespace korvant;
    LoadLanguages();
    TMapTileStore::Shared().SetResolver({});
    TMapBridge map;
    map.resize(640, 480);
    map.show();
    QSignalSpy views(&map, &TMapBridge::ViewChanged);
    map.ChooseMapKind(TMapKind::OpenLayers);
    WaitFor([&] { return !views.isEmpty(); }, 20000);
    TMovingInfo drive;
    double lat = 40.7128, lon = -74.0060;
    for (int i = 0; i < 600; ++i) {
        TMovingPoint p;
        p.Time = 46000 + i / 86400.0;
        const double course = 40 + 60 * std::sin(i / 90.0);
        lat += 12 * std::cos(course * M_PI / 180) / 111195;
        lon += 12 * std::sin(course * M_PI / 180) / 84300;
        p.Lat = lat;
        p.Lon = lon;
        p.Course = course;
        p.Speed = 43;
        drive.Points.push_back(p);
    }
    drive.StartTime = drive.Points.front().Time;
    drive.EndTime = drive.Points.back().Time;
    map.SetTimeMarks(60);
    views.clear();
    map.ShowRoute({drive}, {}, true, true);
    WaitFor([&] { return !views.isEmpty(); }, 5000);
    QTest::qWait(400);
    map.UpdateABMarkers(TLatLon{drive.Points[150].Lat, drive.Points[150].Lon},
                        TLatLon{drive.Points[420].Lat, drive.Points[420].Lon});
    map.PlaceCarMarker(drive.Points[300], false);
    QTest::qWait(600);
    return map.grab().toImage();
}
