// The GPS log converter window: a list of logs with their points, duration and length, the
// export formats to write, merging into one track, and deleting logs with their converted copies.
// The conversion runs on a worker thread with progress and cancel.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "library/ui/RouteModels.h"

#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace korvant {

class IUserPrompt;
struct TLogConvertResult;

// The files "Delete File from Disk" removes for a log: its converted copies (the log's name with
// its extension replaced by each export format's) beside it and in `outputFolder` (where the
// converter writes them now), then the log itself.
std::vector<std::string> LogFilesToDelete(const std::string& log, const std::filesystem::path& outputFolder);

// Where the window writes a log's outputs: the folder chosen by the user (a remembered setting),
// else a "converted" folder beside the log.
std::filesystem::path ConverterOutputFolder(const std::string& log);

class TFormGPSLog : public QWidget {
    Q_OBJECT
public:
    TFormGPSLog(IUserPrompt& prompt, QWidget* owner = nullptr);
    ~TFormGPSLog() override;

    // Fills an empty list with the paths (unticked) and shows the window.
    void ShowConverter(const std::vector<std::string>& paths);
    // Adds files as ticked rows (the add command and dropped files).
    void AddFiles(const QStringList& files);

    bool Converting() const { return job_.Running(); }
    // The list's paths in order.
    QStringList Paths() const;
    // The rows not yet given their points, duration and length.
    int RowsWithoutInfo() const;

    QTreeView* ListView = nullptr;
    QStandardItemModel* Files = nullptr;
    QListView* FormatView = nullptr;
    QStandardItemModel* Formats = nullptr;
    QCheckBox* CheckBoxSelectAll = nullptr;
    QCheckBox* CheckBoxShowTrack = nullptr;
    QCheckBox* CheckBoxJoin = nullptr;
    QCheckBox* CheckBoxAllPoints = nullptr;
    QPushButton* ButtonConvert = nullptr;
    QLineEdit* EditOutputFolder = nullptr; // read only: the chosen folder, or empty for the default
    QPushButton* ButtonOutputFolder = nullptr;
    QPushButton* ButtonOutputDefault = nullptr;
    QProgressBar* ProgressBar = nullptr;

public slots:
    void ApplyLanguage();
    void ConvertClick();
    void DeleteFileFromDisk();
    void DeleteAllLogsFromDisk();

signals:
    // The tracks to draw on the map; `selected` marks the highlighted ones.
    void RouteRequested(const korvant::TRouteModels& models, const std::vector<bool>& selected);
    // Show this file in the desktop's file manager.
    void ShowInFolderRequested(const QString& path);
    // Logs were deleted: the main window refreshes its file list.
    void RefreshFileListRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FillInfo();
    void StartRouteTimer();
    void DrawRoute();
    void FinishConvert();
    void SetBusy(bool busy);
    void ShowOutputFolder();
    void AddAction(QAction*& action, const char* name, const QKeySequence& key);
    void SortAndSelectLast(const QString& last);
    std::vector<int> SelectedRows() const;
    void DeleteLog(const std::string& log);

    IUserPrompt& prompt_;
    QTimer timerInfo_;
    QTimer timerDrawRoute_;
    QAction* actionAdd_ = nullptr;
    QAction* actionDel_ = nullptr;
    QAction* actionClear_ = nullptr;
    QAction* actionDelDisk_ = nullptr;
    QAction* actionShowExplorer_ = nullptr;
    QAction* actionDelDiskLogs_ = nullptr;
    std::vector<QPushButton*> sideButtons_;
    QLabel* labelFormats_ = nullptr;
    QLabel* labelStatus_ = nullptr;
    QLabel* labelOutput_ = nullptr;

    std::unique_ptr<TLogConvertResult> result_; // written by the job until it ends
    std::vector<std::string> converting_;
    TEventLoopMainThread mainThread_;
    TBackgroundJob job_{mainThread_, "Convert"};
};

} // namespace korvant
