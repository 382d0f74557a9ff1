/*
 * Drives the copy window. StartCopy asks for a target folder, remembers it in the copyFolder
 * setting, creates a TFormCopyThread for the entry and runs it through a TBackgroundJob. A 100 ms
 * timer and the job's OnDone both call TimerTimer, which reads the thread's counters into the
 * labels and the progress bar. Once the current index passes the last file, TimerTimer stops the
 * timer and switches to the final view. Pause toggles the thread and moves the start time forward,
 * so paused time is not counted. Closing or destroying the window stops the job.
 */
#include "library/ui/FormCopy.h"

#include "library/FileCopy.h"
#include "library/ui/FormSelectFolder.h"
#include "library/ui/ToolWindow.h"
#include "views/Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace korvant {

namespace {
const char* const WindowName = "FormCopy";

// Whole mebibytes, truncated: 1,572,864 bytes shows as "1".
QString Megabytes(int64_t bytes) {
    return QString::number(bytes / 1024 / 1024) + " " + Tr("Mb");
}
} // namespace

// The sign is dropped and any part of a second counts as a whole one, so 61,001 ms gives
// "0:01:02". Hours do not wrap at 24. The separator is '.' when the locale's long time format uses
// dots, otherwise ':'.
QString FormatTimeSpan(int64_t milliseconds) {
    const int64_t seconds = (std::llabs(milliseconds) + 999) / 1000;
    const QString separator = QLocale().timeFormat(QLocale::LongFormat).contains('.') ? "." : ":";
    return QString::number(seconds / 3600) + separator +
           QString("%1").arg(seconds / 60 % 60, 2, 10, QChar('0')) + separator +
           QString("%1").arg(seconds % 60, 2, 10, QChar('0'));
}

TFormCopy::TFormCopy(IUserPrompt& prompt, QWidget* owner) : QWidget(owner, Qt::Window), prompt_(prompt) {
    setObjectName(WindowName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(LoadPictureIcon("N_FileList_Copy.bmp"));
    auto* grid = new QGridLayout;
    // The row order matches the caption keys in ApplyLanguage: file, size, time, speed, remains.
    QLabel** values[] = {&LabelFile, &LabelSize, &LabelTime, &LabelSpeed, &LabelRemain};
    for (int row = 0; row < 5; ++row) {
        captions_[row] = new QLabel(this);
        *values[row] = new QLabel(this);
        (*values[row])->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(captions_[row], row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(*values[row], row, 1);
    }
    LabelFile->setMinimumWidth(1); // long paths are shortened in the middle, never wrapped
    grid->setColumnStretch(1, 1);
    const QString linkStyle =
        "QPushButton { color: navy; text-decoration: underline; border: none; padding: 2px; }";
    ButtonOpenFolder = new QPushButton(this);
    ButtonOpenFolder->setFlat(true);
    ButtonOpenFolder->setStyleSheet(linkStyle);
    ButtonOpenFolder->setCursor(Qt::PointingHandCursor);
    ButtonPause = new QPushButton(this);
    ButtonPause->setFlat(true);
    ButtonPause->setCheckable(true);
    ButtonPause->setStyleSheet(linkStyle + " QPushButton:checked { font-weight: bold; }");
    ButtonPause->setCursor(Qt::PointingHandCursor);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonOpenFolder);
    buttons->addStretch(1);
    buttons->addWidget(ButtonPause);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);
    setMinimumWidth(350);
    resize(480, sizeHint().height());
    // The height is fixed to the layout's natural height, so only the width can be changed.
    setFixedHeight(sizeHint().height());
    AskFolder = [this](const QString& title, QString& folder) {
        // The default prompt uses the shared folder dialog, parented to this window's owner.
        return TFormSelectFolder::Instance(parentWidget()).Execute(title, folder);
    };
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TFormCopy::TimerTimer);
    connect(ButtonOpenFolder, &QPushButton::clicked, this, [this] {
        // Does nothing until StartCopy has created the copy thread.
        if (thread_)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(thread_->TargetFolder())));
    });
    connect(ButtonPause, &QPushButton::toggled, this, &TFormCopy::PauseClick);
    // A final refresh when the job ends, so the finished view appears without waiting for the next
    // tick.
    job_.OnDone = [this](const TResult&) { TimerTimer(); };
    ApplyLanguage();
    RestorePlacement(*this, WindowName);
}

TFormCopy::~TFormCopy() {
    job_.Stop(); // the copy stops after the current chunk
}

void TFormCopy::ApplyLanguage() {
    const char* keys[] = {"File", "Size", "Time", "Speed", "Remains"};
    for (int row = 0; row < 5; ++row)
        captions_[row]->setText(Tr(keys[row]) + ":");
    ButtonOpenFolder->setText(Tr("OpenFolder"));
    ButtonPause->setText(Tr("Pause"));
    setWindowTitle(Tr("Copying_Title") + (entryName_.isEmpty() ? "" : " " + entryName_));
    // Counters and the file line are refreshed only once a copy exists.
    if (thread_) TimerTimer();
}

