// The main window on the sample card with the map pane in the place the window keeps for it:
// the route of the open recording, its start and finish, and the car marker (no tiles offline).
#include "Screenshots.h"

#include "infra/UnitTranslate.h"
#include "player/FormMain.h"
#include "player/PlayerEntry.h"
#include "views/MapBridge.h"
#include "views/MapTileStore.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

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

    auto* placeholder = window.findChild<QFrame*>("WebBrowser");
    auto* splitter = placeholder != nullptr ? qobject_cast<QSplitter*>(placeholder->parentWidget()) : nullptr;
    if (splitter == nullptr) return {};
    auto* map = new TMapBridge;
    delete splitter->replaceWidget(splitter->indexOf(placeholder), map);
    QSignalSpy views(map, &TMapBridge::ViewChanged);
    map->ChooseMapKind(TMapKind::Leaflet);
    WaitFor([&] { return !views.isEmpty(); }, 20000);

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
