// Start-up work of the main window, the file manager's life and events, adding files by the
// open dialog or by dropping them, and the Help windows.
#include "infra/Program.h"
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListPanel.h"
#include "player/window/FormMain.h"
#include "player/window/FormWhatsNew.h"
#include "player/window/ReplacedProgramFile.h"
#include "views/ViewText.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>

namespace korvant {

namespace {

bool IsSwitch(const QString& argument) {
    return argument.compare("/whatsnew", Qt::CaseInsensitive) == 0 ||
           argument.startsWith("/del", Qt::CaseInsensitive);
}

// Names of 255 characters or more are skipped, as the file systems of cards cannot hold them.
constexpr int LongestDroppedName = 254;

} // namespace

void TFormMain::StartWork() {
    if (ReadSetting("copyFolder").empty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!folder.isEmpty()) WriteSetting("copyFolder", folder.toStdString());
    }
    LoadProgramIdentity();
    QStringList paths;
    for (const QString& argument : arguments_) {
        if (!IsSwitch(argument)) paths.append(argument);
    }
    if (!paths.isEmpty()) {
        CreateFileManager(false);
        for (const QString& path : paths)
            fileManager_->AddPath(path.toStdString());
        OpenFirstEntryWhenScanned();
    } else {
        RefreshFileList();
    }
    if (!arguments_.isEmpty() && arguments_[0].compare("/whatsnew", Qt::CaseInsensitive) == 0) ShowWhatsNew();
    if (arguments_.size() > 1 && arguments_[1].startsWith("/del", Qt::CaseInsensitive)) {
        HonourDeleteArgument(arguments_[1].mid(4));
    }
}

void TFormMain::HonourDeleteArgument(const QString& path) {
    // Only the old program that a self-update renamed beside this one; anything else is ignored.
    const std::filesystem::path candidate = path.trimmed().toStdString();
    if (!IsReplacedProgramFile(candidate, QCoreApplication::applicationFilePath().toStdString())) return;
    std::error_code ignored;
    std::filesystem::remove(candidate, ignored);
}

void TFormMain::OpenFirstEntryWhenScanned() {
    const uint64_t generation = managerGeneration_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [this, poll, generation, deadline] {
        // A close or a refresh meanwhile took this library away: there is nothing to open.
        const bool replaced = generation != managerGeneration_ || !fileManager_;
        if (!replaced && !fileManager_->Idle() && std::chrono::steady_clock::now() < deadline) return;
        poll->stop();
        poll->deleteLater();
        if (replaced) return;
        OnLibraryChanged(TLibraryNotice{0, {}});
        if (fileManager_->Model().EntryCount() > 0) {
            fileList_->SelectRow(0);
            OpenRecording(0, true);
        } else {
            RefreshFileList();
        }
    });
    poll->start();
}

void TFormMain::CreateFileManager(bool searchAtStart) {
    DiscardFileManager();
    const bool telemetry = !ProfileVideoOnly();
    const uint64_t generation = ++managerGeneration_;
    // Notices are posted to mainThread_, which goes with the window; one of a manager that has
    // been replaced meanwhile is dropped.
    auto onChange = [this, generation](const TLibraryNotice& notice) {
        if (generation == managerGeneration_) OnLibraryChanged(notice);
    };
    fileManager_ =
        std::make_unique<TFileManager>(searchAtStart, telemetry, onChange, mainThread_, LibrarySearch());
    UpdateListTexts();
    fileManager_->SetSortColumn(ReadSettingInt("col_sort", 2));
    fileManager_->SetSortAscending(ReadSettingBool("col_sort_dur", true));
    AttachFileList();
}

void TFormMain::DiscardFileManager() {
    if (!fileManager_) return;
    DetachFileList();
    // Notices the old manager has posted and that have not run yet are dropped.
    ++managerGeneration_;
    try {
        fileManager_->Terminate();
        fileManager_.reset();
    } catch (...) {
        fileManager_.release();
    }
}

void TFormMain::RefreshFileList() {
    CreateFileManager(true);
}

void TFormMain::ClearFileList() {
    if (fileManager_) fileManager_->Clear();
    OnLibraryChanged(TLibraryNotice{0, {}});
}

void TFormMain::ShowAddFilesDialog() {
    const QString filters = "DashCam Files (*.mov *.mp4 *.mp4v);;"
                            "Video Files (*.mov *.mp4 *.mp4v *.m4v *.3gp *.avi *.mkv *.ts *.mts *.m2ts *.mpg "
                            "*.mpeg *.wmv *.asf);;"
                            "Any Files (*)";
    const QStringList files = QFileDialog::getOpenFileNames(this, Tr("N_FileList_Add"), QString(), filters);
    if (!files.isEmpty()) AddPaths(files);
}

void TFormMain::AddPaths(const QStringList& paths) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!fileManager_) CreateFileManager(false);
    for (const QString& path : paths)
        fileManager_->AddPath(path.toStdString());
    FocusFileList();
    QApplication::restoreOverrideCursor();
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.size() <= LongestDroppedName) paths.append(path);
    }
    if (!paths.isEmpty()) AddPaths(paths);
    event->acceptProposedAction();
}

void TFormMain::OnLibraryChanged(const TLibraryNotice& notice) {
    if (!fileManager_) return;
    FileListChanged(notice.Code);
    // A scan that met a GPS format not seen before asks for a fresh update check.
    if (notice.Code == ChangeCycleEnd && UpdateCheckAfterScan()) StartUpdateCheck(500);
}

void TFormMain::ShowWhatsNew() {
    GetOrCreateWindow<TFormWhatsNew>(whatsNew_)->show();
}

void TFormMain::ShowAbout() {
    GetOrCreateWindow<TFormAbout>(about_)->show();
}

} // namespace korvant
