// The services the main window starts: the update check (when an update host is set), the
// firmware check of recorder cards the library finds, and the device setup window.
#include "player/window/FormMain.h"
#include "services/FirmwareUpdate.h"
#include "services/ui/FormSetupDevice.h"
#include "services/ui/UpdateService.h"

#include <QAction>

namespace korvant {

void TFormMain::BuildServices() {
    updateService_ = new TUpdateService(this);
    connect(updateService_, &TUpdateService::StopPlaybackRequested, this, [this] { StopPlayback(); });
    connect(updateService_, &TUpdateService::MainWindowVisibilityRequested, this, &QWidget::setVisible);
    connect(updateService_, &TUpdateService::QuitRequested, this, &QWidget::close);
    connect(this, &TFormMain::LanguageApplied, updateService_, &TUpdateService::ApplyLanguage);
    connect(menus_.Action(TMenuItem::N_SetupDevice), &QAction::triggered, this,
            [this] { GetOrCreateWindow<TFormSetupDevice>(setupDevice_)->show(); });
}

void TFormMain::StartUpdateCheck(int delayMs) {
    if (updateService_ != nullptr) updateService_->StartUpdateCheck(delayMs);
}

TLibrarySearch TFormMain::LibrarySearch() const {
    TLibrarySearch search;
    // Called on the library's thread with each recorder card it scanned: the firmware check
    // queues the card for the update window.
    search.OnDriveRoot = [](const std::string& root) { CheckRecorderCard(root); };
    return search;
}

} // namespace korvant
