/*
 * Runs the update check as a background job that writes its description into found_. When the job
 * ends, OnDone takes the description on the main thread and hands it to HandleDescription.
 * HandleDescription opens a program update window that is deleted on close, unless one is already
 * showing, and forwards that window's signals. It also creates the firmware window once, or points
 * it at a new address, whenever a description carries a firmware address.
 */
#include "services/ui/UpdateService.h"

#include "services/ui/FormUpdate.h"
#include "services/ui/FormUpdateFirmware.h"

#include <QCoreApplication>
#include <QWidget>

namespace korvant {

TUpdateService::TUpdateService(QWidget* owner)
    : QObject(owner), owner_(owner), programFolder_(QCoreApplication::applicationDirPath().toStdString()) {
    check_.OnDone = [this](const TResult&) {
        std::optional<TUpdateDescription> found;
        // Swapped out so that found_ is empty before any later check writes it.
        found.swap(found_);
        if (found) HandleDescription(*found);
    };
}

TUpdateService::~TUpdateService() {
    StopUpdateCheck();
}

void TUpdateService::StartUpdateCheck(int delayMs) {
    StopUpdateCheck();
    found_.reset();
    // The address is read on this thread when the check starts; the job writes only through the
    // pointer to found_.
    check_.Start([delayMs, address = UpdateDescriptionAddress(), found = &found_](TJobControl& control) {
        *found = CheckForUpdate(delayMs, address, control);
        return TResult();
    });
}

void TUpdateService::StopUpdateCheck() {
    check_.Stop();
}

void TUpdateService::HandleDescription(const TUpdateDescription& description) {
    if (ProgramUpdateWanted(description) && !TFormUpdate::Showing()) {
        // A window that still exists but is not shown is replaced. A closed one is already gone
        // through WA_DeleteOnClose, so the QPointer is null and the delete does nothing.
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
        // The firmware window is made only once; its own timer starts in its constructor, so card
        // checks begin with the first description that names a firmware address.
        if (!firmware_) {
            firmware_ = new TFormUpdateFirmware(description.FirmwareUrl, owner_);
            // The Qt::Window flag makes it a top-level window even though it has the main window
            // as its parent.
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
