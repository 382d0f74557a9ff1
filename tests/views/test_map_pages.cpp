// The map pages in the real browser engine, offscreen and without a network: each page loads
// from the resources and speaks the callback protocol; the pane draws the route and the car on
// the Leaflet page and turns a click near the route into a seek.
#include "MapTestSupport.h"
#include "ViewsTestSupport.h"

#include "infra/Reg.h"
#include "views/FormMapPostAction.h"
#include "views/MapBridge.h"
#include "views/MapTileStore.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace korvant {
namespace {

// The tile store has no resolver and a temporary folder, so no tile ever comes from the network.
// The stored view, layer, post-load script and provider keys are deleted, so each page starts from
// its defaults.
class MapPageTest : public test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // An empty resolver means tile requests are never turned into network addresses.
        TMapTileStore::Shared().SetResolver({}); // never the network
        TMapTileStore::Shared().SetFolder(tiles_.path());
        // Without stored keys, the provider pages come up in their no-key state.
        for (const char* name : {"gm_X", "gm_Y", "gm_Z", "gm_L", "mapPostAction", "google_maps_key",
                                 "yandex_maps_key", "baidu_maps_key"})
            DeleteSetting(name);
        bridge_ = std::make_unique<TMapBridge>();
        bridge_->resize(640, 480);
        bridge_->show();
    }
    void TearDown() override {
        // The bridge and its page are destroyed before the base class restores the units.
        bridge_.reset();
        ViewsTest::TearDown();
    }
    QString MessageText() {
        return test::Evaluate(*bridge_->page(), "document.getElementById('message').textContent").toString();
    }
    QTemporaryDir tiles_;
    std::unique_ptr<TMapBridge> bridge_;
};

// Each library kind is tried in a fresh bridge, so the signal counts belong to one page load.
TEST_F(MapPageTest, LocalLibraryPagesStartAndReportTheirView) {
    for (const TMapKind kind : {TMapKind::Leaflet, TMapKind::OpenLayers, TMapKind::Navitel}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The previous iteration's page stored its view, so it is deleted again to get the start
        // values back.
        for (const char* name : {"gm_X", "gm_Y", "gm_Z", "gm_L"})
            DeleteSetting(name);
        TMapBridge bridge;
        bridge.resize(640, 480);
        bridge.show();
        QSignalSpy loaded(&bridge, &TMapBridge::MapLoaded);
        QSignalSpy inited(&bridge, &TMapBridge::MapInited);
        QSignalSpy views(&bridge, &TMapBridge::ViewChanged);
        bridge.ChooseMapKind(kind);
        // A view report is the last step of start-up: by then the load and init signals must each
        // have fired exactly once.
        ASSERT_TRUE(test::WaitUntil([&] { return !views.isEmpty(); }));
        EXPECT_EQ(loaded.count(), 1);
        EXPECT_EQ(inited.count(), 1);
        EXPECT_TRUE(bridge.MapReady());
        const TMapView& view = bridge.State().View;
        // The start values of the table: New York at zoom 14.
        EXPECT_EQ(view.Zoom, 14);
        EXPECT_EQ(view.WidthPx, 640);
        EXPECT_EQ(view.HeightPx, 480);
        EXPECT_NEAR(view.CenterX, -74.005767, 1e-4);
        EXPECT_NEAR(view.CenterY, 40.713003, 1e-4);
        EXPECT_LT(view.Left, view.CenterX);
        EXPECT_GT(view.Right, view.CenterX);
        EXPECT_LT(view.Bottom, view.CenterY);
        EXPECT_GT(view.Top, view.CenterY);
        // At zoom 14 a pixel covers about 9.55 m at the equator, times cos 40.7° ≈ 0.758, which
        // gives about 7.24 m.
        EXPECT_NEAR(view.MetresPerPixelX, 7.3, 0.5); // zoom 14 at 40.7°N
        // With no stored layer, the default layer name is written back with this spelling.
        EXPECT_EQ(ReadSetting("gm_L"), "Open Steet Map");
        // Tiles are asked for through the store, never straight from a tile server.
        const QString tiles =
            test::Evaluate(*bridge.page(), "Array.from(document.images).map(i => i.src)"
                                           ".filter(s => s.indexOf('korvant-tile:') < 0 &&"
                                           " s.indexOf('.svg') < 0 && s.indexOf('qrc:') < 0)"
                                           ".join(' ')")
                .toString();
        EXPECT_EQ(tiles, "");

        // Every statement of the interface runs on the page without an error.
        auto at = [kind](double lat, double lon) { return MapCoordinate(kind, lat, lon); };
        const std::string statements =
            "ClearPath(); AddPath([" + at(40.71, -74.0) + "," + at(40.72, -74.01) + "], \"#FF0000\", 0.4); " +
            "AddPathMarker(\"gm_MarkerS.png\", " + at(40.71, -74.0) + "); " + "SetAB(\"gm_MarkerA.png\", " +
            at(40.71, -74.0) + ", \"gm_MarkerB.png\", " + at(40.72, -74.01) + "); ClearMarkersAB(); " +
            "PlaceMarker([" + at(40.71, -74.0) + "," + at(40.711, -74.0) + "," + at(40.71, -74.001) + "]); " +
            "PlaceMarkerD(" + at(40.71, -74.0) + ",50,36); ClearMarkers(); PanTo(" + at(40.712, -74.0) +
            "); " + "SetMapBounds(" + at(40.70, -74.02) + ", " + at(40.72, -74.0) + "); SetMapZoom(15," +
            at(40.71, -74.0) + ",null); SetMapZoom(14,null,null);";
        // The try wraps every statement, so any thrown error comes back as its message instead of
        // 'ok'.
        EXPECT_EQ(test::Evaluate(*bridge.page(), QString::fromStdString("(function(){ try { " + statements +
                                                                        " return 'ok'; } catch (e) { return "
                                                                        "String(e); } })()"))
                      .toString(),
                  "ok");
    }
}

