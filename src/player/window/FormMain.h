// The player's main window: the video area with the timeline under it, the right-hand column with
// the file list, the map and the control panel, the menus with their remembered states, the
// start-up work and the file manager's events.
#pragma once

#include "infra/EventLoopMainThread.h"
#include "library/LibraryWorker.h"
#include "player/filelist/FileListOwner.h"
#include "player/playback/OpenEntry.h"
#include "player/playback/PlaybackCore.h"
#include "player/playback/PlayerPlayback.h"
#include "player/playback/TimelineState.h"
#include "player/video/VideoZoom.h"
#include "player/window/MenuSet.h"
#include "player/window/MenuState.h"
#include "views/FormShowMessage.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QFrame;
class QSplitter;
class QTimer;

namespace korvant {

class IVideoOutput;
struct TVideoView;
class TControlPanel;
class TFileListPanel;
class TFileManager;

class TFormMain : public QMainWindow, public IFileListOwner {
    Q_OBJECT
public:
    // `arguments`: the command line without the program name.
    explicit TFormMain(QStringList arguments = {}, QWidget* parent = nullptr);
    ~TFormMain() override;

    void ApplyLanguage();
    // The file manager's notice (posted to the main thread; the list is read afresh).
    void OnLibraryChanged(const TLibraryNotice& notice);
    void AddPaths(const QStringList& paths);
    void ToggleMenuItem(QAction& item);
    void SetMenuItemChecked(QAction& item, bool value);
    void SaveMenuItemState(QAction& item);
    // Checks for a newer program after `delayMs` (the update service plugs in here).
    void StartUpdateCheck(int delayMs);

    const TMenuSet& Menus() const { return menus_; }
    QMenu* PopupMenuVideoWindow() const { return popupVideo_; }
    QMenu* PopupMenuGraphics() const { return popupGraphics_; }
    TFileManager* FileManager() const { return fileManager_.get(); }
    TEventLoopMainThread& MainThread() { return mainThread_; }
    TQtUserPrompt& UserPrompt() override { return prompt_; }
    TControlPanel* ControlPanel() const { return controlPanel_; }
    // Runs the start-up work now instead of on the first idle tick after showing (tests).
    void RunStartWork();
    bool StartWorkDone() const { return startDone_; }

    double TimeZoneShift() const { return timeZoneShift_; }
    int SyncIntervalMs() const { return syncIntervalMs_; }

    void RefreshFileList() override;
    void ClearFileList() override;
    void ShowAddFilesDialog();
    void ResetAllSettings();
    // Reset All Settings asks for a fresh start of the program once this one has ended.
    bool RestartRequested() const { return restartRequested_; }
    TFileListPanel* FileList() const { return fileList_; }
    // What the player is doing: the open entry, its timeline, playback and position.
    TPlaybackCore* Core() const { return core_; }
    // The open entry, null when no recording is open.
    const TOpenEntry* OpenEntry() const { return core_->Entry(); }
    const TTimelineState& Timeline() const { return core_->Timeline(); }
    // Playback of the open entry (FormMainPlayback.cpp) and its picture (FormMainVideo.cpp).
    TPlayerPlayback* Playback() const { return core_->Playback(); }
    const TVideoZoom& VideoZoom() const { return videoZoom_; }
    IVideoOutput* VideoOutput() const { return videoOutput_; }
    QFrame* PanelVideo() const { return panelVideo_; }
    // One pass of the 100 ms timer: loop, next file, timeline follow, then SyncTick.
    void SyncTimerTick();
    bool FullScreenShown() const;

