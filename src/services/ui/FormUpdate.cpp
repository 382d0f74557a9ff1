/*
 * Shows the offer of a newer program. The constructor decides once whether automatic update is
 * available, and shows either the automatic button or a note. The browser button opens the
 * download page. The automatic path runs one background job that downloads the archive into a
 * temporary folder, fetches its signature and installs. The job records how far it got in a
 * TUpdateRun, and UpdateEnded, called back with that result, turns it into an error message or
 * starts the new program and asks to quit. Cancel, failure and the destructor all stop the job and
 * drop the download folder.
 */
#include "services/ui/FormUpdate.h"

#include "services/JobDownload.h"
#include "services/ProgramUpdate.h"
#include "services/ServiceFiles.h"
#include "views/Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvant {
namespace {

// Shared by all instances: raised on each show and lowered on each hide.
int showingCount = 0;

// A signature is a few dozen bytes.
constexpr int64_t MaxSignatureBytes = 65536;
constexpr const char* ArchiveFileName = "update.zip";

THttpOptions HttpsOnly(int64_t maxBytes) {
    THttpOptions options;
    options.HttpsOnly = true;
    options.MaxBytes = maxBytes;
    return options;
}

} // namespace

// How the update job ended.
struct TFormUpdate::TUpdateRun {
    // The job moves Stage forward before each step, so a failure reports the last stage it
    // reached.
    enum TStage { Download, TooSmall, Install, Done } Stage = Download;
    std::string Error;      // why the archive download failed
    size_t ArchiveSize = 0; // of a too small archive
    TResult Result;         // of the installation
    TProgramInstall Installed;
};

TFormUpdate::TFormUpdate(const TUpdateDescription& description, const std::filesystem::path& programFolder,
                         QWidget* owner)
    : QDialog(owner), description_(description), programFolder_(programFolder),
      dialogs_(DesktopServiceDialogs(this)) {
    setObjectName("FormUpdate");
    setWindowIcon(LoadPictureIcon("korvant-player.svg"));
    // Decided once. It sets the automatic button's visibility, the note and which button is the
    // default.
    autoAvailable_ =
        AutoUpdateRefusal(description_, programFolder_, UpdatePublicKey()) == TAutoUpdateRefusal::None;

    picture_ = new QLabel(this);
    picture_->setPixmap(
        QPixmap::fromImage(LoadPicture("Form_Update.bmp", QSize(72, 72), devicePixelRatioF())));
    picture_->setAlignment(Qt::AlignTop);
    labelNewVersion_ = new QLabel(this);
    labelNewVersion_->setObjectName("LabelNewVersion");
    QFont bold = labelNewVersion_->font();
    bold.setBold(true);
    labelNewVersion_->setFont(bold);
    labelVersion_ = new QLabel(QString::fromStdString(description_.VersionText), this);
    labelVersion_->setObjectName("LabelVersion");
    QFont large = bold;
    large.setPointSizeF(bold.pointSizeF() * 1.5);
    labelVersion_->setFont(large);
    labelWant_ = new QLabel(this);
    labelNote_ = new QLabel(this);
    labelNote_->setObjectName("LabelNote");
    labelNote_->setWordWrap(true);
    // About 48 average characters wide; longer text wraps.
    labelNote_->setFixedWidth(labelNote_->fontMetrics().averageCharWidth() * 48);
    labelNote_->setForegroundRole(QPalette::PlaceholderText);
    labelNote_->setVisible(!autoAvailable_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(false);
    progress_->hide();
    labelProgress_ = new QLabel(this);
    labelProgress_->setObjectName("LabelProgress");
    labelProgress_->hide();

    buttonAuto_ = new QPushButton(this);
    buttonAuto_->setObjectName("ButtonAuto");
    buttonAuto_->setVisible(autoAvailable_);
    buttonBrowser_ = new QPushButton(this);
    buttonBrowser_->setObjectName("ButtonBrowser");
    buttonCancel_ = new QPushButton(this);
    buttonCancel_->setObjectName("ButtonCancel");
    (autoAvailable_ ? buttonAuto_ : buttonBrowser_)->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(labelNewVersion_);
    texts->addWidget(labelVersion_);
    texts->addSpacing(6);
    texts->addWidget(labelWant_);
    texts->addWidget(labelNote_);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picture_);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonAuto_);
    buttons->addWidget(buttonBrowser_);
    buttons->addWidget(buttonCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top);
    layout->addWidget(progress_);
    layout->addWidget(labelProgress_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttonAuto_, &QPushButton::clicked, this, &TFormUpdate::StartAutomaticUpdate);
    connect(buttonBrowser_, &QPushButton::clicked, this, &TFormUpdate::OpenBrowser);
    connect(buttonCancel_, &QPushButton::clicked, this, &TFormUpdate::reject);
    // A total of 0 or less becomes -1, so only the text changes and the bar stays put.
    job_.OnProgress = [this](const TJobProgress& p) { ShowProgress(p.Done, p.Total > 0 ? p.Total : -1); };
    job_.OnDone = [this](const TResult& result) {
        // A job ended by Stop (from reject, Fail or the destructor) reports nothing.
        if (!result.Cancelled()) UpdateEnded();
    };
    ApplyLanguage();
}

TFormUpdate::~TFormUpdate() {
    // The job's work writes through a pointer into `run_`, so it is stopped first.
    job_.Stop();
}

bool TFormUpdate::Showing() {
    return showingCount > 0;
}

void TFormUpdate::ApplyLanguage() {
    setWindowTitle(Tr("Update_Title"));
    labelNewVersion_->setText(Tr("Update_NewVersion"));
    labelWant_->setText(Tr("Update_WantDownload") + " ?");
    labelNote_->setText(Tr("Update_AutoUnavailable"));
    buttonAuto_->setText(Tr("Update_Btn_Auto"));
    buttonBrowser_->setText(Tr("Update_Btn_Browser"));
    buttonCancel_->setText(Tr("Cancel"));
}

