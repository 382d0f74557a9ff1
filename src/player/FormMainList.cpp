// The file list in the right-hand column, over the file manager, and what the list asks of the
// window: opening a row's recording, stopping, and the commands of other windows.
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
#include <QToolButton>

namespace korvant {

namespace {

// List commands whose windows come with the tool windows; hidden until they exist.
const char* const UnbuiltListCommands[] = {"N_FileList_Copy",     "N_FileList_Save",     "N_FileList_Repair",
                                           "N_FileList_Group_With", "N_FileList_Property", "N_FileList_Track_GPSLog"};
const char* const UnbuiltMenuCommands[] = {"N_File_Save_Video", "N_File_Repair_Video", "N_File_Convert_GPS",
                                           "N_SetupDevice", "N_View_Maps_PostAction"};

} // namespace

void TFormMain::HideUnbuiltCommands() {
    for (const char* name : UnbuiltListCommands) {
        if (QAction* action = fileList_->Action(name)) action->setVisible(false);
        if (auto* button = fileList_->ButtonStrip()->findChild<QToolButton*>(QString("Button_") + name)) button->hide();
    }
    for (const char* name : UnbuiltMenuCommands) menus_.Action(name)->setVisible(false);
}

void TFormMain::UpdateListTexts() {
    if (fileList_ != nullptr) fileList_->SetUseImperialUnits(useImperialUnits_);
    if (!fileManager_) return;
    TListTextSettings settings;
    settings.TimeZoneShift = timeZoneShift_;
    settings.UseImperialUnits = useImperialUnits_;
    settings.DistanceUnit = TranslateDef("Kmeters", "km");
    settings.MilesUnit = TranslateDef("Miles", "mi").substr(0, 2);
    settings.TodayText = Translate("today");
    settings.YesterdayText = Translate("yesterday");
    fileManager_->UpdateUnits(settings);
}

void TFormMain::AttachFileList() { fileList_->SetFileManager(fileManager_.get()); }

void TFormMain::DetachFileList() {
    StopPlayback();
    fileList_->SetFileManager(nullptr);
}

void TFormMain::FocusFileList() {
    if (isVisible() && fileList_->isVisible()) fileList_->ListView()->setFocus();
}

void TFormMain::FileListChanged(int code) { fileList_->OnLibraryChanged(code); }

void TFormMain::SelectAllRows() { fileList_->SelectAll(); }

void TFormMain::StopPlayback() {
    openEntry_ = TOpenEntry{};
    openedRow_ = -1;
    timeline_ = TTimelineState{};
    controlPanel_->ButtonPlay()->setEnabled(false);
    controlPanel_->ButtonStop()->setEnabled(false);
    ShowOpenEntry();
}

void TFormMain::OpenRecording(int row, bool play) {
    if (!fileManager_ || row < 0 || row >= fileManager_->Model().EntryCount()) return;
    if (row == openedRow_ && openEntry_.IsOpen()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFileItem item;
    fileManager_->GetItem(row, item);
    openEntry_ = LoadOpenEntry(item, fileManager_.get());
    RememberDevices(openEntry_.FormatsMet);
    openedRow_ = row;
    timeline_ = TTimelineState{};
    timeline_.Normalise(openEntry_.TotalDays());
    controlPanel_->ButtonPlay()->setEnabled(true);
    controlPanel_->PlaySpeed()->setEnabled(true);
    if (!openEntry_.Item.Files.empty()) controlPanel_->PlaySpeed()->SetFrameRate(openEntry_.Item.Files[0].Video.FrameRate);
    playRequested_ = play;
    ShowOpenEntry();
    QApplication::restoreOverrideCursor();
}

void TFormMain::ReloadRow(int row) {
    openedRow_ = -1;
    OpenRecording(row, false);
}

void TFormMain::Relayout() {
    if (!openEntry_.IsOpen() || !fileManager_ || openedRow_ < 0) return;
    // Lock states changed: take the entry's files again for the seek bar's spans.
    fileManager_->GetItem(openedRow_, openEntry_.Item);
    ShowOpenEntry();
}

std::vector<const TMovingInfo*> TFormMain::OpenRecordingModels() const {
    std::vector<const TMovingInfo*> models;
    for (const auto& model : openEntry_.Models) models.push_back(model.get());
    return models;
}

// The windows of these commands come with the tool windows; their items stay hidden until then.
void TFormMain::CopyFiles(const TFileItem&) {}
void TFormMain::SaveWholeGroup(const std::vector<TFileItem>&) {}
void TFormMain::RepairRecording() {}
void TFormMain::GroupWith(int) {}
void TFormMain::ShowProperties(int) {}
void TFormMain::ShowRelatedLogs(const TArrayString&, const TArrayString&) {}

} // namespace korvant
