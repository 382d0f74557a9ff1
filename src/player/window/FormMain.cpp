/*
 * Builds the main window: the menus, and the splitters that hold the video panel, the bottom
 * timeline with the control panel, the file list and the map. It then reads settings and wires up
 * menus, tools, services and playback. Saved bounds come back in the constructor, but saved
 * splitter sizes wait for the first show, when the widgets have real sizes. Later changes are
 * saved through 400 ms single-shot timers. Start-up work runs once, after the first show. Closing
 * asks the other visible top-level windows first and only then stops timers, playback and the file
 * manager.
 */
#include "player/window/FormMain.h"

#include "infra/Reg.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListPanel.h"
#include "player/window/ControlPanel.h"
#include "services/ui/UpdateService.h"
#include "views/Colors.h"
#include "views/FormDetails.h"
#include "views/Gauges.h"
#include "views/MapBridge.h"
#include "views/Pictures.h"
#include "views/TimelinePanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <pthread.h>

namespace korvant {

namespace {

// Window states as the settings keep them.
constexpr int StateNormal = 0;
// With no saved state the window opens maximised.
constexpr int StateMaximized = 2;

} // namespace

TFormMain::TFormMain(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)), prompt_(mainThread_, this) {
    setObjectName("FormMain");
    pthread_setname_np(pthread_self(), "Main");
    RunBrowserFixOnce();
    if (CurrentLanguageIndex() < 0) LoadLanguages();
    InstallSystemColors();
    setAcceptDrops(true);
    setMinimumSize(350, 300);
    resize(800, 600);

    BuildMainMenu(*menuBar(), *this, menus_);
    // LoadMenuPictures needs the actions that BuildMainMenu has just created.
    LoadMenuPictures();
    BuildPanels();
    // Defaults are collected before Restore applies the saved states, so they hold the states as
    // built.
    menuState_.CollectDefaults(menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    BuildLanguageMenu();
    BuildTimeZoneMenu();
    TMenuState::Restore(menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));

    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, ViewColor("colorMainBG"));
    setPalette(windowPalette);

    // This is the map's share of the list/map column, used when the splitter sizes are set on
    // first show.
    browserHeightRatio_ = ReadSettingFloat("panel_Browser", 0.6);
    // A saved volume outside 0..100 is clamped.
    controlPanel_->Volume()->setValue(std::clamp(ReadSettingInt("volume", 100), 0, 100));

    ApplyRefreshRate();
    ApplyMeasurement(false);
    ApplyTimeZone(false);
    ApplyPanels(false);
    ApplyGraphs(false);
    ApplyProfile(false);
    ConnectMenus();
    ConnectTools();
    BuildServices();
    StartUpdateCheck(5000);
    ConnectMap();
    BuildPopupMenus();
    BuildPlayback();
    setWindowTitle("KORVANT PLAYER");
    setWindowIcon(LoadPictureIcon("korvant-player.svg"));
    // RestoreBounds sets the geometry while the window is still hidden, so the resize and move
    // handlers save nothing yet.
    RestoreBounds();
    ApplyLanguage();
    qApp->installEventFilter(this);
    // Until this point, splitter moves schedule no save.
    restoring_ = false;
}

TFormMain::~TFormMain() {
    // The program-wide keys end with the window.
    qApp->removeEventFilter(this);
    // No streaming thread outlives the window or the entry it plays.
    if (core_->Playback() != nullptr) core_->Playback()->Close();
    DiscardFileManager();
    SetExceptionWindow(nullptr);
}

