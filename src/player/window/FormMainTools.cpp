// The tool windows the File and list menus open: repair, GPS log converter, cutting list, copy,
// grouping and properties. Each is made on first use and lives with the main window.
#include "editing/ui/FormCropping.h"
#include "editing/ui/FormRepair.h"
#include "editing/ui/FormSetupSubtitleTemplate.h"
#include "infra/Locale.h"
#include "library/FileManager.h"
#include "library/ui/FormCopy.h"
#include "library/ui/FormFileProperty.h"
#include "library/ui/FormGPSLog.h"
#include "library/ui/FormGroup.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "player/window/FormMain.h"
#include "views/MapBridge.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

namespace korvant {

namespace {

// Each model becomes a point copy, and a null model becomes an empty TMovingInfo, so the result
// keeps one slot per model and stays aligned by index with the flags passed next to it to
// ShowRoute.
std::vector<TMovingInfo> RouteCopies(const TRouteModels& models) {
    std::vector<TMovingInfo> copies;
    for (const auto& model : models)
        copies.push_back(model ? model->CopyPoints() : TMovingInfo());
    return copies;
}

} // namespace

// Wires the menu items that open the tool windows, and passes language changes on to the windows
// made so far.
void TFormMain::ConnectTools() {
    connect(menus_.Action(TMenuItem::N_File_Repair_Video), &QAction::triggered, this,
            [this] { Repair().OpenRepair(nullptr, fileManager_.get()); });
    connect(menus_.Action(TMenuItem::N_File_Convert_GPS), &QAction::triggered, this, [this] {
        TArrayString logs;
        // Without a file manager, the converter opens with an empty log list.
        if (fileManager_) fileManager_->GetLogFiles(logs);
        Converter().ShowConverter(logs);
    });
    connect(menus_.Action(TMenuItem::N_File_Save_Video), &QAction::triggered, this, [this] {
        if (!core_->Entry()) return;
        // The A and B marks of the open entry's timeline bound the piece that is queued; nothing
        // happens when no entry is open.
        Cropping().AddSelection(core_->Entry()->Item, core_->Timeline().MarkA, core_->Timeline().MarkB,
                                OpenTelemetry());
    });
    connect(this, &TFormMain::LanguageApplied, this, [this] {
        // Windows not made yet, or already destroyed (the guarded pointers are then null), are
        // skipped; the rest get ApplyLanguage called by name.
        for (QWidget* window : std::initializer_list<QWidget*>{repair_, converter_, cropping_, group_}) {
            if (window != nullptr) QMetaObject::invokeMethod(window, "ApplyLanguage");
        }
    });
}

// The window is made on first use and made again if it was destroyed; the signal is connected once
// for each new instance, so repeated calls add no duplicate handlers.
TFormRepair& TFormMain::Repair() {
    if (repair_.isNull()) {
        repair_ = new TFormRepair(prompt_, this);
        connect(repair_, &TFormRepair::OpenFileRequested, this,
                [this](const QString& path) { AddPaths({path}); });
    }
    return *repair_;
}

TFormGPSLog& TFormMain::Converter() {
    if (converter_.isNull()) {
        converter_ = new TFormGPSLog(prompt_, this);
        connect(converter_, &TFormGPSLog::RouteRequested, this,
                [this](const TRouteModels& models, const std::vector<bool>& selected) {
                    // Both route views of this file ask for the same flags, false then true, after
                    // copying the points out of the models.
                    map_->ShowRoute(RouteCopies(models), selected, false, true);
                });
        connect(converter_, &TFormGPSLog::ShowInFolderRequested, this, [this](const QString& path) {
            // Opens the folder that holds the file, not the file itself.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        });
        connect(converter_, &TFormGPSLog::RefreshFileListRequested, this, &TFormMain::RefreshFileList);
    }
    return *converter_;
}

TFormCropping& TFormMain::Cropping() {
    if (cropping_.isNull()) {
        cropping_ = new TFormCropping(prompt_, this);
        connect(cropping_, &TFormCropping::FileWritten, this,
                [this](const QString& path) { AddPaths({path}); });
        connect(cropping_, &TFormCropping::SubtitleTemplateRequested, this,
                [this] { TFormSetupSubtitleTemplate(this).Execute(); });
    }
    return *cropping_;
}

// Every model of the open entry is copied into its own shared object; with no entry the list is
// empty.
std::vector<std::shared_ptr<TMovingInfo>> TFormMain::OpenTelemetry() const {
    std::vector<std::shared_ptr<TMovingInfo>> telemetry;
    if (core_->Entry()) {
        for (const TMovingInfo& model : core_->Entry()->Models)
            telemetry.push_back(std::make_shared<TMovingInfo>(model));
    }
    return telemetry;
}

void TFormMain::CopyFiles(const TFileItem& files) {
    auto* window = new TFormCopy(prompt_, this);
    window->StartCopy(files, this); // a window that did not start closes and frees itself
}

void TFormMain::SaveWholeGroup(const std::vector<TFileItem>& entries) {
    if (core_->Entry()) {
        // An open entry wins over the list: its item is queued once with bounds 0 and 1 instead of
        // the timeline marks, together with its telemetry.
        Cropping().AddSelection(core_->Entry()->Item, 0, 1, OpenTelemetry());
        return;
    }
    for (const TFileItem& entry : entries)
        Cropping().AddSelection(entry, 0, 1, {});
}

void TFormMain::RepairRecording() {
    const TVideoFileItem* broken = nullptr;
    // Picks the first file whose video State is 2, otherwise the first file; with no entry or no
    // files, repair opens with nothing chosen.
    if (core_->Entry() && !core_->Entry()->Item.Files.empty()) {
        broken = &core_->Entry()->Item.Files.front().Video;
        for (const TFileItemSubitem& file : core_->Entry()->Item.Files) {
            if (file.Video.State == 2) {
                broken = &file.Video;
                break;
            }
        }
    }
    Repair().OpenRepair(broken, fileManager_.get());
}

void TFormMain::GroupWith(int row) {
    if (!fileManager_) return;
    std::vector<int> selected;
    // Row numbers of the file list's current selection are taken before the grouping window is
    // shown.
    for (const QModelIndex& index : fileList_->ListView()->selectionModel()->selectedRows()) {
        selected.push_back(index.row());
    }
    if (group_.isNull()) {
        group_ = new TFormGroup(this);
        connect(group_, &TFormGroup::RouteRequested, this,
                [this](const TRouteModels& models, const std::vector<bool>& ticked) {
                    map_->ShowRoute(RouteCopies(models), ticked, false, true);
                });
    }
    group_->ShowGrouping(row, *fileList_->ListView()->model(), selected, *fileManager_);
}

void TFormMain::ShowProperties(int row) {
    // A negative row or a missing file manager shows nothing.
    if (!fileManager_ || row < 0) return;
    TFileItem item;
    fileManager_->GetItem(row, item);
    TFormFileProperty::ShowProperties(item, {timeZoneShift_, korvant::UseImperialUnits()}, this);
}

void TFormMain::ShowRelatedLogs(const TArrayString& logs, const TArrayString& related) {
    TFormGPSLog& converter = Converter();
    converter.ShowConverter(logs);
    // Only the logs of the selected entries are ticked and selected.
    converter.CheckBoxSelectAll->setChecked(false);
    converter.ListView->clearSelection();
    for (int row = 0; row < converter.Files->rowCount(); ++row) {
        QStandardItem* item = converter.Files->item(row);
        // Matches by the row's text against the given names, compared as std::string.
        const bool isRelated =
            std::find(related.begin(), related.end(), item->text().toStdString()) != related.end();
        item->setCheckState(isRelated ? Qt::Checked : Qt::Unchecked);
        if (!isRelated) continue;
        const QModelIndex index = converter.Files->index(row, 0);
        converter.ListView->selectionModel()->select(index,
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Each match is scrolled to in turn, so the last matching row ends up in view.
        converter.ListView->scrollTo(index);
    }
}

} // namespace korvant
