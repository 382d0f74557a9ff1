// The cutting window: a list of fragments (recording, range, speed) joined into one new file
// without re-encoding, with the telemetry track and SRT subtitles on request. The write runs on a
// worker thread; closing the window cancels it and leaves no output.
#pragma once

#include "editing/Cropping.h"
#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "library/FileItems.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace korvant {

class IUserPrompt;

// The default output name of a fragment of an entry: the folder + "Fragment of " + the entry's
// name, the range's times unless it is the whole entry, and the first file's extension; characters
// a card cannot hold replaced by "_".
std::string FragmentFileName(const TFileItem& entry, double a, double b, const std::string& folder,
                             const QString& timeFormat);

class TFormCropping : public QWidget {
    Q_OBJECT
public:
    TFormCropping(IUserPrompt& prompt, QWidget* owner = nullptr);
    ~TFormCropping() override;

    // Adds one recording's range (fractions of it); false when it was refused.
    bool AddCropItem(const std::string& fileName, std::shared_ptr<TMovingInfo> telemetry,
                     double startDateTime, double startPos, double finishPos);
    // Adds the A-B range (positions 0…1 on the entry's timeline) of an entry, one fragment per
    // file it touches, with the telemetry the player holds per file (may be shorter or empty);
    // names the output when it has no name yet, and shows the window.
    void AddSelection(const TFileItem& entry, double a, double b,
                      const std::vector<std::shared_ptr<TMovingInfo>>& telemetry);

    const TCropItems& Items() const { return items_; }
    bool Writing() const { return job_.Running(); }

    QTreeView* ListView = nullptr;
    QStandardItemModel* Rows = nullptr;
    QLineEdit* EditFileName = nullptr;
    QCheckBox* CheckBoxVideo = nullptr;
    QCheckBox* CheckBoxAudio = nullptr;
    QCheckBox* CheckBoxMeta = nullptr;
    QCheckBox* CheckBoxSRTSubtitles = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonSubtitle = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* LabelTimePos = nullptr;

public slots:
    void ApplyLanguage();
    void ButtonStartClick();
    void RemoveIntersectionsClick();
    void SetSpeed(double speed); // every selected entry, key frames only

signals:
    // A finished cut, for the main window to show.
    void FileWritten(const QString& path);
    // The subtitle template window is asked for.
    void SubtitleTemplateRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void RefreshRows();
    void AddAction(QAction*& action, const char* name, const QKeySequence& key);
    std::vector<int> SelectedRows() const;
    void MoveSelected(int step);
    void SetControlsEnabled(bool enabled);
    void ShowWriteProgress(const TJobProgress& progress);
    void FinishWrite();
    void CancelWrite();

    IUserPrompt& prompt_;
    TCropItems items_;
    QAction* actionAdd_ = nullptr;
    QAction* actionDel_ = nullptr;
    QAction* actionClear_ = nullptr;
    QAction* actionUp_ = nullptr;
    QAction* actionDown_ = nullptr;
    QAction* actionEdit_ = nullptr;
    QAction* actionSpeed_ = nullptr;
    QAction* actionNoIntersection_ = nullptr;
    QLabel* labelOutput_ = nullptr;
    QPushButton* buttonSelectFile_ = nullptr;

    int permille_ = 0;
    int entry_ = -1;
    TResult result_;
    TCropWritten written_; // written by the job until it ends
    std::string output_;
    TOutputPlace::TWay placeWay_ = TOutputPlace::AsNamed; // how output_ found its folder
    TEventLoopMainThread mainThread_;
    TBackgroundJob job_{mainThread_, "Cut"};
};

} // namespace korvant
