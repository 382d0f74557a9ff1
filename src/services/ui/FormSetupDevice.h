// The device setup window: the connected recorder cards, and the recorded frame size, the clock's
// time zone and the G-sensor sensitivity of the chosen card's setup.cfg. Nothing reaches the card
// before Write, and Write replaces the file whole, as a job the window waits for while it keeps
// painting.
#pragma once

#include "infra/BackgroundJob.h"
#include "infra/EventLoopMainThread.h"
#include "services/ui/ServiceDialogs.h"

#include <QDialog>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;

namespace korvant {

class TFormSetupDevice : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetupDevice(QWidget* owner = nullptr);
    ~TFormSetupDevice() override;

    void SetDialogs(TServiceDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // Mount table and sysfs below this folder instead of "/" (tests).
    void SetSystemRoot(const std::string& root) { systemRoot_ = root; }
    // The card list as on showing the window.
    void RebuildCards();
    const std::string& Config() const { return config_; }

public slots:
    void ApplyLanguage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadCard(int index);
    // A card the system does not list as a recorder's (a copy, an unusual reader): its folder.
    void ChooseCardFolder();
    void FrameSizeChosen(int index);
    void ApplyFrameSize(bool ask);
    void ShowSensorValues();
    void Write();
    void EnableSettings(bool enabled);
    void SetWriting(bool writing);

    TServiceDialogs dialogs_;
    std::string systemRoot_;
    std::string configPath_;
    std::string config_;
    bool loading_ = false;
    QLabel* imageDod_ = nullptr;
    QLabel* labelDevice_ = nullptr;
    QLabel* labelNoCard_ = nullptr;
    QPushButton* buttonChooseFolder_ = nullptr;
    QComboBox* comboDevice_ = nullptr;
    QFrame* bevel_ = nullptr;
    QLabel* labelFrameSize_ = nullptr;
    QComboBox* comboFrameSize_ = nullptr;
    QLabel* labelTimeZone_ = nullptr;
    QComboBox* comboTimeZone_ = nullptr;
    QLabel* labelGSensor_ = nullptr;
    QSlider* sensors_[3] = {};
    QLabel* sensorValues_[3] = {};
    QPushButton* buttonWrite_ = nullptr;
    QPushButton* buttonCancel_ = nullptr;
    TEventLoopMainThread mainThread_;
    TBackgroundJob write_{mainThread_, "Setup Write"};
};

} // namespace korvant