void TFormUpdate::showEvent(QShowEvent* event) {
    ++showingCount;
    QDialog::showEvent(event);
}

void TFormUpdate::hideEvent(QHideEvent* event) {
    --showingCount;
    QDialog::hideEvent(event);
}

void TFormUpdate::reject() {
    // Cancel also ends a running download and shows the main window again, which the automatic
    // update had hidden.
    SetUpdateAnswered(true);
    job_.Stop();
    downloadFolder_.reset();
    QDialog::reject();
    emit MainWindowVisibilityRequested(true);
}

void TFormUpdate::OpenBrowser() {
    // The main window was never hidden on this path, so it is not shown again.
    SetUpdateAnswered(true);
    dialogs_.OpenUrl(QString::fromStdString(description_.DownloadWeb));
    QDialog::accept();
}

void TFormUpdate::StartAutomaticUpdate() {
    SetUpdateAnswered(true);
    // The automatic button is disabled, so a second job cannot be started while one is running.
    buttonAuto_->setEnabled(false);
    buttonBrowser_->hide();
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->show();
    labelProgress_->show();
    ShowProgress(0, -1);
    // Playback stops and the main window hides before the download starts.
    emit StopPlaybackRequested();
    emit MainWindowVisibilityRequested(false);
    // The archive goes to a private file as it arrives, never past the size the server declared.
    downloadFolder_ = std::make_unique<TDownloadFolder>();
    // Fails before any job starts when the temporary folder cannot be made.
    if (!downloadFolder_->Ok()) {
        Fail(Tr("Error") + "\n\nCannot download");
        return;
    }
    THttpOptions options = HttpsOnly(PackageDownloadCap(description_.DownloadSize));
    options.BodyFile = downloadFolder_->File(ArchiveFileName);
    // A new run for each start. The job gets a raw pointer, and UpdateEnded takes ownership.
    run_ = std::make_unique<TUpdateRun>();
    // Archive, signature and installation in one job; the folder outlives it.
    job_.Start([run = run_.get(), options, url = description_.DownloadUrl, folder = programFolder_,
                key = UpdatePublicKey()](TJobControl& control) {
        const TJobDownload archiveDownload = DownloadInJob(url, options, control);
        if (archiveDownload.Cancelled) return TResult::Cancel();
        std::string archive;
        // The stage stays Download, and Error keeps the download's reason.
        if (!archiveDownload.Ok() || !ReadWholeFile(options.BodyFile, archive)) {
            run->Error = archiveDownload.Error;
            return TResult::Error("Error");
        }
        if (archive.size() < MinProgramArchiveSize) {
            run->Stage = TUpdateRun::TooSmall;
            run->ArchiveSize = archive.size();
            return TResult::Error("Error");
        }
        // The signature is fetched from the archive address plus ".sig", only after the archive
        // passed the size check.
        const TJobDownload signature = DownloadInJob(url + ".sig", HttpsOnly(MaxSignatureBytes), control);
        // Checked again so no installation starts after a Stop.
        if (signature.Cancelled || control.Cancelled()) return TResult::Cancel();
        run->Stage = TUpdateRun::Install;
        // On success, Installed holds the new and the old player paths.
        run->Result = InstallProgramUpdate(archive, signature.Body, key, folder, &run->Installed);
        if (!run->Result) return run->Result;
        run->Stage = TUpdateRun::Done;
        return TResult();
    });
}

void TFormUpdate::ShowProgress(qint64 received, qint64 total) {
    labelProgress_->setText(DownloadProgressText(received, total));
    // 512 of 2048 bytes shows 25.
    if (total > 0) progress_->setValue(static_cast<int>(100 * received / total));
}

void TFormUpdate::UpdateEnded() {
    // The archive is already in memory, so its folder can go first.
    downloadFolder_.reset();
    const std::unique_ptr<TUpdateRun> run = std::move(run_);
    // The run is taken out, so a second call finds none and returns.
    if (!run) return;
    switch (run->Stage) {
    case TUpdateRun::Download:
        Fail(Tr("Error") + "\n\nCannot download" +
             (run->Error.empty() ? QString() : "\n" + QString::fromStdString(run->Error)));
        return;
    case TUpdateRun::TooSmall:
        Fail(Tr("Error") + "\n\nMissing data (" + QString::number(run->ArchiveSize) + ")");
        return;
    case TUpdateRun::Install:
        Fail(ResultText(run->Result));
        return;
    case TUpdateRun::Done:
        break;
    }
    const QString player = QString::fromStdString(run->Installed.NewPlayer.string());
    const QString old = QString::fromStdString(run->Installed.OldPlayer.string());
    // The new player starts with "/whatsnew" and "/del" followed by the old player's path. If it
    // cannot be started, the update ends in an error.
    if (!dialogs_.StartProgram(player, {"/whatsnew", "/del" + old})) {
        Fail(Tr("Error") + "\n\n" + player);
        return;
    }
    QDialog::accept();
    // The window closes as accepted and the program is asked to quit.
    emit QuitRequested();
}

void TFormUpdate::Fail(const QString& text) {
    job_.Stop();
    downloadFolder_.reset();
    // The message appears only while the window is visible. QDialog::reject is called directly, so
    // the answer is not recorded again, and the main window is shown again.
    if (isVisible()) dialogs_.Tell(text, windowTitle() + ". " + Tr("Error"));
    QDialog::reject();
    emit MainWindowVisibilityRequested(true);
}

} // namespace korvant
