// The repair window: a broken recording, a good one from the same recorder as reference, and
// either method — fast (the index rebuilt inside the broken file, with undo) or full (a new file
// written by the repair program). The repair runs as a job; its progress and frames found come
// with the job's progress reports.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "infra/Result.h"
#include "library/FileItems.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace korvant {

class IUserPrompt;
class TFileManager;
class TFileRecover;
class TFileRecoverHeader;

// Among the library's recordings, the one nearest in time to the broken one that was read from
// its container and is no repaired copy ("_R." in its name); empty when there is none.
std::string ProposeReference(const TVideoFileItem& broken, const std::vector<TFileItem>& library);
// The full method's default output: the copy folder + the broken file's name, its first
// character replaced by "_" when the name is longer than 11 characters.
std::string DefaultRepairOutput(const std::string& broken, const std::string& copyFolder);

class TFormRepair : public QWidget {
    Q_OBJECT
public:
    TFormRepair(IUserPrompt& prompt, QWidget* owner = nullptr);
    ~TFormRepair() override;

    // Fills the window (the recording may be none) and shows it.
    void OpenRepair(const TVideoFileItem* broken, const std::vector<TFileItem>& library);
    void OpenRepair(const TVideoFileItem* broken, TFileManager* manager);

    bool Running() const { return repair_ != nullptr; }
    // The full method's repair program; empty: the one beside this program.
    std::string RepairProgram;
    // Shows a finished repair's message; a message box unless replaced (tests).
    std::function<void(const QString& text, const QString& caption)> ShowInfo;

    QLineEdit* EditBroken = nullptr;
    QLineEdit* EditRef = nullptr;
    QLineEdit* EditResult = nullptr;
    QRadioButton* RadioButtonFast = nullptr;
    QRadioButton* RadioButtonFull = nullptr;
    QPushButton* ButtonRepair = nullptr;
    QPushButton* ButtonUndo = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* LabelStatus = nullptr;

public slots:
    void ApplyLanguage();
    void ButtonRepairClick();
    void ButtonUndoClick();

signals:
    // The repaired recording (fast: the broken file itself; full: the new file), for playing.
    void OpenFileRequested(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress(const TJobProgress& progress);
    void SelectMethod(bool full);
    void SetRunning(bool running);
    void UpdateUndo();
    void EditBrokenChange();
    void Finish();
    // After a fast repair that restored nothing: says why and offers the full method, which then
    // starts with the default output unless one is named.
    void OfferFullMethod(TResult why);
    bool CheckInputs(std::string& broken, std::string& reference, std::string& output);
    void ChooseFile(QLineEdit* edit, bool save);

    IUserPrompt& prompt_;
    std::unique_ptr<TFileRecover> repair_;
    TFileRecoverHeader* fast_ = nullptr; // repair_ when it is the fast method
    std::string broken_, output_;
    int32_t frames_ = 0;
    bool cancelled_ = false;
    TEventLoopMainThread mainThread_;
    TBackgroundJob job_{mainThread_, "Repair"}; // ends before the repair it runs
    QLabel* labelBroken_ = nullptr;
    QLabel* labelRef_ = nullptr;
    QLabel* labelResult_ = nullptr;
    QToolButton* buttonFileBroken_ = nullptr;
    QToolButton* buttonFileRef_ = nullptr;
    QToolButton* buttonFileResult_ = nullptr;
};

} // namespace korvant