void TFormMain::BuildPanels() {
    // splitterRight_ divides the left column, splitterBottom_ (video above the bottom panel), from
    // panelRight_, splitterListView_ (file list above the map).
    splitterRight_ = new QSplitter(Qt::Horizontal, this);
    splitterRight_->setObjectName("SplitterRight");
    splitterRight_->setChildrenCollapsible(false);
    setCentralWidget(splitterRight_);

    splitterBottom_ = new QSplitter(Qt::Vertical, splitterRight_);
    splitterBottom_->setObjectName("SplitterBottom");
    splitterBottom_->setChildrenCollapsible(false);
    panelVideo_ = new QFrame(splitterBottom_);
    panelVideo_->setObjectName("PanelVideo");
    panelVideo_->setFrameShape(QFrame::Panel);
    panelVideo_->setFrameShadow(QFrame::Sunken);
    panelVideo_->setAutoFillBackground(true);
    QPalette black = panelVideo_->palette();
    black.setColor(QPalette::Window, Qt::black);
    panelVideo_->setPalette(black);
    panelVideo_->setMinimumSize(40, 40);

    panelBottom_ = new QWidget(splitterBottom_);
    panelBottom_->setObjectName("PanelBottom");
    panelBottom_->setMinimumHeight(42);
    auto* bottomLayout = new QHBoxLayout(panelBottom_);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    timelineHost_ = new QWidget(panelBottom_);
    timelineHost_->setObjectName("PanelTimeline");
    new QVBoxLayout(timelineHost_);
    timelineHost_->layout()->setContentsMargins(0, 0, 0, 0);
    panelGraphicsAddon_ = new QWidget(panelBottom_);
    panelGraphicsAddon_->setObjectName("PanelGraphicsAddon");
    panelGraphicsAddon_->setFixedWidth(260);
    new QVBoxLayout(panelGraphicsAddon_);
    panelGraphicsAddon_->layout()->setContentsMargins(0, 0, 0, 0);
    // The timeline takes the bottom panel's spare width; the 260-pixel add-on to its right holds
    // the control panel.
    bottomLayout->addWidget(timelineHost_, 1);
    bottomLayout->addWidget(panelGraphicsAddon_);
    // With these stretch factors, and the matching ones on splitterRight_, a growing window
    // enlarges the video and the left column while the bottom panel and right column keep their
    // sizes.
    splitterBottom_->setStretchFactor(0, 1);
    splitterBottom_->setStretchFactor(1, 0);
    // These sizes hold until ApplySplitterSizes replaces them on first show.
    splitterBottom_->setSizes({415, 185});

    panelRight_ = new QWidget(splitterRight_);
    panelRight_->setObjectName("PanelRight");
    panelRight_->setMinimumWidth(0);
    auto* rightLayout = new QVBoxLayout(panelRight_);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    splitterListView_ = new QSplitter(Qt::Vertical, panelRight_);
    splitterListView_->setObjectName("SplitterListView");
    splitterListView_->setChildrenCollapsible(false);
    panelFileList_ = new QWidget(splitterListView_);
    panelFileList_->setObjectName("PanelFileList");
    new QVBoxLayout(panelFileList_);
    panelFileList_->layout()->setContentsMargins(0, 0, 0, 0);
    fileList_ = new TFileListPanel(*this, panelFileList_);
    panelFileList_->layout()->addWidget(fileList_);
    browser_ = BuildMap(splitterListView_);
    rightLayout->addWidget(splitterListView_, 1);

    controlPanel_ = new TControlPanel(panelGraphicsAddon_);
    panelGraphicsAddon_->layout()->addWidget(controlPanel_);
    BuildTimeline();
    splitterRight_->setStretchFactor(0, 1);
    splitterRight_->setStretchFactor(1, 0);
    splitterRight_->setSizes({290, 510});

    saveBoundsTimer_ = new QTimer(this);
    // Each start restarts a single-shot timer, so a burst of moves or drags ends in one save 400
    // ms after the last of them.
    saveBoundsTimer_->setSingleShot(true);
    saveBoundsTimer_->setInterval(400);
    connect(saveBoundsTimer_, &QTimer::timeout, this, &TFormMain::SaveBounds);
    saveSplittersTimer_ = new QTimer(this);
    saveSplittersTimer_->setSingleShot(true);
    saveSplittersTimer_->setInterval(400);
    connect(saveSplittersTimer_, &QTimer::timeout, this, &TFormMain::SaveSplitters);
    for (QSplitter* splitter : {splitterRight_, splitterBottom_, splitterListView_}) {
        connect(splitter, &QSplitter::splitterMoved, this, [this] {
            // Splitter moves that happen while restoring_ is set are not saved.
            if (!restoring_) saveSplittersTimer_->start();
        });
    }
}

