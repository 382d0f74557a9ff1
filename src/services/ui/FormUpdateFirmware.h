// The firmware update window: its timer takes the recognised recorder cards one by one, asks the
// update server about each (on a worker thread) and offers a newer firmware. On consent the
// package is downloaded, verified and its image written onto the card.
#pragma once

#include "services/UnitFirmwareUpdate.h"
#include "services/ui/ServiceDialogs.h"

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvant {

class TDownloadFolder;
class TServiceDownload;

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
    void PackageArrived(const std::string& body, const QString& error);
    void ShowStage(TStage stage);
    QString OfferText() const;

    std::string urlTemplate_;
    TServiceDialogs dialogs_;
    TFirmwareOffer offer_;
    TStage stage_ = TStage::Offer;
    QTimer timer_;
    // The server is asked on a worker; the timer collects its answer.
    std::thread checker_;
    std::atomic<bool> checking_{false};
    std::mutex answerMutex_;
    std::optional<TFirmwareOffer> answer_;
    std::unique_ptr<TDownloadFolder> downloadFolder_; // while the package downloads
    TServiceDownload* download_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* labelText_ = nullptr;
    QLabel* labelProgress_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* buttonYes_ = nullptr;
    QPushButton* buttonNo_ = nullptr;
};

} // namespace korvant
