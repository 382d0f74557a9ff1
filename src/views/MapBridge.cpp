/*
 * Hosts the map in a lazily created Qt WebEngine view, stacked with a message label that replaces
 * it when the map cannot run. Pages load from qrc, with keys and translated texts in the query.
 * The page talks back by navigating to MapCallbackPrefix addresses, which TMapPage cancels and
 * hands to HandleCallback. The bridge talks to the page only through RunScript, which TMapState
 * also reaches through the lambda given in the constructor. A non-empty messageKey_ means the
 * label is showing; RunScript then refuses, as it does while loading_ is set or, unless forced,
 * before state_.MapReady.
 */
#include "views/MapBridge.h"

#include "infra/Reg.h"
#include "infra/Time.h"
#include "infra/Translate.h"
#include "views/MapBrowserCheck.h"
#include "views/MapTileStore.h"
#include "views/ViewText.h"

#include <QApplication>
#include <QChildEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWheelEvent>

namespace korvant {

// Catches the page's reports before they leave, and keeps the page from being navigated away.
class TMapPage : public QWebEnginePage {
public:
    TMapPage(QWebEngineProfile* profile, TMapBridge& bridge)
        : QWebEnginePage(profile, &bridge), bridge_(bridge) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Callback navigations are always cancelled, so the page never leaves. They are forwarded
        // only while the current page comes from qrc.
        if (url.toString().startsWith(
                QString::fromLatin1(MapCallbackPrefix.data(), MapCallbackPrefix.size()))) {
            // Only our own pages speak for the map.
            if (this->url().scheme() == "qrc") bridge_.HandleCallback(url);
            return false;
        }
        // Subframes are not checked here; without a sandbox the interceptor still filters their
        // requests.
        if (!isMainFrame) return true;
        const QString scheme = url.scheme();
        if (scheme == "qrc" || url.toString() == "about:blank") return true;
        // A link of the map (an attribution) opens in the user's browser, not over the map.
        if (type == NavigationTypeLinkClicked && (scheme == "https" || scheme == "http"))
            QDesktopServices::openUrl(url);
        // Every other main-frame navigation is refused; only clicked http(s) links go to the
        // desktop's browser.
        return false;
    }
    // Page console output is dropped.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    TMapBridge& bridge_;
};

namespace {

// Without the browser's sandbox nothing but our own pages and the tiles our process fetches may
// reach it.
class TOwnContentOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Whatever is not on this list is blocked. It is installed only when the browser runs without
    // its sandbox.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        const bool own = scheme == "qrc" || scheme == MapTileScheme || scheme == "data" || scheme == "blob" ||
                         url.toString() == "about:blank" ||
                         url.toString().startsWith(
                             QString::fromLatin1(MapCallbackPrefix.data(), MapCallbackPrefix.size()));
        if (!own) info.block(true);
    }
};

// Both Yandex kinds share one key setting; kinds without one get an empty name, and PageUrl then
// adds no key item.
std::string SettingKey(TMapKind kind) {
    switch (kind) {
    case TMapKind::Google:
        return "google_maps_key";
    case TMapKind::Yandex:
    case TMapKind::Yandex2:
        return "yandex_maps_key";
    case TMapKind::Baidu:
        return "baidu_maps_key";
    default:
        return {};
    }
}

} // namespace

TMapBridge::TMapBridge(QWidget* parent)
    : QWidget(parent), state_([this](const std::string& text, bool force) {
          return RunScript(QString::fromStdString(text), force);
      }) {
    setObjectName("WebBrowser");
    setContextMenuPolicy(Qt::NoContextMenu);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    message_ = new QLabel(this);
    message_->setObjectName("MapMessage");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setMargin(12);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Until StartBrowser adds the view, the label is the stack's only page.
    stack_->addWidget(message_);
    // 0 selects the default spacing set in SetTimeMarks.
    SetTimeMarks(0);
}

TMapBridge::~TMapBridge() = default;

QWebEnginePage* TMapBridge::page() const {
    return page_;
}

bool TMapBridge::ProviderPagesAllowed() {
    return MapBrowser().Sandboxed;
}