    // What the file list asks of the window (FormMainList.cpp).
    void StopPlayback() override;
    // The list row of the open entry now (the library re-sorts and regroups under it); -1 when
    // none is open or it left the list.
    int OpenedRow() const override;
    void OpenRecording(int row, bool play) override;
    void ReloadRow(int row) override;
    void Relayout() override;
    std::vector<const TMovingInfo*> OpenRecordingModels() const override;
    void AddFiles() override { ShowAddFilesDialog(); }
    void CopyFiles(const TFileItem& files) override;
    void SaveWholeGroup(const std::vector<TFileItem>& entries) override;
    void RepairRecording() override;
    void GroupWith(int row) override;
    void ShowProperties(int row) override;
    void ShowRelatedLogs(const TArrayString& logs, const TArrayString& related) override;

signals:
    // The language changed: open secondary windows re-translate themselves.
    void LanguageApplied();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // creation (FormMain.cpp)
    void BuildPanels();
    void BuildLanguageMenu();
    void BuildTimeZoneMenu();
    void LoadMenuPictures();
    void ConnectMenus();
    void RestoreBounds();
    void ApplySplitterSizes();
    // menus (FormMainView.cpp)
    void ApplyRefreshRate();
    void ApplyMeasurement(bool userClick);
    void ApplyTimeZone(bool userClick);
    void ApplyPanels(bool userClick);
    void ApplyGraphs(bool userClick);
    void ApplyProfile(bool userClick);
    void ShowAllGraphics(bool show);
    void AskCoordinateShift(QAction& item, const char* setting);
    bool ProfileVideoOnly() const;
    bool ProfileWithGSensor() const;
    // timeline, gauges and the open entry's telemetry (FormMainTimeline.cpp)
    void BuildTimeline();
    void RebuildGraphStrips();
    int BottomHeightForGraphs(int currentHeight) const;
    void ShowGauges(bool speedAndCompass, bool gsensor);
    void ReloadTelemetry();
    // The open entry (or none) in the seek bar, graphs and gauges.
    void ShowOpenEntry();
    // One pass of the synchronisation: gauges, seek knob, graph markers, details marker.
    void SyncTick();
    void SeekTo(TMediaTime position);
    void ApplyTimelineRange();
    void ShowTimeZoneOfEntry();
    void ConnectTimeline();
    void ShowHoverDetails(double position, double span, int graphKind, QPoint pointer);
    void UpdateListTexts();
    void ApplyLanguageToViews();
    // playback (FormMainPlayback.cpp)
    void BuildPlayback();
    void ConnectPlayback();
    // Builds the pipeline for the open entry and shows its first picture; false on failure,
    // which is explained in the message window when `report` is set.
    bool StartPlayback(bool report);
    void PlayPause(bool play);
    void Jump(int direction);
    void StepFrame();
    void BackFrames();
    void SetPlaySpeed(double rate);
    void EnablePlaybackControls();
    bool HasNextRow() const;
    void OpenNextRow();
    void InhibitScreenSaver(bool inhibit);
    void ShowPlayingCaption();
    TPlaybackChoices PlaybackChoices() const;
    // video (FormMainVideo.cpp)
    void CreateChosenVideoOutput();
    void ChangeVideoOutput();
    void ShowFrame();
    // The view's picture: the frame shown and the decoded size.
    void SetViewPicture(TVideoView& view) const;
    void ApplyVideoZoom(TZoomCommand command = TZoomCommand::None, int percent = 100);
    void SelectZoomMode(QAction& item);
    void CustomZoomDialog();
    void ToggleFullScreen();
    bool VideoMouseEvent(QObject* watched, QEvent* event);
    void ResetVideoZoom();
    void SaveCurrentFrame(bool window);
    // the file list (FormMainList.cpp)
    void AttachFileList();
    void DetachFileList();
    void FocusFileList();
    void FileListChanged(int code);
    // Keeps the open entry's id on the entry that holds the file being played.
    void FollowOpenEntry();
    void SelectAllRows();
    // the map pane (FormMainMap.cpp)
    QWidget* BuildMap(QWidget* parent);
    void ConnectMap();
    void ChooseCheckedMap(QAction* clicked);
    void MapShowEntry();
    void MapSync(const TMovingValue& value, bool byTimer, bool playing);
    void MapRange();
    // tool windows (FormMainTools.cpp)
    void ConnectTools();
    class TFormRepair& Repair();
    class TFormGPSLog& Converter();
    class TFormCropping& Cropping();
    std::vector<std::shared_ptr<TMovingInfo>> OpenTelemetry() const;
    // services (FormMainServices.cpp)
    void BuildServices();
    TLibrarySearch LibrarySearch() const;
    // language (FormMainLanguage.cpp)
    void TranslateMenu(QMenu& menu);
    void BuildPopupMenus();
    // layout (FormMainLayout.cpp)
    void LayOutWindow();
    void LayOutControlPanel();
    void SaveBoundsSoon();
    void SaveBounds();
    void SaveSplitters();
    // start-up and library (FormMainStart.cpp)
    void StartWork();
    void CreateFileManager(bool searchAtStart);
    // Opens the first entry once the library has read the command line's paths (or after ten
    // seconds), or searches the default places when they gave none.
    void OpenFirstEntryWhenScanned();
    void DiscardFileManager();
    void HonourDeleteArgument(const QString& argument);
    void ShowWhatsNew();
    void ShowAbout();

