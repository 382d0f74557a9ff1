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
    core_->StopPlayback();
    InhibitScreenSaver(false);
    if (FullScreenShown()) ToggleFullScreen();
    dragging_ = false;
    frameStepping_ = false;
    setWindowTitle("KORVANT PLAYER");
    // The views let go of the models before they go.
    const std::unique_ptr<TOpenEntry> closing = core_->TakeEntry();
    ShowOpenEntry();
    if (videoOutput_ != nullptr) ResetVideoZoom();
    EnablePlaybackControls();
}

void TFormMain::OpenRecording(int row, bool play) {
    if (!fileManager_ || row < 0 || row >= fileManager_->Model().EntryCount()) return;
    if (row == openedRow_ && core_->Entry()) {
        // A double click on the open row plays it.
        if (play && !core_->Playing()) PlayPause(true);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFileItem item;
    fileManager_->GetItem(row, item);
    StopPlayback();
    core_->SetEntry(LoadOpenEntry(item, fileManager_.get()));
    RememberDevices(core_->Entry()->FormatsMet);
    openedRow_ = row;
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
    if (!core_->Entry() || !fileManager_ || openedRow_ < 0) return;
    // Lock states changed: take the entry's files again for the seek bar's spans.
    TFileItem item;
    fileManager_->GetItem(openedRow_, item);
    core_->Entry()->Timeline.Files = item.Files;
    ShowOpenEntry();
}

std::vector<const TMovingInfo*> TFormMain::OpenRecordingModels() const {
    std::vector<const TMovingInfo*> models;
    if (core_->Entry()) {
        for (const TMovingInfo& model : core_->Entry()->Models)
            models.push_back(&model);
    }
    return models;
}

} // namespace korvant
