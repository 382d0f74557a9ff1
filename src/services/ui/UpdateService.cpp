#include "services/ui/UpdateService.h"

#include "services/ui/FormUpdate.h"
#include "services/ui/FormUpdateFirmware.h"

#include <QCoreApplication>
#include <QWidget>

namespace korvant {

TUpdateService::TUpdateService(QWidget* owner)
    : QObject(owner), owner_(owner), programFolder_(QCoreApplication::applicationDirPath().toStdString()) {}

TUpdateService::~TUpdateService() {
    StopUpdateCheck();
}

void TUpdateService::StartUpdateCheck(int delayMs) {
    StopUpdateCheck();
    QPointer<TUpdateService> self(this);
    checker_ = std::make_unique<TAutoUpdateChecker>(delayMs, [self](const TUpdateDescription& description) {
        // On the checker's thread: hand the description over to the window's thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, description] {
                if (self) self->HandleDescription(description);
            },
            Qt::QueuedConnection);
    });
}

void TUpdateService::StopUpdateCheck() {
    checker_.reset();
}

void TUpdateService::HandleDescription(const TUpdateDescription& description) {
    if (ProgramUpdateWanted(description) && !TFormUpdate::Showing()) {
        delete programUpdate_;
        programUpdate_ = new TFormUpdate(description, programFolder_, owner_);
        programUpdate_->setAttribute(Qt::WA_DeleteOnClose);
        connect(programUpdate_, &TFormUpdate::StopPlaybackRequested, this,
                &TUpdateService::StopPlaybackRequested);
        connect(programUpdate_, &TFormUpdate::MainWindowVisibilityRequested, this,
                &TUpdateService::MainWindowVisibilityRequested);
        connect(programUpdate_, &TFormUpdate::QuitRequested, this, &TUpdateService::QuitRequested);
        programUpdate_->show();
    }
    // The advertisement address is not followed: this edition shows no advertisements.
    if (!description.FirmwareUrl.empty()) {
        if (!firmware_) {
            firmware_ = new TFormUpdateFirmware(description.FirmwareUrl, owner_);
            firmware_->setWindowFlag(Qt::Window, true);
        } else {
            firmware_->SetUrlTemplate(description.FirmwareUrl);
        }
    }
}

void TUpdateService::ApplyLanguage() {
    if (programUpdate_) programUpdate_->ApplyLanguage();
    if (firmware_) firmware_->ApplyLanguage();
}

} // namespace korvant
