// The commands of the file list's pop-up menu and button strip.
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListDesktop.h"
#include "player/filelist/FileListModel.h"
#include "player/filelist/FileListOwner.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListTracks.h"
#include "player/filelist/FileListView.h"
#include "telemetry/GpsFormatList.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"
#include "telemetry/TelemetryLoad.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace korvant {

namespace {

constexpr size_t ListedPaths = 20; // paths named in the question before "..." takes over

std::string Caption(const char* item) {
    return Translate(item);
}

// The busy cursor while a command reads or deletes files.
class TBusyCursor {
public:
    // The cursor is pushed on construction and popped on destruction, so every exit from the scope
    // restores it. Copying is deleted, so each push has exactly one pop.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

void TFileListPanel::ReportFailedPaths(const std::string& key, const std::vector<std::string>& paths) {
    // An empty list shows nothing. For example, 25 failures list the first 20 paths followed by
    // "...".
    if (paths.empty()) return;
    TResult message = TResult::Error(key);
    for (size_t i = 0; i < paths.size() && i < ListedPaths; ++i)
        message.Text(paths[i]);
    if (paths.size() > ListedPaths) message.Text("...");
    owner_.UserPrompt().ShowWarning(Translate("Error"), message);
}

void TFileListPanel::OpenFocused() {
    const int row = view_->FocusedRow();
    if (row >= 0) owner_.OpenRecording(row, true);
}

void TFileListPanel::RemoveSelected() {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return;
    // Last to first, as rows are taken away.
    const std::vector<TFileItem> items = SelectedItems();
    for (size_t i = items.size(); i-- > 0;)
        manager->RemoveItem(items[i]);
    // The selection is cleared after all removals, so SelectedItems is read only once, before any
    // row goes.
    ClearSelection();
}

void TFileListPanel::DeleteSelectedFiles() {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return;
    const std::vector<int> rows = view_->SelectedRows();
    if (rows.empty()) return;
    const int opened = owner_.OpenedRow();
    // Playback stops when the opened recording is selected, before the question is asked, even if
    // the user then answers no.
    if (std::find(rows.begin(), rows.end(), opened) != rows.end()) owner_.StopPlayback();
    const std::vector<TFileItem> items = SelectedItems();
    TResult question = TResult::Error("Mes_SureToDelFile");
    for (size_t i = 0; i < items.size(); ++i)
        question.Line({}, items[i].Summary.Video.Path + (i + 1 == items.size() ? " ?" : ""));
    question.Blank().Line("Mes_NoWayToBack", " ! ! !");
    if (!owner_.UserPrompt().AskYesNo(Caption("N_FileList_DelDisk"), question)) return;
    std::vector<std::string> failed;
    {
        // The busy cursor's scope closes before the selection is cleared and the failures are
        // reported, so the warning shows the normal cursor.
        TBusyCursor busy;
        for (const TFileItem& item : items)
            for (std::string& path : manager->DeleteItemFiles(item))
                failed.push_back(std::move(path));
    }
    ClearSelection();
    ReportFailedPaths("FileList_NotDeleted", failed);
}

void TFileListPanel::DeleteAllUnlocked() {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return;
    // Playback stops unconditionally, even when no unlocked item is then found or the user
    // declines.
    owner_.StopPlayback();
    std::vector<TFileItem> items;
    size_t files = 0;
    for (int row = 0; row < manager->ItemCount(); ++row) {
        TFileItem item;
        manager->GetItem(row, item);
        // Items with no files, or with any nonzero Locked value, are skipped.
        if (item.Files.empty() || item.Summary.Video.Locked != 0) continue; // partly locked ones stay
        // This counts sub-files, not rows; the total is shown in the question.
        files += item.Files.size();
        items.push_back(std::move(item));
    }
    if (items.empty()) return;
    TResult question = TResult::Error("Mes_SureToDelAllFiles", "?");
    question.Blank().Line("Mes_SureToDelAllFiles2", ": " + std::to_string(files));
    for (size_t i = 0; i < items.size() && i < ListedPaths; ++i)
        question.Line({}, items[i].Summary.Video.Path);
    if (items.size() > ListedPaths) question.Line({}, "...");
    question.Blank().Line("Mes_NoWayToBack", " ! ! !");
    if (!owner_.UserPrompt().AskYesNo(Caption("N_FileList_DelDiskAll"), question)) return;
    std::vector<std::string> failed;
    {
        TBusyCursor busy;
        for (const TFileItem& item : items) {
            for (std::string& path : manager->DeleteItemFiles(item))
                failed.push_back(std::move(path));
            QApplication::processEvents(); // the list follows the deletions
        }
    }
    ClearSelection();
    ReportFailedPaths("FileList_NotDeleted", failed);
}

void TFileListPanel::SetSelectedLocked(bool locked) {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return;
    const std::vector<int> rows = view_->SelectedRows();
    std::vector<std::string> failed;
    // The selection is walked last to first. For each failure, the row's path is read back for the
    // report, and Relayout runs whether anything failed or not.
    for (size_t i = rows.size(); i-- > 0;) {
        const int row = rows[i];
        if (manager->SetItemLocked(row, locked)) continue;
        TFileItem item;
        manager->GetItem(row, item);
        failed.push_back(item.Summary.Video.Path);
    }
    owner_.Relayout();
    ReportFailedPaths("FileList_NotLocked", failed);
}

void TFileListPanel::UngroupSelected() {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return;
    const std::vector<int> rows = view_->SelectedRows();
    // Rows are ungrouped from the last selected to the first, as RemoveSelected removes them.
    for (size_t i = rows.size(); i-- > 0;)
        manager->UngroupItem(rows[i]);
    ClearSelection();
}

void TFileListPanel::CopySelected() {
    // The TFileItem serves only as a container for the files of every selected item. Nothing is
    // copied when no file is gathered.
    TFileItem files;
    for (const TFileItem& item : SelectedItems())
        files.Files.insert(files.Files.end(), item.Files.begin(), item.Files.end());
    if (!files.Files.empty()) owner_.CopyFiles(files);
}

void TFileListPanel::SaveSelectedGroup() {
    owner_.SaveWholeGroup(SelectedItems());
}

void TFileListPanel::GroupWithFocused() {
    const int row = view_->FocusedRow();
    if (row < 0) return;
    owner_.GroupWith(row);
    ClearSelection();
}

void TFileListPanel::ShowSelectedProperties() {
    for (int row : view_->SelectedRows())
        owner_.ShowProperties(row);
}

void TFileListPanel::ShowRelatedLogs() {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return;
    // logs receives the manager's full list. related collects the selected files' log paths,
    // without duplicates and in first-seen order.
    TArrayString logs, related;
    manager->GetLogFiles(logs);
    for (const TFileItem& item : SelectedItems())
        for (const TFileItemSubitem& file : item.Files)
            if (!file.Log.Path.empty() &&
                std::find(related.begin(), related.end(), file.Log.Path) == related.end())
                related.push_back(file.Log.Path);
    owner_.ShowRelatedLogs(logs, related);
}

void TFileListPanel::ShowInExplorer() {
    TFileManager* manager = FileManager();
    const int row = view_->FocusedRow();
    if (manager == nullptr || row < 0) return;
    TFileItem item;
    manager->GetItem(row, item);
    if (item.Files.empty()) return;
    const QString path = QString::fromStdString(item.Files.front().Video.Path);
    // The file manager is used only if the first file exists and the callback reports success.
    // Otherwise the file's folder is opened through OpenUrl, when that callback is set.
    if (QFileInfo::exists(path) && dialogs_.ShowInFileManager &&
        dialogs_.ShowInFileManager(path.toStdString()))
        return;
    if (dialogs_.OpenUrl) dialogs_.OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

std::optional<TTrackInfo> TFileListPanel::SelectionTrack() {
    TFileManager* manager = FileManager();
    if (manager == nullptr) return std::nullopt;
    TTrackInfo track;
    const std::vector<int> rows = view_->SelectedRows();
    const int focused = view_->FocusedRow();
    const double shift = manager->TextSettings().TimeZoneShift;
    {
        TBusyCursor busy;
        // The recording's loaded models are reused only when the selection is exactly the focused
        // row and that row is the opened one. Any other selection reads each selected track file
        // from disk.
        if (focused >= 0 && focused == owner_.OpenedRow() && rows.size() == 1 && rows.front() == focused) {
            for (const TMovingInfo* model : owner_.OpenRecordingModels())
                if (model != nullptr) model->ToTrackInfo(track, shift);
        } else {
            TGpsManagerLoader loader(GpsInfoManager());
            for (const TFileItem& item : SelectedItems())
                for (const TFileItemSubitem& file : item.Files) {
                    if (file.Track.Path.empty()) continue;
                    // The log keeps its own clock: it is not stretched onto the recording.
                    const TMovingInfoLoad load =
                        TMovingInfo::LoadFromFile(file.Track.Path, false, 0, 0, loader);
                    if (load) load.Model->ToTrackInfo(track, shift);
                }
        }
    }
    // A track of zero or one point warns and yields nothing, so callers only need to test the
    // optional.
    if (track.Items.size() <= 1) {
        owner_.UserPrompt().ShowWarning(Translate("Error"), TResult::Error("Mes_NoGPSInfo"));
        return std::nullopt;
    }
    // When the loaded track has no name, the focused row's caption is used, so the save dialog
    // still proposes a file name.
    if (track.Name.empty() && focused >= 0) track.Name = model_->Row(focused).Caption;
    return track;
}

void TFileListPanel::ExportTrack() {
    const std::optional<TTrackInfo> track = SelectionTrack();
    if (!track) return;
    QStringList filters;
    std::vector<IGpsInfoFormat*> formats;
    // Filters and formats are built in step, and a format without a filter entry is left out of
    // both, so the dialog's index matches formats.
    for (const auto& format : ExportFormats()) {
        const QStringList entry = DialogFilters(FormatFilterEntry(*format));
        if (entry.isEmpty()) continue;
        filters << entry.front();
        formats.push_back(format.get());
    }
    if (formats.empty()) return;
    const QString caption = QString::fromStdString(Caption("N_FileList_Track_Export"));
    int index = 0;
    std::string path =
        dialogs_.SaveFile(caption, filters, QString::fromStdString(SafeFileName(track->Name)), index);
    if (path.empty()) return;
    IGpsInfoFormat& format =
        *formats[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(formats.size()) - 1))];
    // The chosen format's extension is applied whatever the user typed.
    path = WithExtension(path, format.Extension);
    if (!WriteTrackFile(path, format, *track))
        owner_.UserPrompt().ShowError(caption.toStdString(),
                                      TResult::Error("FileList_NotWritten").Text(path));
}

void TFileListPanel::OpenTrackInGoogleEarth() {
    const std::optional<TTrackInfo> track = SelectionTrack();
    if (!track) return;
    IGpsInfoFormat* kml = nullptr;
    // The last format whose extension is "kml", compared case-insensitively, is used. Without one,
    // the command does nothing.
    for (const auto& format : ExportFormats())
        if (QString::fromStdString(format->Extension).compare("kml", Qt::CaseInsensitive) == 0)
            kml = format.get();
    if (kml == nullptr) return;
    // The file goes to the temporary directory under a name built from the track's start time.
    const std::string path = (QDir::tempPath() + "/").toStdString() + KmlTrackFileName(track->StartTime);
    if (!WriteTrackFile(path, *kml, *track)) {
        owner_.UserPrompt().ShowError(Caption("N_FileList_Track_Google"),
                                      TResult::Error("FileList_NotWritten").Text(path));
        return;
    }
    if (dialogs_.OpenUrl) dialogs_.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TFileListPanel::AttachTrack() {
    TFileManager* manager = FileManager();
    const int row = view_->FocusedRow();
    if (manager == nullptr || row < 0) return;
    // Playback stops before the dialog opens, so it is stopped even if the user cancels.
    owner_.StopPlayback();
    const std::string path = dialogs_.OpenFile(QString::fromStdString(Caption("N_FileList_Track_Set")),
                                               DialogFilters(GpsInfoManager().FilterText()), 1);
    if (path.empty()) return;
    manager->AttachTrackFile(row, path);
    owner_.ReloadRow(row);
}

void TFileListPanel::MoveVideoPosition() {
    TFileManager* manager = FileManager();
    const int row = view_->FocusedRow();
    if (manager == nullptr || row < 0) return;
    const std::string separator = manager->TextSettings().TimeSeparator;
    const std::optional<QString> text = dialogs_.AskText(Action("N_FileList_Track_Move")->toolTip(),
                                                         QString::fromStdString(ShiftTimePreset(separator)));
    if (!text) return;
    const double days = ParseShiftTime(text->toStdString(), separator);
    // A shift of zero days returns before playback is stopped or the row is touched.
    if (days == 0) return;
    owner_.StopPlayback();
    // The row is reloaded after the shift so the list shows the new times.
    manager->ShiftItemTime(row, days);
    owner_.ReloadRow(row);
}

} // namespace korvant
