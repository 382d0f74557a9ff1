// The control panel: play and stop, frame and zoom buttons, the play-speed strip, volume, the
// A-B loop box and the gauges, laid out in flowing columns that follow the panel's size.
#pragma once

#include <QWidget>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QSlider;
class QToolButton;

namespace korvant {

// Six speed buttons; tag t plays at t + 1 (t >= 0) or 1 / (1 - t).
class TPlaySpeedStrip : public QWidget {
    Q_OBJECT
public:
    explicit TPlaySpeedStrip(QWidget* parent);
    static double RateOfTag(int tag) { return tag >= 0 ? tag + 1.0 : 1.0 / (1 - tag); }
    static QString LabelOfTag(int tag);
    // 30 fps and its multiples of 15 get 3x, 15x, 60x; others 4x, 16x, 64x.
    void SetFrameRate(double framesPerSecond);
    int CheckedTag() const;
    void SetCheckedTag(int tag);
    QToolButton* Button(int index) const { return buttons_[index]; }

signals:
    void RateChosen(double rate);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Relabel();
    std::vector<QToolButton*> buttons_;
    std::vector<int> tags_{-3, -1, 0, 3, 15, 63};
};

class TControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit TControlPanel(QWidget* parent);

    QToolButton* ButtonPlay() const { return buttonPlay_; }
    QToolButton* ButtonStop() const { return buttonStop_; }
    QToolButton* ButtonFramePrev() const { return buttonFramePrev_; }
    QToolButton* ButtonFrameNext() const { return buttonFrameNext_; }
    QToolButton* ButtonVideoZoomOut() const { return buttonVideoZoomOut_; }
    QToolButton* ButtonVideoZoomIn() const { return buttonVideoZoomIn_; }
    TPlaySpeedStrip* PlaySpeed() const { return playSpeed_; }
    QSlider* Volume() const { return volume_; }
    QCheckBox* Loop() const { return loop_; }

    // The gauges after the other controls, in this order: speed, G-sensor, compass.
    void SetGauges(std::vector<QWidget*> gauges);
    // In the graphs side panel the top margin is 0.
    void SetInSidePanel(bool inSidePanel) { inSidePanel_ = inSidePanel; }
    // Places the controls for the current size; returns the width they use.
    int LayOut();
    int ButtonGroupHeight() const;
    void ApplyLanguage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* MakeButton(const char* name, const char* picture, const QString& caption, int size,
                            QWidget* parent);

    QWidget* buttonGroup_ = nullptr;
    QWidget* smallGroup_ = nullptr;
    QToolButton* buttonPlay_ = nullptr;
    QToolButton* buttonStop_ = nullptr;
    QToolButton* buttonFramePrev_ = nullptr;
    QToolButton* buttonFrameNext_ = nullptr;
    QToolButton* buttonVideoZoomOut_ = nullptr;
    QToolButton* buttonVideoZoomIn_ = nullptr;
    TPlaySpeedStrip* playSpeed_ = nullptr;
    QSlider* volume_ = nullptr;
    QCheckBox* loop_ = nullptr;
    std::vector<QWidget*> gauges_;
    bool inSidePanel_ = true;
};

} // namespace korvant
