// The map pane: an embedded browser showing one of the map pages compiled into the program.
// The program runs statements in the page; the page reports by navigating to
// "http://callback/<command>?<query>", which the pane cancels and reads. The browser starts the
// first time a map is shown; where it cannot run, or stops, the pane says why instead.
#pragma once

#include "views/MapState.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace korvant {

class TMapPage;

class TMapBridge : public QWidget {
    Q_OBJECT
public:
    explicit TMapBridge(QWidget* parent = nullptr);
    ~TMapBridge() override;

    TMapKind Kind() const { return state_.Kind; }
    bool MapReady() const { return state_.MapReady; }
    const TMapState& State() const { return state_; }

    // The Maps menu: loads the kind's page (None blanks and hides the pane). Choosing Google
    // while it is shown switches to None; the kind actually chosen is returned.
    TMapKind ChooseMapKind(TMapKind kind);
    // Loads the current page again (after the post-load script changed).
    void ReloadMap();
    // Runs a statement when the map is ready (or when forced) and the page can take it.
    bool RunScript(const QString& text, bool force = false);

    void ShowRoute(const std::vector<TMovingInfo>& models, const std::vector<bool>& partFlags = {},
                   bool joinParts = true, bool fit = true);
    void DrawRoute() { state_.DrawRoute(); }
    void UpdateABMarkers(std::optional<TLatLon> a, std::optional<TLatLon> b) { state_.UpdateABMarkers(a, b); }
    void PlaceCarMarker(const TMovingPoint& point, bool exact) { state_.PlaceCarMarker(point, exact); }
    void ClearMarkers() { state_.ClearCar(); }
    // Called by the playback timer only.
    void FollowCar(const TMovingPoint& point, bool playing) { state_.FollowCar(point, playing); }
    // A seek lets the map follow the car again.
    void AllowFollow() { state_.AllowFollow(); }
    void ZoomMapByWheel(int steps, std::optional<QPoint> mouse);
    void SetArrow(TMapArrow arrow) { state_.Arrow = arrow; }
    // Interval of the time marks along the route; 0 shows none.
    void SetTimeMarks(int seconds);

    // Re-applies the texts of the pages' own messages and of the pane's.
    void ApplyLanguage();

    // The page, once the browser has started; nullptr before and where it cannot run.
    QWebEnginePage* page() const;
    // The translation key of the message shown instead of the map; empty while a page shows.
    const std::string& MessageKey() const { return messageKey_; }
    // Pages of map providers load the provider's own scripts: only with the browser's sandbox.
    static bool ProviderPagesAllowed();

    // One callback address as the page sends it (also used by tests to stand in for a click).
    void HandleCallback(const QUrl& url);

    // The browser profile of every map pane, with the tile scheme installed.
    static QWebEngineProfile* MapProfile();

signals:
    void MapLoaded();
    void MapInited();
    // finished: the map stopped moving ("view"); otherwise a move is under way ("bounds").
    void ViewChanged(bool finished);
    // A click on the route near a point of it: the time (date-time, days) of that point.
    void RouteClicked(double time);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QUrl PageUrl(TMapKind kind) const;
    void LoadKind();
    // Creates the browser on first use; false (with the message shown) where it cannot run.
    bool StartBrowser();
    void ShowMessage(const std::string& key);

    QStackedLayout* stack_ = nullptr;
    QLabel* message_ = nullptr;
    std::string messageKey_;
    QWebEngineView* view_ = nullptr;
    TMapPage* page_ = nullptr;
    TMapState state_;
    bool loading_ = false;
    int wheelRest_ = 0;
};

} // namespace korvant
