// The fragment editor: start and finish within the recording (as fractions and as times), the
// speed with the choices the recording's frame pattern allows, and the speed-up method.
#pragma once

#include "editing/Cropping.h"

#include <QDialog>

class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace korvant {

class TFormCroppingItem : public QDialog {
    Q_OBJECT
public:
    explicit TFormCroppingItem(QWidget* owner = nullptr);

    // Fills the editor from the fragment; Apply writes the edited values back.
    void Load(const TCropItem& item);
    void Apply(TCropItem& item) const;
    // The editor modally; true (and the fragment changed) after Ok.
    bool Execute(TCropItem& item);

    QLineEdit* EditP1 = nullptr;
    QLineEdit* EditP2 = nullptr;
    QLineEdit* EditTime1 = nullptr;
    QLineEdit* EditTime2 = nullptr;
    QLineEdit* EditSpeed = nullptr;
    QSlider* TrackBarSpeed = nullptr;
    QGroupBox* SpeedUpMethod = nullptr;
    QRadioButton* SUM_BigFps = nullptr;
    QRadioButton* SUM_KeyFrames = nullptr;

public slots:
    void ApplyLanguage();

private:
    void PositionEdited(int side);
    void TimeEdited(int side);
    void SpeedEdited();
    void UpdateMethodTexts();

    std::vector<double> choices_;
    int keyFramePeriod_ = 0;
    double durationMs_ = 0;
    double fps_ = 30;
    bool guard_ = false;
    QLabel* labels_[5] = {};
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace korvant