QWebEngineProfile* TMapBridge::MapProfile() {
    // A function-local static: made once on first use and parented to qApp, so one profile serves
    // every bridge.
    static QWebEngineProfile* profile = [] {
        RegisterMapTileScheme();
        // Off the record: the map keeps no cookies; tiles live in our own store.
        auto* created = new QWebEngineProfile(qApp);
        created->installUrlSchemeHandler(MapTileScheme, new TMapTileSchemeHandler(created));
        if (!MapBrowser().Sandboxed) created->setUrlRequestInterceptor(new TOwnContentOnly(created));
        return created;
    }();
    return profile;
}

bool TMapBridge::StartBrowser() {
    // Idempotent. When the browser is unusable it shows the reason and leaves view_ null, so later
    // calls retry the check.
    if (view_ != nullptr) return true;
    if (!MapBrowser().Usable) {
        ShowMessage(MapBrowser().ReasonKey);
        return false;
    }
    view_ = new QWebEngineView(this);
    view_->setContextMenuPolicy(Qt::NoContextMenu); // the browser's own menu means nothing on a map
    // Lets eventFilter see the page's child widgets being added, and wheel turns over the view.
    view_->installEventFilter(this);
    setFocusProxy(view_);
    page_ = new TMapPage(MapProfile(), *this);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page_->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    view_->setPage(page_);
    // RunScript refuses while a load is in progress.
    connect(page_, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
    connect(page_, &QWebEnginePage::loadFinished, this, [this] { loading_ = false; });
    // Our own page failing to load (a callback's cancelled navigation names its own address).
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.url().scheme() != "qrc") return;
        // Clearing MapReady stops unforced scripts until the map reports back after a reload.
        state_.MapReady = false;
        ShowMessage("Map_BrowserStopped");
    });
    // A renderer that crashes or is killed takes the map with it, never the program.
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A normal exit is not a failure; a crash or kill shows the stopped message.
                if (status == QWebEnginePage::NormalTerminationStatus) return;
                state_.MapReady = false;
                loading_ = false;
                ShowMessage("Map_BrowserStopped");
            });
    // Only added here; LoadKind makes it the current page.
    stack_->addWidget(view_);
    return true;
}

void TMapBridge::ShowMessage(const std::string& key) {
    // Keeping the key lets ApplyLanguage retranslate the label, and lets ChooseMapKind reload the
    // same kind.
    messageKey_ = key;
    message_->setText(Tr(key));
    stack_->setCurrentWidget(message_);
}

QUrl TMapBridge::PageUrl(TMapKind kind) const {
    QUrl url("qrc:/map" + QString::fromLatin1(MapPagePath(kind).data(), MapPagePath(kind).size()));
    QUrlQuery query;
    const std::string keySetting = SettingKey(kind);
    // key carries the kind's stored setting; keys lists the layer names whose keys are set, joined
    // by commas and empty if none.
    if (!keySetting.empty()) query.addQueryItem("key", QString::fromStdString(ReadSetting(keySetting)));
    QStringList keyed;
    for (const char* layerKey : TileKeyNames())
        if (TileKeySet(layerKey)) keyed << layerKey;
    query.addQueryItem("keys", keyed.join(','));
    query.addQueryItem("nokey", Tr("Map_NoKey"));
    query.addQueryItem("nonet", Tr("Map_NoInternet"));
    url.setQuery(query);
    return url;
}

TMapKind TMapBridge::ChooseMapKind(TMapKind kind) {
    // Picking Google while Google is shown switches the map off.
    if (kind == TMapKind::Google && state_.Kind == TMapKind::Google) kind = TMapKind::None;
    // Choosing the shown kind again retries a map that could not start or stopped.
    if (kind == state_.Kind && messageKey_.empty()) return kind;
    state_.Kind = kind;
    state_.MapReady = false;
    LoadKind();
    return kind;
}

void TMapBridge::ReloadMap() {
    state_.MapReady = false;
    LoadKind();
}

void TMapBridge::LoadKind() {
    // None blanks the page and hides the bridge but keeps the view for later.
    if (state_.Kind == TMapKind::None) {
        if (view_ != nullptr) view_->setUrl(QUrl("about:blank"));
        hide();
        return;
    }
    show();
    if (IsProviderPage(state_.Kind) && !ProviderPagesAllowed()) {
        ShowMessage(MapBrowser().Usable ? "Map_ProviderNeedsSandbox" : MapBrowser().ReasonKey);
        return;
    }
    if (!StartBrowser()) return;
    // Cleared before loading so RunScript works on the new page.
    messageKey_.clear();
    stack_->setCurrentWidget(view_);
    view_->setUrl(PageUrl(state_.Kind));
}

