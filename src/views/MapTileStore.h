// Map tiles that stay usable without a network: the pages ask for tiles through a scheme of our
// own, "korvant-tile:SOURCE/Z/X/Y"; the store fetches each tile once from the source's service,
// keeps it under the user's cache folder and serves it from there, also when it is old and the
// network is gone. The store is bounded in size; the oldest tiles go first.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>
#include <vector>

namespace korvant {

inline constexpr const char* MapTileScheme = "korvant-tile";
// Makes the scheme known to the browser engine; must run before the first browser is made.
void RegisterMapTileScheme();

struct TMapTileRequest {
    QString Source;
    int Z = 0, X = 0, Y = 0;
};
std::optional<TMapTileRequest> ParseTileUrl(const QUrl& url);

// The services behind the sources, in one table; empty when the source is unknown or needs a
// key the user has not set.
QUrl TileServiceUrl(const TMapTileRequest& request);
// The names of the keys some layers need ("bing", "thunderforest", "stadia") and whether set.
std::vector<const char*> TileKeyNames();
bool TileKeySet(const char* keyName);

class TMapTileStore : public QObject {
    Q_OBJECT
public:
    using TResolver = std::function<QUrl(const TMapTileRequest&)>;
    using TDone = std::function<void(const QByteArray& data)>; // empty: no tile
    TMapTileStore(QString folder, qint64 maxBytes, TResolver resolver, QObject* parent = nullptr);

    // The store of the program: under the cache folder, size from the setting "mapTileStoreMB".
    static TMapTileStore& Shared();
    void SetResolver(TResolver resolver) { resolver_ = std::move(resolver); }
    void SetFolder(QString folder) {
        folder_ = std::move(folder);
        storedBytes_ = -1;
    }

    // Answers on the main thread, possibly later; `context` going away drops the answer.
    void Get(const TMapTileRequest& request, QObject* context, TDone done);
    qint64 StoredBytes();

private:
    QString PathOf(const TMapTileRequest& request) const;
    void Store(const QString& path, const QByteArray& data);
    void Trim();

    QString folder_;
    qint64 maxBytes_;
    TResolver resolver_;
    QNetworkAccessManager network_;
    qint64 storedBytes_ = -1; // counted on first use
};

class TMapTileSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace korvant