void TFormMain::LoadMenuPictures() {
    for (QAction* action : menus_.Actions) {
        // Items that open a submenu get no picture.
        if (action->menu() != nullptr) continue;
        QString picture = action->objectName() + ".bmp";
        // All N_Help_Site… items share one picture.
        if (action->objectName().startsWith("N_Help_Site")) picture = "N_Help_Site.bmp";
        const QIcon icon = LoadPictureIcon(picture);
        // A missing picture leaves the item without an icon.
        if (!icon.isNull()) action->setIcon(icon);
    }
}

void TFormMain::BuildLanguageMenu() {
    QMenu* menu = menus_.Menu(TMenuItem::N_View_Language);
    const auto& languages = Languages();
    // The language chosen in this menu last time wins over the one of the locale.
    for (size_t i = 0; i < languages.size(); ++i) {
        // If several languages are marked, the last one in table order wins.
        if (ReadSettingBool("N_View_Language_" + languages[i].Id, false))
            SetCurrentLanguage(static_cast<int>(i));
    }
    for (size_t i = 0; i < languages.size(); ++i) {
        const TLang& lang = languages[i];
        // The standard code ("be", "uk"); the table's own id stays in the setting's name.
        const QString caption = "(" + QString::fromStdString(StandardLanguageCode(lang.Id)) + ") " +
                                QString::fromStdString(lang.Name);
        QAction* item =
            AddRadioItem(*menu, *this, menus_, "N_View_Language_" + QString::fromStdString(lang.Id), caption);
        item->setChecked(static_cast<int>(i) == CurrentLanguageIndex());
        // The item's data is its index into the language table.
        item->setData(static_cast<int>(i));
        connect(item, &QAction::triggered, this, [this, item] {
            ToggleMenuItem(*item);
            ApplyLanguage();
        });
    }
}

void TFormMain::BuildTimeZoneMenu() {
    QMenu* menu = menus_.Menu(TMenuItem::N_View_TimeZone);
    for (int hours = -12; hours <= 12; ++hours) {
        const QString caption = QString("GMT%1%2").arg(hours < 0 ? "-" : "+").arg(std::abs(hours));
        QAction* item =
            AddRadioItem(*menu, *this, menus_, "N_View_TimeZone_GMT" + QString::number(hours + 24), caption);
        item->setData(hours);
    }
    // The Local item gets an empty QVariant, which tells it apart from GMT+0, whose data is 0.
    menus_.Action(TMenuItem::N_View_TimeZone_Local)->setData(QVariant());
}

