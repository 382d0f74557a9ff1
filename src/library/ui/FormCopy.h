// The copy window: copies the files of library entries into a chosen folder on a thread of its
// own and shows file, size, time, speed and the time that remains, with Pause and Open Folder.
// Each use gets a new window; several copies may run side by side.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "library/FileItems.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvant {

class IUserPrompt;
class TFormCopyThread;

// "h:mm:ss" of a span in milliseconds, rounded up to whole seconds.
QString FormatTimeSpan(int64_t milliseconds);

class TFormCopy : public QWidget {
    Q_OBJECT
public:
    // `prompt` answers the overwrite question and shows errors from the copying thread.
    TFormCopy(IUserPrompt& prompt, QWidget* owner = nullptr);
    ~TFormCopy() override;

    // Asks for the target folder and starts the copy; false (the window closes) when the user
    // cancels.
    bool StartCopy(const TFileItem& entry, QWidget* owner);
    // Asks for the folder; the folder dialog unless replaced (tests).
    std::function<bool(const QString& title, QString& folder)> AskFolder;

    const TFormCopyThread* Thread() const { return thread_.get(); }
    bool Finished() const;

    QLabel* LabelFile = nullptr;
    QLabel* LabelSize = nullptr;
    QLabel* LabelTime = nullptr;
    QLabel* LabelSpeed = nullptr;
    QLabel* LabelRemain = nullptr;
    QPushButton* ButtonOpenFolder = nullptr;
    QPushButton* ButtonPause = nullptr;
    QProgressBar* ProgressBar = nullptr;

public slots:
    void ApplyLanguage();
    void TimerTimer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PauseClick(bool down);
    void SetFileText(const QString& text);

    IUserPrompt& prompt_;
    std::unique_ptr<TFormCopyThread> thread_;
    TEventLoopMainThread mainThread_;
    TBackgroundJob job_{mainThread_, "Copy"}; // ends before the copy it runs
    QTimer timer_;
    QDateTime copyStart_;
    QDateTime pauseStart_;
    QString entryName_;
    QLabel* captions_[5] = {};
};

} // namespace korvant
