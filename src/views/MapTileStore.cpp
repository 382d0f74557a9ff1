/*
 * Serves map tiles for the custom scheme. The scheme handler checks each URL with ParseTileUrl,
 * asks the shared store for the tile, and replies with the bytes and a type read from them, or
 * fails the job. The store keeps one file per tile under folder/source/z/x/y.tile. A tile younger
 * than a week comes from disk; otherwise the resolver builds a service URL from the table and a
 * fetch replaces the file, with the old file as fallback. A byte total, counted on first need,
 * triggers trimming of the oldest files once the limit is passed.
 */
#include "views/MapTileStore.h"

#include "infra/Program.h"
#include "infra/Reg.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <array>

namespace korvant {

namespace {

// A stored tile younger than this is served without asking the service again.
constexpr qint64 FreshSeconds = 7 * 24 * 3600;

// Key names the setting prefix of the user's key, or is null for a service that needs none.
struct TTileService {
    const char* Source;
    const char* Url; // {z} {x} {y}, {q} the quadkey, {key} the user's key
    const char* Key; // the key it needs, or none
};

// Every layer of the pages (see resources/map/osm2_maps.js) is drawn from one of these.
constexpr std::array<TTileService, 11> Services{{
    {"osm", "https://tile.openstreetmap.org/{z}/{x}/{y}.png", nullptr},
    {"cyclosm", "https://a.tile-cyclosm.openstreetmap.fr/cyclosm/{z}/{x}/{y}.png", nullptr},
    {"opentopo", "https://a.tile.opentopomap.org/{z}/{x}/{y}.png", nullptr},
    {"esri-imagery",
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
     nullptr},
    {"esri-labels",
     "https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/MapServer/"
     "tile/"
     "{z}/{y}/{x}",
     nullptr},
    {"esri-street",
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Street_Map/MapServer/tile/{z}/{y}/{x}",
     nullptr},
    {"thunderforest-transport", "https://tile.thunderforest.com/transport/{z}/{x}/{y}.png?apikey={key}",
     "thunderforest"},
    {"bing-road", "https://ecn.t0.tiles.virtualearth.net/tiles/r{q}.jpeg?g=1&key={key}", "bing"},
    {"bing-aerial", "https://ecn.t0.tiles.virtualearth.net/tiles/a{q}.jpeg?g=1&key={key}", "bing"},
    {"bing-hybrid", "https://ecn.t0.tiles.virtualearth.net/tiles/h{q}.jpeg?g=1&key={key}", "bing"},
    {"stadia-toner", "https://tiles.stadiamaps.com/tiles/stamen_toner/{z}/{x}/{y}.png?api_key={key}",
     "stadia"},
}};

// For example, "bing" gives the setting name "bing_maps_key".
std::string KeySetting(const char* keyName) {
    return std::string(keyName) + "_maps_key";
}

// Interleaves the bits of X and Y from the highest zoom bit down, one digit per level, where an X
// bit adds 1 and a Y bit adds 2. For example, z=2, x=1, y=2: mask 2 gives 0+2, so '2'; mask 1
// gives 1+0, so '1'; the result is "21". Z=0 gives an empty key.
QString QuadKey(const TMapTileRequest& r) {
    QString key;
    for (int i = r.Z; i > 0; --i) {
        const int mask = 1 << (i - 1);
        key += QChar('0' + ((r.X & mask) ? 1 : 0) + ((r.Y & mask) ? 2 : 0));
    }
    return key;
}

// The type is chosen from the leading bytes of the data, not from the URL, with a generic binary
// type as fallback.
QByteArray MimeOf(const QByteArray& data) {
    if (data.startsWith("\x89PNG")) return "image/png";
    if (data.startsWith("\xFF\xD8")) return "image/jpeg";
    if (data.startsWith("GIF8")) return "image/gif";
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}

// A missing or unreadable file gives an empty array, which callers treat as no tile.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void RegisterMapTileScheme() {
    // A lookup of an unknown name yields a scheme with an empty name, so a non-empty name means
    // the scheme is already registered.
    if (!QWebEngineUrlScheme::schemeByName(MapTileScheme).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(MapTileScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

std::optional<TMapTileRequest> ParseTileUrl(const QUrl& url) {
    // Only plain names and numbers reach the file system.
    static const QRegularExpression pattern("^([a-z0-9-]{1,40})/(\\d{1,2})/(\\d{1,8})/(\\d{1,8})(\\.\\w+)?$");
    if (url.scheme() != MapTileScheme) return std::nullopt;
    const auto match = pattern.match(url.path());
    if (!match.hasMatch()) return std::nullopt;
    TMapTileRequest request{match.captured(1), match.captured(2).toInt(), match.captured(3).toInt(),
                            match.captured(4).toInt()};
    // The shift is capped at 30 to stay in range before Z itself is checked. Zooms over 22 and
    // tiles beyond 2^Z per side are refused, so at Z=3 only X and Y from 0 to 7 pass. The optional
    // extension is ignored.
    const qint64 side = qint64(1) << std::min(request.Z, 30);
    if (request.Z > 22 || request.X >= side || request.Y >= side) return std::nullopt;
    return request;
}

// Finds the row by exact source name. An unknown source, or a keyed service with no stored key,
// gives an empty URL, which Get treats like being offline.
QUrl TileServiceUrl(const TMapTileRequest& request) {
    for (const TTileService& service : Services) {
        if (request.Source != service.Source) continue;
        QString key;
        if (service.Key != nullptr) {
            key = QString::fromStdString(ReadSetting(KeySetting(service.Key)));
            if (key.isEmpty()) return {};
        }
        QString url = service.Url;
        url.replace("{z}", QString::number(request.Z))
            .replace("{x}", QString::number(request.X))
            .replace("{y}", QString::number(request.Y))
            .replace("{q}", QuadKey(request))
            .replace("{key}", QString::fromLatin1(QUrl::toPercentEncoding(key)));
        return QUrl(url);
    }
    return {};
}

std::vector<const char*> TileKeyNames() {
    return {"bing", "thunderforest", "stadia"};
}

bool TileKeySet(const char* keyName) {
    return !ReadSetting(KeySetting(keyName)).empty();
}

TMapTileStore::TMapTileStore(QString folder, qint64 maxBytes, TResolver resolver, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), maxBytes_(maxBytes), resolver_(std::move(resolver)) {
    // Redirects that would go from https to http are not followed.
    network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TMapTileStore& TMapTileStore::Shared() {
    // Created once, on the first call, and parented to the application, so it goes away with it. A
    // setting below 1 MB is raised to 1.
    static TMapTileStore* store = [] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/map-tiles";
        const qint64 megabytes = std::max(1, ReadSettingInt("mapTileStoreMB", 500));
        return new TMapTileStore(folder, megabytes * 1024 * 1024, TileServiceUrl, qApp);
    }();
    return *store;
}

// The extension in the request URL plays no part, so ".../1/2/3.png" and ".../1/2/3" share one
// file.
QString TMapTileStore::PathOf(const TMapTileRequest& r) const {
    return folder_ + "/" + r.Source + "/" + QString::number(r.Z) + "/" + QString::number(r.X) + "/" +
           QString::number(r.Y) + ".tile";
}

void TMapTileStore::Get(const TMapTileRequest& request, QObject* context, TDone done) {
    const QString path = PathOf(request);
    const QFileInfo stored(path);
    // An empty file counts as no tile.
    const bool have = stored.exists() && stored.size() > 0;
    // Freshness comes from the file's modification time, which each write by Store renews.
    if (have && stored.lastModified().secsTo(QDateTime::currentDateTime()) < FreshSeconds) {
        done(ReadAll(path));
        return;
    }
    const QUrl url = resolver_ ? resolver_(request) : QUrl();
    // With no resolver or no URL, the old tile is served whatever its age, or an empty answer when
    // there is none.
    if (!url.isValid() || url.isEmpty()) {
        done(have ? ReadAll(path) : QByteArray());
        return;
    }
    QNetworkRequest networkRequest(url);
    // The tile services ask to be told who is asking.
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader,
                             QString::fromStdString("KORVANT-PLAYER/" + ProgramVersion() + " (map pane)"));
    // A transfer that stalls for 15 seconds fails and falls back to the stored tile.
    networkRequest.setTransferTimeout(15000);
    QNetworkReply* reply = network_.get(networkRequest);
    // If the context is destroyed before the reply finishes, the answer is dropped, but a fetched
    // tile is still stored.
    QPointer<QObject> alive(context);
    connect(reply, &QNetworkReply::finished, this, [this, reply, path, have, alive, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray data;
        // Only a 200 answer without a network error counts, and an empty body counts as a failure.
        if (reply->error() == QNetworkReply::NoError && status == 200) data = reply->readAll();
        if (!data.isEmpty()) {
            Store(path, data);
        } else if (have) {
            data = ReadAll(path); // offline or refused: the old tile is better than none
        }
        if (alive) done(data);
    });
}

void TMapTileStore::Store(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    const qint64 previous = QFileInfo(path).size();
    // QSaveFile writes to a temporary file and replaces the tile only on commit, so a failed write
    // leaves the old tile in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) return;
    // The first count walks the whole folder and already includes the new file. Later writes add
    // only the difference from the old size, which is 0 for a new file.
    if (storedBytes_ < 0) {
        StoredBytes();
    } else {
        storedBytes_ += data.size() - previous;
    }
    if (storedBytes_ > maxBytes_) Trim();
}

// Sums every file under the folder, not only tiles, and caches the total until SetFolder resets it
// to -1.
qint64 TMapTileStore::StoredBytes() {
    if (storedBytes_ >= 0) return storedBytes_;
    storedBytes_ = 0;
    QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        storedBytes_ += it.fileInfo().size();
    }
    return storedBytes_;
}

// Sorts the files by modification time and removes the oldest until the total is at most nine
// tenths of the limit; for 500 MB that is 450 MB. A file that cannot be removed stays counted.
void TMapTileStore::Trim() {
    struct TFile {
        QString Path;
        QDateTime Time;
        qint64 Size;
    };
    std::vector<TFile> files;
    QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        it.next();
        files.push_back({it.filePath(), it.fileInfo().lastModified(), it.fileInfo().size()});
        total += files.back().Size;
    }
    std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) { return a.Time < b.Time; });
    // Down to 90 %, so a full store is not trimmed again for every new tile.
    const qint64 target = maxBytes_ / 10 * 9;
    for (const TFile& file : files) {
        if (total <= target) break;
        if (QFile::remove(file.Path)) total -= file.Size;
    }
    storedBytes_ = total;
}

// An unparsable URL fails at once. Otherwise the job itself is Get's context, so a job destroyed
// while waiting receives nothing.
void TMapTileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const auto request = ParseTileUrl(job->requestUrl());
    if (!request) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    QPointer<QWebEngineUrlRequestJob> alive(job);
    TMapTileStore::Shared().Get(*request, job, [alive](const QByteArray& data) {
        if (!alive) return;
        if (data.isEmpty()) {
            alive->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // The buffer is parented to the job and is freed with it.
        auto* buffer = new QBuffer(alive);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        alive->reply(MimeOf(data), buffer);
    });
}

} // namespace korvant