TEST_F(MapPageTest, ProviderPagesWithoutAKeySaySoAndNeverStart) {
    for (const TMapKind kind : {TMapKind::Google, TMapKind::Yandex, TMapKind::Yandex2, TMapKind::Baidu}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TMapBridge bridge;
        bridge.resize(640, 480);
        bridge.show();
        QSignalSpy loaded(&bridge, &TMapBridge::MapLoaded);
        QSignalSpy inited(&bridge, &TMapBridge::MapInited);
        bridge.ChooseMapKind(kind);
        // When provider pages are not allowed, no page is created at all, and scripts are refused.
        if (!TMapBridge::ProviderPagesAllowed()) {
            // Without the browser's sandbox a provider's scripts never load: the pane says why.
            EXPECT_EQ(bridge.MessageKey(), "Map_ProviderNeedsSandbox");
            EXPECT_EQ(bridge.page(), nullptr);
            EXPECT_FALSE(bridge.RunScript("ClearPath()", true));
            continue;
        }
        ASSERT_TRUE(test::WaitUntil([&] { return !loaded.isEmpty(); }));
        // Half a second gives a possible init report time to arrive before it is checked that none
        // did.
        QTest::qWait(500);
        EXPECT_EQ(inited.count(), 0);
        EXPECT_FALSE(bridge.MapReady());
        EXPECT_EQ(test::Evaluate(*bridge.page(), "document.getElementById('message').textContent").toString(),
                  QString::fromStdString(Translate("Map_NoKey")));
        // The page loaded but never became ready, so statements are not run.
        EXPECT_FALSE(bridge.RunScript("ClearPath()")); // statements wait for a ready map
    }
}

