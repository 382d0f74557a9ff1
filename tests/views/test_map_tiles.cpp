// The tile store: a tile fetched once from a (loopback) tile server is still served when the
// server is gone, also after it went stale; the store keeps to its size; tile addresses never
// reach outside the store.
#include "MapTestSupport.h"

#include "views/MapTileStore.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvant {
namespace {

// Answers every request with a made-up PNG naming the path asked for.
class TTileServer : public QTcpServer {
public:
    TTileServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    ++Requests;
                    const QByteArray body = "\x89PNG tile " + path;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int Requests = 0;
};

// Get answers asynchronously, so the lambda writes into these locals by reference and WaitUntil
// polls the flag with a limit of 20000. If no answer comes in time, the default empty QByteArray
// is returned, which callers read as "no tile".
QByteArray Fetch(TMapTileStore& store, const TMapTileRequest& request) {
    QObject context;
    QByteArray result;
    bool answered = false;
    store.Get(request, &context, [&](const QByteArray& data) {
        result = data;
        answered = true;
    });
    test::WaitUntil([&] { return answered; }, 20000);
    return result;
}

// Back-dates every file under the folder, subdirectories included, to 60 days before now. The file
// is opened first because QFileDevice::setFileTime works only on an open file.
void MakeStale(const QString& folder) {
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addDays(-60), QFileDevice::FileModificationTime);
    }
}

// The first fetch goes to the server and the second comes from the store, so the request count
// stays at 1. After the server is destroyed, the stored tile is still returned, even once
// back-dated. A tile never fetched comes back empty.
TEST(MapTileStore, TileSeenOnceIsServedWithoutTheServer) {
    QTemporaryDir folder;
    // Held by unique_ptr so the server can be destroyed partway through the test with reset.
    auto server = std::make_unique<TTileServer>();
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost));
    const quint16 port = server->serverPort();
    // The size limit is 1 << 20 = 1048576 bytes. The URL builder ignores the layer name and points
    // every tile at the loopback port, with z/x/y as the path.
    TMapTileStore store(folder.path(), 1 << 20, [port](const TMapTileRequest& r) {
        return QUrl(QString("http://127.0.0.1:%1/%2/%3/%4.png").arg(port).arg(r.Z).arg(r.X).arg(r.Y));
    });
    const TMapTileRequest tile{"osm", 12, 2345, 1234};
    const QByteArray first = Fetch(store, tile);
    // The server echoes the path that the URL builder made from z=12, x=2345, y=1234.
    EXPECT_EQ(first, "\x89PNG tile /12/2345/1234.png");
    EXPECT_EQ(Fetch(store, tile), first); // fresh: from the store
    EXPECT_EQ(server->Requests, 1);

    server.reset(); // the network is gone
    EXPECT_EQ(Fetch(store, tile), first);
    MakeStale(folder.path()); // however old the tile is
    EXPECT_EQ(Fetch(store, tile), first);
    // y=1235 was never fetched, and with no server there is nothing to return.
    EXPECT_TRUE(Fetch(store, {"osm", 12, 2345, 1235}).isEmpty()); // never seen: no tile
}

// Eight tiles go through a 120-byte store. Each body is 21 bytes: 10 for the PNG prefix and 11 for
// "/10/x/7.png".
TEST(MapTileStore, OldestTilesGoFirstWhenTheStoreIsFull) {
    QTemporaryDir folder;
    TTileServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Room for about four of these tiles.
    TMapTileStore store(folder.path(), 120, [port](const TMapTileRequest& r) {
        return QUrl(QString("http://127.0.0.1:%1/%2/%3/%4.png").arg(port).arg(r.Z).arg(r.X).arg(r.Y));
    });
    for (int x = 0; x < 8; ++x) {
        ASSERT_FALSE(Fetch(store, {"osm", 10, x, 7}).isEmpty());
        // Stored one minute after the other.
        QFile file(folder.path() + QString("/osm/10/%1/7.tile").arg(x));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 + 60 * x),
                             QFileDevice::FileModificationTime);
    }
    // The store stays within its limit without emptying itself, keeping the newest tile (x=7) and
    // dropping the oldest (x=0).
    EXPECT_LE(store.StoredBytes(), 120);
    EXPECT_GT(store.StoredBytes(), 0);
    EXPECT_TRUE(QFile::exists(folder.path() + "/osm/10/7/7.tile"));
    EXPECT_FALSE(QFile::exists(folder.path() + "/osm/10/0/7.tile"));
}

// Only the korvant-tile scheme with a lowercase layer and all three of z/x/y is accepted. At zoom
// 3 the grid is 8 wide, so x=7 passes and x=8 fails.
TEST(MapTileStore, TileAddressesStayInsideTheStore) {
    const struct {
        const char* Url;
        bool Valid;
    } cases[] = {
        {"korvant-tile:osm/3/7/0", true},
        {"korvant-tile:esri-imagery/18/140000/90000", true},
        {"korvant-tile:../../etc/3/1/1", false},
        {"korvant-tile:osm/3/8/0", false}, // beyond the zoom level's grid
        {"korvant-tile:osm/3/1", false},
        {"korvant-tile:OSM/3/1/1", false},
        {"https:osm/3/1/1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTileUrl(QUrl(c.Url)).has_value(), c.Valid) << c.Url;
}

// A layer needing a key yields an empty URL, just as an unknown layer does.
TEST(MapTileStore, ServicesOfKeyedLayersNeedTheKey) {
    EXPECT_EQ(TileServiceUrl({"osm", 3, 4, 5}).toString(), "https://tile.openstreetmap.org/3/4/5.png");
    EXPECT_TRUE(TileServiceUrl({"thunderforest-transport", 3, 4, 5}).isEmpty());
    EXPECT_TRUE(TileServiceUrl({"nowhere", 3, 4, 5}).isEmpty());
}

} // namespace
} // namespace korvant
