// The file list in the right-hand column, over the file manager, and what the list asks of the
// window: opening a row's recording, stopping, and the commands of other windows.
#include "infra/Locale.h"
#include "infra/Program.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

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
    FollowOpenEntry();
    // A list that shows the open entry selected keeps it selected wherever it went.
    if (openedEntry_ != NoEntry && fileList_->SelectedEntry() != NoEntry)
        fileList_->SetSelectedEntry(openedEntry_);
    fileList_->OnLibraryChanged(code);
}

void TFormMain::FollowOpenEntry() {
    if (!core_->Entry() || !fileManager_ || openedEntry_ == NoEntry || core_->Entry()->Item.Files.empty())
        return;
    // Sorting keeps ids; merging and splitting move files between entries, so the file being
    // played decides which entry is the open one now.
    const std::vector<TFileItemSubitem>& files = core_->Entry()->Item.Files;
    const int index =
        std::clamp(core_->Entry()->FileIndexAt(core_->Position()), 0, static_cast<int>(files.size()) - 1);
    const TVideoFileItem& playing = files[static_cast<size_t>(index)].Video;
    const TEntryId holder = fileManager_->Model().EntryOfFile(playing.Device, playing.Inode);
    if (holder != NoEntry) openedEntry_ = holder;
}

int TFormMain::OpenedRow() const {
    if (!fileManager_ || !core_->Entry()) return -1;
    return fileManager_->Model().IndexOfId(openedEntry_);
}

void TFormMain::SelectAllRows() {
    fileList_->SelectAll();
}

void TFormMain::StopPlayback() {
    openedEntry_ = NoEntry;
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
    TFileItem item;
    fileManager_->GetItem(row, item);
    if (item.Id == openedEntry_ && core_->Entry()) {
        // A double click on the open row plays it.
        if (play && !core_->Playing()) PlayPause(true);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StopPlayback();
    core_->SetEntry(LoadOpenEntry(item, fileManager_.get()));
    RememberDevices(core_->Entry()->FormatsMet);
    openedEntry_ = item.Id;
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
    openedEntry_ = NoEntry;
    OpenRecording(row, false);
}

void TFormMain::Relayout() {
    if (!core_->Entry() || !fileManager_ || openedEntry_ == NoEntry) return;
    // Lock states changed: take the entry's files again for the seek bar's spans.
    TFileItem item;
    if (!fileManager_->Model().GetItemById(openedEntry_, item)) return;
    // An entry regrouped since it was opened plays on as it was opened.
    const auto& opened = core_->Entry()->Item.Files;
    if (!std::equal(item.Files.begin(), item.Files.end(), opened.begin(), opened.end(),
                    [](const TFileItemSubitem& a, const TFileItemSubitem& b) {
                        return a.Video.Path == b.Video.Path;
                    }))
        return;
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
