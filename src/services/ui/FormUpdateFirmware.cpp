/*
 * The firmware update window. A one-second timer takes queued recorder cards one at a time and
 * runs a check job for each, and the job writes its answer into answer_. When the job ends, OnDone
 * shows the offer, but only if neither this window nor the program update window is on screen. Yes
 * starts an install job that downloads the package into a private folder, reads it back and writes
 * it onto the card; its result switches the window to the Installed stage or reports an error.
 * Every way of closing the window passes through done, which stops the install and clears the
 * recorder queue.
 */
#include "services/ui/FormUpdateFirmware.h"

#include "infra/Translate.h"
#include "services/JobDownload.h"
#include "services/ServiceFiles.h"
#include "services/ui/FormUpdate.h"
#include "views/Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace korvant {

namespace {
constexpr const char* PackageFileName = "firmware.zip";
} // namespace

TFormUpdateFirmware::TFormUpdateFirmware(const std::string& urlTemplate, QWidget* owner)
    : QDialog(owner), urlTemplate_(urlTemplate), dialogs_(DesktopServiceDialogs(this)) {
    setObjectName("FormUpdateFirmware");
    setWindowIcon(LoadPictureIcon("korvant-player.svg"));
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignTop);
    labelText_ = new QLabel(this);
    labelText_->setObjectName("LabelText");
    labelText_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    labelProgress_ = new QLabel(this);
    labelProgress_->setObjectName("LabelProgress");
    buttonYes_ = new QPushButton(this);
    buttonYes_->setObjectName("ButtonYes");
    buttonYes_->setDefault(true);
    buttonNo_ = new QPushButton(this);
    buttonNo_->setObjectName("ButtonNo");

    auto* texts = new QVBoxLayout;
    texts->addWidget(labelText_);
    texts->addStretch();
    texts->addWidget(progress_);
    texts->addWidget(labelProgress_);
    auto* top = new QHBoxLayout;
    top->addWidget(picture_);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonYes_);
    buttons->addWidget(buttonNo_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // SetFixedSize keeps the window at the size of its content, so hiding the progress bar or the
    // Yes button shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttonYes_, &QPushButton::clicked, this, &TFormUpdateFirmware::Install);
    connect(buttonNo_, &QPushButton::clicked, this, &TFormUpdateFirmware::reject);
    // A total of zero or less is unknown and is passed on as -1, so the text shows no percentage
    // and the bar stays where it is; with 512 of 2048 bytes the bar reads 25.
    install_.OnProgress = [this](const TJobProgress& p) {
        const qint64 total = p.Total > 0 ? p.Total : -1;
        labelProgress_->setText(DownloadProgressText(p.Done, total));
        if (total > 0) progress_->setValue(static_cast<int>(100 * p.Done / total));
    };
    install_.OnDone = [this](const TResult& result) { Installed(result); };
    // The answer is swapped out so answer_ is empty again before the next check. An answer that
    // arrives while a window is shown is dropped here rather than kept.
    check_.OnDone = [this](const TResult&) {
        std::optional<TFirmwareOffer> answer;
        answer.swap(answer_);
        if (answer && !isVisible() && !TFormUpdate::Showing()) Offer(*answer);
    };
    // Each second CheckQueue looks for the next queued card.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TFormUpdateFirmware::CheckQueue);
    timer_.start();
    ShowStage(TStage::Offer);
    ApplyLanguage();
}

TFormUpdateFirmware::~TFormUpdateFirmware() {
    // The timer stops first so that CheckQueue cannot start another check. Then both jobs are
    // stopped while answer_, which the check job writes through a pointer, still exists.
    timer_.stop();
    install_.Stop();
    check_.Stop();
}

void TFormUpdateFirmware::CheckQueue() {
    // A card is taken from the queue only when nothing else is using the window, so other cards
    // wait their turn.
    if (check_.Running() || isVisible() || TFormUpdate::Showing()) return;
    const std::optional<TKovidarDisk> disk = TakeQueuedRecorder();
    if (!disk) return;
    // Cleared before the start so that an answer left from an earlier card cannot be offered for
    // this one.
    answer_.reset();
    // The disk and the address are copied into the job, and answer_ is reached through a pointer.
    // The job returns an empty result whatever it found, so OnDone goes by answer_ alone.
    check_.Start([disk = *disk, url = urlTemplate_, answer = &answer_](TJobControl&) {
        *answer = CheckFirmwareForCard(disk, url);
        return TResult();
    });
}

void TFormUpdateFirmware::Offer(const TFirmwareOffer& offer) {
    // The stored offer feeds the texts and Install; the stage goes back to Offer even after an
    // earlier install.
    offer_ = offer;
    ShowStage(TStage::Offer);
    show();
    raise();
}