TEST_F(MapPageTest, LayersOfGoneServicesAreNotOfferedButAStoredOneStays) {
    QSignalSpy views(bridge_.get(), &TMapBridge::ViewChanged);
    bridge_->ChooseMapKind(TMapKind::Leaflet);
    ASSERT_TRUE(test::WaitUntil([&] { return !views.isEmpty(); }));
    const QString offered =
        test::Evaluate(*bridge_->page(), "Array.from(document.querySelectorAll('.leaflet-control-layers-base "
                                         "label span')).map(s => s.textContent.trim()).join('|')")
            .toString();
    // The list shows the current spelling "OpenStreetMap", while names of services that are gone
    // are not offered.
    EXPECT_TRUE(offered.split('|').contains("OpenStreetMap")) << offered.toStdString();
    for (const char* gone : {"Open Steet Map", "MapQuest OSM", "Yahoo Road", "Nokia Ovi(Here) Road"})
        EXPECT_FALSE(offered.split('|').contains(gone)) << gone;
    // Although the list shows "OpenStreetMap", the stored default keeps the settings spelling.
    EXPECT_EQ(ReadSetting("gm_L"), "Open Steet Map"); // the stored name keeps its spelling

    // A choice stored before its service went away still shows, and stays stored.
    WriteSetting("gm_L", "MapQuest OSM");
    views.clear();
    // The reload reads the stored layer again, and the report that follows must not overwrite it.
    bridge_->ReloadMap();
    ASSERT_TRUE(test::WaitUntil([&] { return !views.isEmpty(); }));
    EXPECT_EQ(ReadSetting("gm_L"), "MapQuest OSM");
}

TEST_F(MapPageTest, ChoosingGoogleTwiceHidesTheMap) {
    EXPECT_EQ(bridge_->ChooseMapKind(TMapKind::Google), TMapKind::Google);
    // Choosing the kind already shown switches the map off and returns None.
    EXPECT_EQ(bridge_->ChooseMapKind(TMapKind::Google), TMapKind::None);
    EXPECT_FALSE(bridge_->isVisible());
}

