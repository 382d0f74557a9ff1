// The main window's update services in one object: the update check at the moments the window
// names, the program update window it may offer, and the firmware update window that the update
// description switches on. With no update host set it contacts nothing.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "services/UpdateCheck.h"
#include "services/ui/FormUpdate.h"
#include "services/ui/FormUpdateFirmware.h"

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace korvant {

class TUpdateService : public QObject {
    Q_OBJECT
public:
    // `owner`: the main window, owner of the service's windows.
    explicit TUpdateService(QWidget* owner);
    ~TUpdateService() override;

    // Stops a running check and starts a new one after `delayMs`.
    void StartUpdateCheck(int delayMs);
    void StopUpdateCheck();
    // What a description leads to: the program update offer and the firmware window.
    void HandleDescription(const TUpdateDescription& description);

    TFormUpdate* ProgramUpdateWindow() const { return programUpdate_; }
    TFormUpdateFirmware* FirmwareWindow() const { return firmware_; }
    // Where the three executables are; the running program's folder unless set (tests).
    void SetProgramFolder(const std::filesystem::path& folder) { programFolder_ = folder; }

public slots:
    void ApplyLanguage();

signals:
    void StopPlaybackRequested();
    void MainWindowVisibilityRequested(bool visible);
    void QuitRequested();

private:
    QWidget* owner_;
    std::filesystem::path programFolder_;
    std::optional<TUpdateDescription> found_; // written by the check job until it ends
    TEventLoopMainThread mainThread_;
    TBackgroundJob check_{mainThread_, "Auto Update Check"};
    QPointer<TFormUpdate> programUpdate_;
    QPointer<TFormUpdateFirmware> firmware_;
};

} // namespace korvant