QString TFormUpdateFirmware::OfferText() const {
    // When the translation gives an empty text, the generic program update texts stand in for it.
    const std::string translated = TranslateDef("UpdateFirmware_NewVer", "");
    if (translated.empty()) return Tr("Update_NewVersion") + "\n\n" + Tr("Update_WantDownload") + " ?";
    QString text = QString::fromStdString(translated).replace("\r\n", "\n");
    // Placeholders are matched without case, so "%MODEL%" is replaced too.
    const auto replace = [&](const char* field, const std::string& value) {
        text.replace(QString(field), QString::fromStdString(value), Qt::CaseInsensitive);
    };
    replace("%model%", offer_.Disk.Description);
    replace("%oldfirmware%", offer_.Disk.Firmware);
    replace("%newfirmware%", offer_.Version);
    return text;
}

void TFormUpdateFirmware::ShowStage(TStage stage) {
    stage_ = stage;
    // Only the Installed stage shows the success picture, which is loaded at 72 by 72 and scaled
    // for the screen's pixel ratio.
    const char* picture = stage == TStage::Installed ? "Form_Update_ok.bmp" : "Form_Update.bmp";
    picture_->setPixmap(QPixmap::fromImage(LoadPicture(picture, QSize(72, 72), devicePixelRatioF())));
    buttonYes_->setVisible(stage == TStage::Offer);
    progress_->setVisible(stage == TStage::Downloading);
    labelProgress_->setVisible(stage == TStage::Downloading);
    // Each download starts from zero with an unknown total, so no percentage shows until the first
    // progress report.
    if (stage == TStage::Downloading) {
        progress_->setValue(0);
        labelProgress_->setText(DownloadProgressText(0, -1));
    }
    ApplyLanguage();
}

void TFormUpdateFirmware::ApplyLanguage() {
    setWindowTitle(Tr("UpdateFirmware_Title"));
    buttonYes_->setText(Tr("Yes"));
    // After an install, the restart text shows the new version and the No button becomes Ok.
    // Before that, No reads as "not now" while offering and as Cancel while downloading, and it
    // rejects the dialog in every stage.
    if (stage_ == TStage::Installed) {
        labelText_->setText(
            Tr("UpdateFirmware_NeedRes")
                .replace("%firmware%", QString::fromStdString(offer_.Version), Qt::CaseInsensitive));
        buttonNo_->setText(Tr("Ok"));
    } else {
        labelText_->setText(OfferText());
        buttonNo_->setText(stage_ == TStage::Offer ? Tr("UpdateFirmware_BtnNo") : Tr("Cancel"));
    }
}

void TFormUpdateFirmware::Install() {
    ShowStage(TStage::Downloading);
    // The package goes to a private file as it arrives, never past the size the server declared.
    downloadFolder_ = std::make_unique<TDownloadFolder>();
    // The download is limited to HTTPS and to a size derived from the offer, and its body goes to
    // a file in the new folder.
    THttpOptions options;
    options.HttpsOnly = true;
    options.MaxBytes = PackageDownloadCap(offer_.Size);
    options.BodyFile = downloadFolder_->File(PackageFileName);
    // The package is fetched, checked and written on the card by one job; the folder outlives it.
    install_.Start([offer = offer_, options, usable = downloadFolder_->Ok()](TJobControl& control) {
        const TJobDownload download =
            usable ? DownloadInJob(offer.Url, options, control) : TJobDownload{{}, "no temporary folder"};
        // A cancelled download ends as Cancel, which Installed ignores.
        if (download.Cancelled) return TResult::Cancel();
        std::string package;
        // A failed transfer, an unreadable file and an empty package all give the same download
        // error.
        if (!download.Ok() || !ReadWholeFile(options.BodyFile, package) || package.empty())
            return TResult::Error("Update_Err_Download");
        // Cancellation is checked once more just before InstallFirmware writes to the card.
        if (control.Cancelled()) return TResult::Cancel();
        return InstallFirmware(offer, package);
    });
}

void TFormUpdateFirmware::Installed(const TResult& result) {
    // The downloaded file's folder is dropped on every outcome.
    downloadFolder_.reset();
    if (result.Cancelled()) return;
    if (!result) {
        // The error text goes out under the caption "<title>. Error"; reject then closes the
        // window through done.
        dialogs_.Tell(ResultText(result), windowTitle() + ". " + Tr("Error"));
        reject();
        return;
    }
    ShowStage(TStage::Installed);
}

void TFormUpdateFirmware::done(int result) {
    // Stopping the install here covers Yes, No, Escape and the reject after an error alike.
    install_.Stop();
    downloadFolder_.reset();
    // Cards answered "Not now" are asked about again after their drive is scanned anew.
    ClearRecorderQueue();
    QDialog::done(result);
}

} // namespace korvant
