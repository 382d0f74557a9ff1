// The program update window: a newer program is ready; the user may let the program replace
// itself (only a signed update of a user-writable installation), open the download page, or
// decline. Any answer counts for the rest of the run.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "services/UpdateCheck.h"
#include "services/ui/ServiceDialogs.h"

#include <QDialog>
#include <filesystem>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvant {

class TDownloadFolder;

class TFormUpdate : public QDialog {
    Q_OBJECT
public:
    // `programFolder`: where the three executables are (the running program's folder).
    TFormUpdate(const TUpdateDescription& description, const std::filesystem::path& programFolder,
                QWidget* owner = nullptr);
    ~TFormUpdate() override;

    void SetDialogs(TServiceDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // True while a program update window is shown.
    static bool Showing();

public slots:
    void ApplyLanguage();

signals:
    void StopPlaybackRequested();
    void MainWindowVisibilityRequested(bool visible);
    // The new program has been started; this one ends.
    void QuitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    void StartAutomaticUpdate();
    void OpenBrowser();
    void UpdateEnded();
    void Fail(const QString& text);
    void ShowProgress(qint64 received, qint64 total);

    TUpdateDescription description_;
    std::filesystem::path programFolder_;
    TServiceDialogs dialogs_;
    bool autoAvailable_ = false;
    struct TUpdateRun;
    std::unique_ptr<TUpdateRun> run_; // what the update job found, written by it until it ends
    std::unique_ptr<TDownloadFolder> downloadFolder_; // while the archive downloads
    TEventLoopMainThread mainThread_;
    TBackgroundJob job_{mainThread_, "Program Update"};
    QLabel* picture_ = nullptr;
    QLabel* labelNewVersion_ = nullptr;
    QLabel* labelVersion_ = nullptr;
    QLabel* labelWant_ = nullptr;
    QLabel* labelNote_ = nullptr;
    QLabel* labelProgress_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* buttonAuto_ = nullptr;
    QPushButton* buttonBrowser_ = nullptr;
    QPushButton* buttonCancel_ = nullptr;
};

} // namespace korvant