TEST_F(MapPageTest, RouteCarAndClicksOnTheLeafletPage) {
    // A stored view at 50.05°N, 20°E, zoom 14, so the track below lies inside the first view.
    WriteSetting("gm_Y", "50.05");
    WriteSetting("gm_X", "20.0");
    WriteSetting("gm_Z", "14");
    QSignalSpy views(bridge_.get(), &TMapBridge::ViewChanged);
    QSignalSpy clicks(bridge_.get(), &TMapBridge::RouteClicked);
    bridge_->ChooseMapKind(TMapKind::Leaflet);
    ASSERT_TRUE(test::WaitUntil([&] { return !views.isEmpty(); }));

    TMovingInfo track;
    // 1001 fixes 0.0001° apart going north, one a second (1/86400 of a day).
    for (int i = 0; i <= 1000; ++i) {
        TMovingPoint p;
        p.Time = 46000 + i / 86400.0;
        p.Lat = 50.0 + i * 0.0001;
        p.Lon = 20.0;
        track.Points.push_back(p);
    }
    track.StartTime = track.Points.front().Time;
    track.EndTime = track.Points.back().Time;
    bridge_->ShowRoute({track}, {}, true, false);
    ASSERT_FALSE(bridge_->State().LastRouteScript().empty());
    // One polyline and the start and finish pictures.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return test::Evaluate(*bridge_->page(), "routeLayer.getLayers().length").toInt() == 3; }));

    TMovingPoint car = track.Points[500];
    car.Course = 45;
    car.Speed = 60;
    // A known bearing on an exact point gives an arrow polygon with four corners.
    bridge_->PlaceCarMarker(car, true);
    EXPECT_TRUE(test::WaitUntil([&] {
        return test::Evaluate(*bridge_->page(), "carPolygon ? carPolygon.getLatLngs()[0].length : 0")
                   .toInt() == 4;
    }));

    // Clicks stand in for the page's report: 5 px beside the route seeks, 15 px does not.
    const TMapView& view = bridge_->State().View;
    // Degrees of longitude per pixel: metres per pixel divided by metres per degree.
    const double degreesPerPixel = view.MetresPerPixelX / view.MetresPerDegreeX;
    for (const int pixels : {5, 15}) {
        // The callback is sent straight to the bridge with the address the page would report: x is
        // a longitude a few pixels east of the route, and y is the latitude of fix 300.
        bridge_->HandleCallback(QUrl(QString("http://callback/routeClick?x=%1&y=%2")
                                         .arg(20.0 + pixels * degreesPerPixel, 0, 'f', 7)
                                         .arg(track.Points[300].Lat, 0, 'f', 7)));
    }
    // Only the 5 px click is within reach of the route, and it seeks to the time of fix 300.
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_DOUBLE_EQ(clicks.first().first().toDouble(), track.Points[300].Time);
    // A wheel turn over the map zooms in one step, around the car the map follows.
    QWidget* surface = bridge_->focusProxy() != nullptr ? bridge_->focusProxy() : bridge_.get();
    const QPointF middle(320, 240);
    // An angle delta of 120 is one wheel notch.
    QWheelEvent wheel(middle, surface->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
    EXPECT_TRUE(test::WaitUntil([&] { return bridge_->State().View.Zoom == 15; }, 10000));
    // Zooming one step around the car halves the distance from the car to the centre. Here the car
    // (fix 500, at 50.05°N) and the stored centre coincide, so the centre stays near 50.05.
    EXPECT_NEAR(bridge_->State().View.CenterY, car.Lat + (50.05 - car.Lat) / 2, 0.002);
}

TEST_F(MapPageTest, PostLoadScriptIsStoredAndRunAfterTheReload) {
    QSignalSpy views(bridge_.get(), &TMapBridge::ViewChanged);
    bridge_->ChooseMapKind(TMapKind::Leaflet);
    ASSERT_TRUE(test::WaitUntil([&] { return !views.isEmpty(); }));
    QSignalSpy loaded(bridge_.get(), &TMapBridge::MapLoaded);
    // A QPointer turns null once the form is deleted, which lets the test see the window close.
    QPointer<TFormMapPostAction> form = ShowMapPostAction(*bridge_, bridge_.get());
    form->Memo()->setPlainText("document.title = 'after load';");
    // OK stores the script and reloads the map, and the stored text must match exactly.
    form->findChild<QPushButton*>("ButtonOk")->click();
    EXPECT_EQ(ReadSetting("mapPostAction"), "document.title = 'after load';");
    ASSERT_TRUE(test::WaitUntil([&] { return !loaded.isEmpty(); }));
    // The title changes only if the stored script ran on the reloaded page.
    EXPECT_TRUE(test::WaitUntil([&] { return bridge_->page()->title() == "after load"; }));
    EXPECT_TRUE(test::WaitUntil([&] { return form.isNull(); })); // the window closed itself
}

// A local HTTP server serves one plain 256 × 256 PNG, and the store's resolver points every tile
// at it.
TEST_F(MapPageTest, PagesGetTheirTilesThroughTheStore) {
    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 240));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QTcpServer server;
    int requests = 0;
    // Every read on a connection counts as one request and is answered with the same PNG, after
    // which the connection is closed.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                socket->readAll();
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(png.size()) + "\r\n\r\n" + png);
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Tile z/x/y are turned into an address on the local server.
    TMapTileStore::Shared().SetResolver([port](const TMapTileRequest& r) {
        return QUrl(QString("http://127.0.0.1:%1/%2/%3/%4.png").arg(port).arg(r.Z).arg(r.X).arg(r.Y));
    });
    QSignalSpy views(bridge_.get(), &TMapBridge::ViewChanged);
    bridge_->ChooseMapKind(TMapKind::Leaflet);
    ASSERT_TRUE(test::WaitUntil([&] { return !views.isEmpty(); }));
    EXPECT_TRUE(test::WaitUntil([&] {
        // A finished tile 256 px wide can only have come from the local server.
        return test::Evaluate(*bridge_->page(), "Array.from(document.querySelectorAll('img.leaflet-tile'))"
                                                ".filter(i => i.complete && i.naturalWidth == 256).length")
                   .toInt() > 0;
    }));
    EXPECT_GT(requests, 0);
    // The resolver is cleared before the server goes out of scope, so later tests never reach it.
    TMapTileStore::Shared().SetResolver({});
}

} // namespace
} // namespace korvant
