// The firmware update window: its timer takes the recognised recorder cards one by one, asks the
// update server about each (as a job) and offers a newer firmware. On consent a second job
// downloads and verifies the package and writes its image onto the card.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "services/FirmwareUpdate.h"
#include "services/ui/ServiceDialogs.h"

#include <QDialog>
#include <QTimer>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvant {

class TDownloadFolder;

class TFormUpdateFirmware : public QDialog {
    Q_OBJECT
public:
    // `urlTemplate`: the firmware description address with "%model%".
    TFormUpdateFirmware(const std::string& urlTemplate, QWidget* owner = nullptr);
    ~TFormUpdateFirmware() override;

    void SetDialogs(TServiceDialogs dialogs) { dialogs_ = std::move(dialogs); }
    void SetUrlTemplate(const std::string& urlTemplate) { urlTemplate_ = urlTemplate; }
    // Shows the offer for a card (the timer does this after asking the server).
    void Offer(const TFirmwareOffer& offer);
    // One turn of the check timer.
    void CheckQueue();

public slots:
    void ApplyLanguage();

protected:
    void done(int result) override;

private:
    enum class TStage { Offer, Downloading, Installed };
    void Install();
    void Installed(const TResult& result);
    void ShowStage(TStage stage);
    QString OfferText() const;

    std::string urlTemplate_;
    TServiceDialogs dialogs_;
    TFirmwareOffer offer_;
    TStage stage_ = TStage::Offer;
    QTimer timer_;
    std::optional<TFirmwareOffer> answer_;            // written by the check job until it ends
    std::unique_ptr<TDownloadFolder> downloadFolder_; // while the package downloads
    TEventLoopMainThread mainThread_;
    TBackgroundJob check_{mainThread_, "FirmwareCheck"};
    TBackgroundJob install_{mainThread_, "Firmware"};
    QLabel* picture_ = nullptr;
    QLabel* labelText_ = nullptr;
    QLabel* labelProgress_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* buttonYes_ = nullptr;
    QPushButton* buttonNo_ = nullptr;
};

} // namespace korvant