bool TMapBridge::RunScript(const QString& text, bool force) {
    // force bypasses only MapReady. Nothing runs without a page, while a message shows, while
    // hidden or loading, or on a non-qrc page. true means the script was sent, not that it
    // succeeded.
    if (!force && !state_.MapReady) return false;
    if (page_ == nullptr || !messageKey_.empty()) return false;
    if (!isVisible() || loading_ || page_->url().scheme() != "qrc") return false;
    // Errors stay in the page: a failed route is simply drawn again on the next redraw.
    page_->runJavaScript("try { " + text + " } catch (e) {}");
    return true;
}

void TMapBridge::ShowRoute(const std::vector<TMovingInfo>& models, const std::vector<bool>& partFlags,
                           bool joinParts, bool fit) {
    state_.ShowRoute(models, partFlags, joinParts, fit);
}

void TMapBridge::SetTimeMarks(int seconds) {
    // Zero or negative becomes 100 days, 8 640 000 s; the route is then redrawn with the new
    // spacing.
    state_.TimeMarkSeconds = seconds > 0 ? seconds : 100 * SecondsPerDay;
    state_.DrawRoute();
}

void TMapBridge::ZoomMapByWheel(int steps, std::optional<QPoint> mouse) {
    std::optional<std::pair<int, int>> at;
    // A pointer outside the widget gives no anchor point.
    if (mouse && rect().contains(*mouse)) at = std::make_pair(mouse->x(), mouse->y());
    state_.ZoomMapByWheel(steps, at);
}

void TMapBridge::ApplyLanguage() {
    if (!messageKey_.empty()) message_->setText(Tr(messageKey_));
    // Forced so the texts reach a loaded page before MapReady, still under RunScript's other
    // checks.
    RunScript("SetTexts(" + QString::fromStdString(JsSingleQuoted(Translate("Map_NoKey"))) + ", " +
                  QString::fromStdString(JsSingleQuoted(Translate("Map_NoInternet"))) + ")",
              true);
}

void TMapBridge::HandleCallback(const QUrl& url) {
    const auto callback = ParseMapCallback(url.toString(QUrl::FullyEncoded).toStdString());
    // Ignored when the address does not parse or the main window is hidden.
    if (!callback || !window()->isVisible()) return;
    const std::string& command = callback->Command;
    if (command == "loaded") {
        // Cleared here so the forced scripts that follow are not refused for loading.
        loading_ = false;
        RunScript(QString::fromStdString(TMapState::InitializeScript()), true);
        const std::string post = ReadSetting("mapPostAction");
        if (!post.empty()) RunScript(QString::fromStdString(post), true);
        ApplyLanguage();
        emit MapLoaded();
    } else if (command == "inited") {
        state_.Inited();
        emit MapInited();
    } else if (command == "view" || command == "bounds") {
        // Applied with the widget's pixel size; the signal carries true for "view" and false for
        // "bounds".
        state_.ApplyView(*callback, width(), height());
        emit ViewChanged(command == "view");
    } else if (command == "routeClick") {
        // The reported x and y are converted per map kind; a time is emitted only when the state
        // finds one at that point.
        const double lon = MapReportedLon(state_.Kind, CallbackNumber(callback->Value("x")));
        const double lat = MapReportedLat(state_.Kind, CallbackNumber(callback->Value("y")));
        if (const auto time = state_.RouteClickTime(lon, lat)) emit RouteClicked(*time);
    }
}

bool TMapBridge::eventFilter(QObject* watched, QEvent* event) {
    // The page draws into a child widget of the view; its wheel turns zoom the map around the car.
    if (watched == view_ && event->type() == QEvent::ChildAdded) {
        // The page draws into a widget added later as a child of the view; filtering it too brings
        // its wheel events here.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    }
    if (event->type() == QEvent::Wheel && state_.MapReady) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // 120 units make one step and the remainder is kept, so fine wheels add up. 60 then 60
        // gives one step, and -250 gives -2 with -10 kept, since division truncates towards zero.
        wheelRest_ += wheel->angleDelta().y();
        const int steps = wheelRest_ / 120;
        wheelRest_ -= steps * 120;
        if (steps != 0) ZoomMapByWheel(steps, wheel->position().toPoint());
        // Consumed, so the page does not scroll or zoom on its own; before MapReady the wheel
        // passes through.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace korvant