void TFormMain::RestoreBounds() {
    // Default: 7/8 x 3/4 of the first screen, centred on it, then maximised.
    QRect bounds(0, 0, 800, 600);
    // Without a screen, the defaults stay 800x600 at the origin.
    QRect workArea = bounds;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect full = screen->geometry();
        // For example, a 1920x1080 screen gives 1680x810, centred on it.
        bounds.setSize(QSize(full.width() * 7 / 8, full.height() * 3 / 4));
        bounds.moveCenter(full.center());
        workArea = screen->availableGeometry();
    }
    // The splitters take these sizes once the window has its size (first show).
    rightWidth_ = std::max(5, ReadSettingInt("panel_Right", 510));
    // The bottom height keeps at least the bottom panel's 42-pixel minimum; the right width is at
    // least 5.
    bottomHeight_ = std::max(42, ReadSettingInt("panel_Bottom", 185));

    // Each saved value overrides its own part of the default separately.
    bounds =
        QRect(ReadSettingInt("pos_Left", bounds.left()), ReadSettingInt("pos_Top", bounds.top()),
              ReadSettingInt("pos_Width", bounds.width()), ReadSettingInt("pos_Height", bounds.height()));
    // Uses the work area of the screen under the saved centre, or otherwise the primary screen's.
    if (QScreen* screen = QGuiApplication::screenAt(bounds.center())) workArea = screen->availableGeometry();
    // A window left on a screen that is gone comes back to the work area's edge.
    if (bounds.left() > workArea.right() - 100 || bounds.right() < workArea.left() + 100) {
        // For example, in a work area spanning 0..1919, a window whose left edge is 1850 (past
        // 1819) moves to x = 0.
        bounds.moveLeft(workArea.left());
    }
    // A top edge lower than 100 pixels above the work area's bottom, or above its top, moves to
    // the work area's top.
    if (bounds.top() > workArea.bottom() - 100 || bounds.top() < workArea.top())
        bounds.moveTop(workArea.top());
    setGeometry(bounds);
    if (ReadSettingInt("pos_State", StateMaximized) == StateMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Splitter sizes wait for the first show because the splitters have no real size before it;
    // later shows keep whatever the user has set.
    if (!shownOnce_) {
        shownOnce_ = true;
        ApplySplitterSizes();
    }
    // The start-up work runs on the first idle tick after the window is visible.
    if (!startDone_) QTimer::singleShot(1, this, &TFormMain::RunStartWork);
}

void TFormMain::ApplySplitterSizes() {
    // The right column gets its saved width and the video column gets the rest.
    const int width = std::max(1, splitterRight_->width());
    if (panelRight_->isVisibleTo(this))
        splitterRight_->setSizes({std::max(1, width - rightWidth_), rightWidth_});
    const int height = std::max(1, splitterBottom_->height());
    // The video keeps at least its 40-pixel minimum, and the bottom panel gets the saved height.
    splitterBottom_->setSizes({std::max(40, height - bottomHeight_), bottomHeight_});
    // The list/map split applies only when both panes are visible. For example, a column 600 high
    // with a ratio of 0.6 gives the map 360 and the list 240.
    if (panelFileList_->isVisibleTo(this) && browser_->isVisibleTo(this)) {
        const int column = std::max(20, splitterListView_->height());
        const int browserHeight = std::max(10, static_cast<int>(column * browserHeightRatio_));
        splitterListView_->setSizes({column - browserHeight, browserHeight});
    }
    LayOutWindow();
}

void TFormMain::RunStartWork() {
    // showEvent can queue this call more than once before it runs; the flag makes StartWork run
    // only once.
    if (startDone_) return;
    startDone_ = true;
    StartWork();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // The tool windows go with the main window; one whose work is running asks first and may
    // keep everything open.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The full-screen window is skipped here and hidden further down.
        if (window == this || window == fullScreen_ || !window->isVisible()) continue;
        if (!window->close()) {
            // If a window refuses, everything keeps running, because none of the shutdown steps
            // below has happened yet.
            event->ignore();
            return;
        }
    }
    qApp->removeEventFilter(this);
    // Any pending bounds save is dropped.
    saveBoundsTimer_->stop();
    syncTimer_->stop();
    core_->Playback()->Close();
    InhibitScreenSaver(false);
    if (fullScreen_ != nullptr) fullScreen_->hide();
    hide();
    if (fileManager_) fileManager_->Terminate();
    if (updateService_ != nullptr) updateService_->StopUpdateCheck();
    setAcceptDrops(false);
    DiscardFileManager();
    event->accept();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only a visible window lays out and saves, so geometry set during construction is not stored.
    if (isVisible()) {
        LayOutWindow();
        SaveBoundsSoon();
    }
}

void TFormMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible()) SaveBoundsSoon();
}

void TFormMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Maximising, minimising and restoring are saved the same way as moves.
    if (event->type() == QEvent::WindowStateChange && isVisible()) SaveBoundsSoon();
}

} // namespace korvant
