// The file list in the right-hand column, over the file manager, and what the list asks of the
// window: opening a row's recording, stopping, and the commands of other windows.
#include "infra/UnitLocale.h"
#include "infra/UnitProgram.h"
#include "infra/UnitTranslate.h"
#include "library/UnitFileManager.h"
#include "player/ControlPanel.h"
#include "player/FileListPanel.h"
#include "player/FileListView.h"
#include "player/FormMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolButton>

namespace korvant {

void TFormMain::UpdateListTexts() {
    if (fileList_ != nullptr) fileList_->SetUseImperialUnits(korvant::UseImperialUnits());
    if (!fileManager_) return;
    TListTextSettings settings;
    settings.TimeZoneShift = timeZoneShift_;
    settings.UseImperialUnits = korvant::UseImperialUnits();
    TranslateListTexts(settings);
    fileManager_->UpdateUnits(settings);
}

void TFormMain::AttachFileList() {
    fileList_->SetFileManager(fileManager_.get());
}

void TFormMain::DetachFileList() {
    StopPlayback();
    fileList_->SetFileManager(nullptr);
}

void TFormMain::FocusFileList() {
    if (isVisible() && fileList_->isVisible()) fileList_->ListView()->setFocus();
}

void TFormMain::FileListChanged(int code) {
    fileList_->OnLibraryChanged(code);
}

void TFormMain::SelectAllRows() {
    fileList_->SelectAll();
}

void TFormMain::StopPlayback() {
    openedRow_ = -1;
    if (syncTimer_ != nullptr) syncTimer_->stop();
    if (playback_ != nullptr) playback_->Close();
    InhibitScreenSaver(false);
    if (FullScreenShown()) ToggleFullScreen();
    controlPanel_->ButtonPlay()->setChecked(false);
    dragging_ = false;
    frameStepping_ = false;
    if (menus_.Action("N_View_Time_LoopAB")->isChecked())
        SetMenuItemChecked(*menus_.Action("N_View_Time_LoopAB"), false);
    setWindowTitle("KORVANT PLAYER");
    // The views let go of the models before they go.
    const std::unique_ptr<TOpenEntry> closing = std::move(openEntry_);
    ShowOpenEntry();
    timeline_ = TTimelineState{};
    if (videoOutput_ != nullptr) ResetVideoZoom();
    EnablePlaybackControls();
}

void TFormMain::OpenRecording(int row, bool play) {
    if (!fileManager_ || row < 0 || row >= fileManager_->Model().EntryCount()) return;
    if (row == openedRow_ && openEntry_) {
        // A double click on the open row plays it.
        if (play && !controlPanel_->ButtonPlay()->isChecked()) PlayPause(true);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFileItem item;
    fileManager_->GetItem(row, item);
    StopPlayback();
    openEntry_ = LoadOpenEntry(item, fileManager_.get());
    RememberDevices(openEntry_->FormatsMet);
    openedRow_ = row;
    timeline_ = TTimelineState{};
    timeline_.Normalise(openEntry_->TotalDays());
    if (!item.Files.empty()) controlPanel_->PlaySpeed()->SetFrameRate(item.Files[0].Video.FrameRate);
    controlPanel_->PlaySpeed()->SetCheckedTag(0);
    playRequested_ = play;
    ShowOpenEntry();
    EnablePlaybackControls();
    QApplication::restoreOverrideCursor();
    // The first picture shows at once; a double click or Enter also plays. Browsing the list
    // past a file that cannot be played stays quiet until it is asked to play.
    if (StartPlayback(play) && play) PlayPause(true);
}

void TFormMain::ReloadRow(int row) {
    openedRow_ = -1;
    OpenRecording(row, false);
}

void TFormMain::Relayout() {
    if (!openEntry_ || !fileManager_ || openedRow_ < 0) return;
    // Lock states changed: take the entry's files again for the seek bar's spans.
    TFileItem item;
    fileManager_->GetItem(openedRow_, item);
    openEntry_->Timeline.Files = item.Files;
    ShowOpenEntry();
}

std::vector<const TMovingInfo*> TFormMain::OpenRecordingModels() const {
    std::vector<const TMovingInfo*> models;
    if (openEntry_) {
        for (const TMovingInfo& model : openEntry_->Models)
            models.push_back(&model);
    }
    return models;
}

} // namespace korvant