bool TFormCopy::StartCopy(const TFileItem& entry, QWidget* owner) {
    entryName_ = QString::fromStdString(entry.Summary.Video.Name);
    // An entry whose summary was never built is named after its first file.
    if (entryName_.isEmpty() && !entry.Files.empty())
        entryName_ = QFileInfo(QString::fromStdString(entry.Files.front().Video.Path)).completeBaseName();
    // The folder starts at the last one used, or at the home folder. A cancelled or blank answer
    // closes the window and returns false.
    QString folder = QString::fromStdString(ReadSetting("copyFolder"));
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString title =
        entryName_.isEmpty() ? Tr("SelectFolder") : Tr("SelectFolderFor") + " " + entryName_;
    // A window created without an owner is made a top-level window of `owner` before the dialog
    // opens.
    if (owner != nullptr && parentWidget() == nullptr) setParent(owner, Qt::Window);
    if (!AskFolder(title, folder) || folder.trimmed().isEmpty()) {
        close();
        return false;
    }
    WriteSetting("copyFolder", folder.toStdString());
    // The form owns the thread, and the job's lambdas keep only a raw pointer to it. job_ is
    // stopped in the destructor body, which runs before thread_ is freed.
    thread_ = std::make_unique<TFormCopyThread>(entry, folder.toStdString(), prompt_);
    job_.Start(
        [copy = thread_.get()](TJobControl&) {
            copy->Run();
            // A run that ends after Terminate reports Cancel rather than success. The second
            // lambda asks the copy to terminate.
            return copy->Terminated() ? TResult::Cancel() : TResult();
        },
        [copy = thread_.get()] { copy->Terminate(); });
    copyStart_ = QDateTime::currentDateTime();
    // Labels are filled before show, so the window never appears empty. ApplyLanguage then adds
    // the entry name to the title.
    TimerTimer();
    ApplyLanguage();
    show();
    timer_.start();
    return true;
}

bool TFormCopy::Finished() const {
    // True once the current index passes the last file: with 3 files, index 3 gives 3 + 1 > 3.
    return thread_ && thread_->CurrentIndex() + 1 > thread_->FileCount();
}

void TFormCopy::TimerTimer() {
    if (!thread_) return;
    const TFormCopyThread& t = *thread_;
    const int count = t.FileCount();
    if (t.CurrentIndex() + 1 > count) {
        // Only the first call after finishing beeps. Both the timer and OnDone can reach this
        // branch, and the second call finds the timer already stopped.
        const bool wasRunning = timer_.isActive();
        timer_.stop();
        SetFileText(QString::fromStdString(t.CurrentTarget()));
        LabelSize->setText(Megabytes(t.CopiedBytes()));
        ProgressBar->setValue(100);
        for (QWidget* w : std::initializer_list<QWidget*>{captions_[3], LabelSpeed, captions_[4], LabelRemain,
                                                          ButtonPause})
            w->hide();
        if (wasRunning) QApplication::beep();
    } else {
        SetFileText(QString("%1 / %2  -  %3")
                        .arg(t.CurrentIndex() + 1)
                        .arg(count)
                        .arg(QString::fromStdString(t.CurrentSource())));
        // The percentage of bytes, rounded and clamped to 0..100. The divisor is at least 1, so a
        // zero total cannot divide by zero. Example: 300 of 1200 MB gives 25.
        const int64_t percent = std::clamp<int64_t>(
            std::llround(static_cast<double>(t.CopiedBytes()) * 100 / std::max<int64_t>(1, t.TotalBytes())),
            0, 100);
        LabelSize->setText(QString("%1%  -  ").arg(percent) + Megabytes(t.CopiedBytes()) + " / " +
                           Megabytes(t.TotalBytes()));
        if (ProgressBar->value() != percent) ProgressBar->setValue(static_cast<int>(percent));
        const int32_t speed = t.BytesPerSecond();
        // Without a measured speed there is no estimate, so both fields are cleared.
        if (speed < 1) {
            LabelSpeed->clear();
            LabelRemain->clear();
        } else {
            LabelSpeed->setText(QLocale().toString(speed / 1024.0 / 1024.0, 'f', 1) + " " + Tr("Mbytepsec"));
            // Remaining ms = remaining bytes × 1000 / bytes per second. Example: 900 MiB left at
            // 10 MiB/s gives 90,000 ms, shown as "0:01:30".
            LabelRemain->setText(
                FormatTimeSpan(std::max<int64_t>(0, t.TotalBytes() - t.CopiedBytes()) * 1000 / speed));
        }
    }
    // While paused, the elapsed time stays frozen at its last value.
    if (!ButtonPause->isChecked())
        LabelTime->setText(FormatTimeSpan(copyStart_.msecsTo(QDateTime::currentDateTime())));
}

void TFormCopy::SetFileText(const QString& text) {
    LabelFile->setToolTip(text);
    // The text is elided to the label's width, but to at least 200 px, because the label may still
    // be narrow before layout; the tooltip keeps the full text.
    LabelFile->setText(
        LabelFile->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(LabelFile->width(), 200)));
}

void TFormCopy::PauseClick(bool down) {
    if (!thread_) return;
    thread_->SetPaused(down);
    if (down) {
        pauseStart_ = QDateTime::currentDateTime();
    } else {
        // The pause does not count as copying time.
        copyStart_ = copyStart_.addMSecs(pauseStart_.msecsTo(QDateTime::currentDateTime()));
    }
}

void TFormCopy::closeEvent(QCloseEvent* event) {
    // The copy stops after the current chunk; the unfinished file is removed, those done stay.
    timer_.stop();
    job_.Stop();
    // The placement is saved under the window name, so the next copy window opens in the same
    // place.
    SavePlacement(*this, WindowName);
    QWidget::closeEvent(event);
}

} // namespace korvant