    // Secondary windows are made on first use, owned by the main window, centred over it and
    // re-translated with it.
    template <class TWindow> TWindow* GetOrCreateWindow(QPointer<TWindow>& slot) {
        if (slot.isNull()) {
            slot = new TWindow(this);
            slot->setWindowFlag(Qt::Window, true);
            connect(this, &TFormMain::LanguageApplied, slot.data(), &TWindow::ApplyLanguage);
            ApplyLanguage();
        }
        if (!slot->isVisible()) {
            const QRect owner = geometry();
            slot->move(owner.left() + (owner.width() - slot->width()) / 2,
                       owner.top() + (owner.height() - slot->height()) / 2);
        }
        return slot.data();
    }

    TPlaybackCore* core_ = new TPlaybackCore(this);
    QTimer* syncTimer_ = nullptr;
    bool dragging_ = false;
    bool frameStepping_ = false;
    uint32_t screenSaverCookie_ = 0;
    IVideoOutput* videoOutput_ = nullptr;
    std::shared_ptr<const TVideoFrame> frame_; // the picture shown, as the pipeline gave it
    QSize pictureSize_;                        // its decoded size
    TVideoZoom videoZoom_;
    TVideoPlacement placement_;
    bool panning_ = false;
    QPoint panCursor_;
    QWidget* fullScreen_ = nullptr;
    QTimer* mouseHideTimer_ = nullptr;

    QStringList arguments_;
    QPointer<class TFormWhatsNew> whatsNew_;
    QPointer<class TFormAbout> about_;
    TEventLoopMainThread mainThread_;
    TQtUserPrompt prompt_;
    std::unique_ptr<TFileManager> fileManager_;
    // Bumped whenever the manager is replaced: notices of an earlier one are dropped.
    uint64_t managerGeneration_ = 0;
    TMenuSet menus_;
    TMenuState menuState_;
    QMenu* popupVideo_ = nullptr;
    QMenu* popupGraphics_ = nullptr;

    QSplitter* splitterRight_ = nullptr;    // left part | right column
    QSplitter* splitterBottom_ = nullptr;   // video | bottom panel
    QSplitter* splitterListView_ = nullptr; // file list | map
    QFrame* panelVideo_ = nullptr;
    QWidget* panelBottom_ = nullptr;
    QWidget* timelineHost_ = nullptr;
    QWidget* panelGraphicsAddon_ = nullptr;
    QWidget* panelRight_ = nullptr;
    QWidget* panelFileList_ = nullptr;
    QWidget* browser_ = nullptr;
    TControlPanel* controlPanel_ = nullptr;
    bool restartRequested_ = false;
    TFileListPanel* fileList_ = nullptr;
    class TTimelinePanel* timelinePanel_ = nullptr;
    class TFormDetails* details_ = nullptr;
    class TMapBridge* map_ = nullptr;
    class TUpdateService* updateService_ = nullptr;
    QPointer<class TFormSetupDevice> setupDevice_;
    QPointer<class TFormRepair> repair_;
    QPointer<class TFormGPSLog> converter_;
    QPointer<class TFormCropping> cropping_;
    QPointer<class TFormGroup> group_;
    class TBS_Image* imageSpeed_ = nullptr;
    class TBS_Image* imageGSensor_ = nullptr;
    class TBS_Image* imageAzimut_ = nullptr;
    std::unique_ptr<class TSpeedBitmap> speedGauge_;
    std::unique_ptr<class TGSensorBitmap> gsensorGauge_;
    std::unique_ptr<class TAzimutBitmap> azimutGauge_;
    TEntryId openedEntry_ = NoEntry;
    bool playRequested_ = false;
    QTimer* saveBoundsTimer_ = nullptr;
    QTimer* saveSplittersTimer_ = nullptr;

    double browserHeightRatio_ = 0.6;
    int rightWidth_ = 510;
    int bottomHeight_ = 185;
    bool shownOnce_ = false;
    double timeZoneShift_ = 0;
    int syncIntervalMs_ = 100;
    bool startDone_ = false;
    bool syncByTimer_ = false; // the synchronisation pass runs from the playback timer
    bool restoring_ = true;
};

} // namespace korvant
