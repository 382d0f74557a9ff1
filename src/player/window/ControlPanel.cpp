/*
 * Builds the control panel's widgets and its six-button speed strip. The strip maps each button to
 * a tag in tags_ and turns a click into a rate through RateOfTag. SetFrameRate can swap the fast
 * tags and keeps the check on a tag that both sets share. The panel creates its controls with
 * fixed sizes and takes its gauges from outside. On every resize it passes their sizes, in a fixed
 * order, to FlowControls and places each control where the flow says.
 */
#include "player/window/ControlPanel.h"

#include "infra/Translate.h"
#include "player/window/ControlPanelFlow.h"
#include "views/Pictures.h"
#include "views/ViewText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSlider>
#include <QToolButton>
#include <cmath>

namespace korvant {

// --- play speed ---

TPlaySpeedStrip::TPlaySpeedStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("PanelPlaySpeed");
    setFixedSize(150, 20);
    // The click handler reads tags_[i] at click time, so after SetFrameRate the same button emits
    // the new rate: the button at index 3 gives 4.0 or 3.0.
    for (size_t i = 0; i < tags_.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setAutoRaise(false);
        button->setObjectName(QString("ButtonPlaySpeed%1").arg(i));
        connect(button, &QToolButton::clicked, this, [this, i] { emit RateChosen(RateOfTag(tags_[i])); });
        buttons_.push_back(button);
    }
    SetCheckedTag(0);
    Relabel();
}

QString TPlaySpeedStrip::LabelOfTag(int tag) {
    // Tag -3 reads "1/4" and tag 14 reads "15x".
    return tag < 0 ? QString("1/%1").arg(1 - tag) : QString("%1x").arg(tag + 1);
}

void TPlaySpeedStrip::SetFrameRate(double framesPerSecond) {
    const long rounded = std::lround(framesPerSecond);
    // The rate must be within 0.01 of a multiple of 15. A rate of 30 qualifies. A rate of 29.97 is
    // 0.03 away, so it does not and keeps 4x, 16x and 64x.
    const bool multipleOf15 = rounded > 0 && std::fabs(framesPerSecond - rounded) < 0.01 && rounded % 15 == 0;
    // The checked tag is read before tags_ changes, so a checked -3, -1 or 0, which both sets
    // share, stays checked.
    const int checked = CheckedTag();
    tags_ = multipleOf15 ? std::vector<int>{-3, -1, 0, 2, 14, 59} : std::vector<int>{-3, -1, 0, 3, 15, 63};
    Relabel();
    SetCheckedTag(checked);
}

int TPlaySpeedStrip::CheckedTag() const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->isChecked()) return tags_[i];
    }
    // With no button checked, the speed reads as tag 0, which is 1x.
    return 0;
}

void TPlaySpeedStrip::SetCheckedTag(int tag) {
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(tags_[i] == tag);
}

void TPlaySpeedStrip::Relabel() {
    // Labels are bold 7-point text in the language's font, with Arial as the default.
    QFont font(QString::fromStdString(TranslateDef("LangFont", "Arial")), 7);
    font.setBold(true);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setFont(font);
        buttons_[i]->setText(LabelOfTag(tags_[i]));
    }
}

void TPlaySpeedStrip::resizeEvent(QResizeEvent*) {
    const int count = static_cast<int>(buttons_.size());
    // The widths come from integer division: 150 / 6 = 25 each, and any leftover pixels stay empty
    // at the right.
    const int each = width() / count;
    for (int i = 0; i < count; ++i)
        buttons_[i]->setGeometry(i * each, 0, each, height());
}

// --- panel ---

QToolButton* TControlPanel::MakeButton(const char* name, const char* picture, const QString& caption,
                                       int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFixedSize(size, size);
    const QIcon icon = LoadPictureIcon(picture);
    if (icon.isNull()) {
        button->setText(caption);
    } else {
        // A button that has its picture loses its text caption.
        button->setIcon(icon);
        // Leaves 4 pixels around the icon on each side.
        button->setIconSize(QSize(size - 8, size - 8));
    }
    return button;
}

TControlPanel::TControlPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("PanelControl");
    buttonGroup_ = new QWidget(this);
    auto* groupLayout = new QHBoxLayout(buttonGroup_);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(4);
    buttonPlay_ = MakeButton("ButtonPlay", "Btn_Play.bmp", "Play", 48, buttonGroup_);
    buttonPlay_->setCheckable(true);
    buttonPlay_->setAutoRaise(true);
    // While playing the button offers what it does next: pause.
    connect(buttonPlay_, &QToolButton::toggled, this, [this](bool playing) {
        buttonPlay_->setIcon(LoadPictureIcon(playing ? "Btn_Pause.bmp" : "Btn_Play.bmp"));
    });
    buttonPlay_->setEnabled(false);
    buttonStop_ = MakeButton("ButtonStop", "Btn_Stop.bmp", "Stop", 48, buttonGroup_);
    buttonStop_->setAutoRaise(true);
    buttonStop_->setEnabled(false);
    groupLayout->addWidget(buttonPlay_);
    groupLayout->addWidget(buttonStop_);
    // Two 48-pixel buttons plus the 4-pixel gap make 100.
    buttonGroup_->setFixedSize(100, 48);

    smallGroup_ = new QWidget(this);
    auto* grid = new QGridLayout(smallGroup_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    buttonFramePrev_ = MakeButton("ButtonFramePrev", "Btn_FramePrev.bmp", "B", 23, smallGroup_);
    buttonFrameNext_ = MakeButton("ButtonFrameNext", "Btn_FrameNext.bmp", "N", 23, smallGroup_);
    buttonVideoZoomOut_ = MakeButton("ButtonVideoZoomOut", "Btn_VideoZoomOut.bmp", "-", 23, smallGroup_);
    buttonVideoZoomIn_ = MakeButton("ButtonVideoZoomIn", "Btn_VideoZoomIn.bmp", "+", 23, smallGroup_);
    grid->addWidget(buttonFramePrev_, 0, 0);
    grid->addWidget(buttonFrameNext_, 0, 1);
    grid->addWidget(buttonVideoZoomOut_, 1, 0);
    grid->addWidget(buttonVideoZoomIn_, 1, 1);
    for (QToolButton* button :
         {buttonFramePrev_, buttonFrameNext_, buttonVideoZoomOut_, buttonVideoZoomIn_}) {
        button->setEnabled(false);
    }
    // Two 23-pixel buttons plus the 2-pixel spacing fill 48 in each direction.
    smallGroup_->setFixedSize(48, 48);

    playSpeed_ = new TPlaySpeedStrip(this);
    playSpeed_->setEnabled(false);
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName("TrackBarVolume");
    volume_->setRange(0, 100);
    volume_->setPageStep(10);
    volume_->setValue(100);
    volume_->setFixedSize(120, 24);
    loop_ = new QCheckBox(this);
    loop_->setObjectName("CheckBoxLoop");
    // Gives the loop box its translated text and size before any LayOut reads its size hint.
    ApplyLanguage();
}

void TControlPanel::SetGauges(std::vector<QWidget*> gauges) {
    gauges_ = std::move(gauges);
    // Reparenting puts each gauge in the panel's coordinates, which LayOut's setGeometry calls
    // rely on.
    for (QWidget* gauge : gauges_)
        gauge->setParent(this);
}

int TControlPanel::ButtonGroupHeight() const {
    return buttonGroup_->height();
}

int TControlPanel::LayOut() {
    // FlowControls depends on this order: button group, speed strip, frame/zoom group, volume,
    // loop box, then the gauges still shown. A hidden gauge takes no place.
    std::vector<QWidget*> controls{buttonGroup_, playSpeed_, smallGroup_, volume_, loop_};
    for (QWidget* gauge : gauges_) {
        if (!gauge->isHidden()) controls.push_back(gauge);
    }
    std::vector<QSize> sizes;
    for (QWidget* control : controls) {
        // The loop box is measured by its size hint, which follows its translated text; the other
        // controls keep their current sizes.
        sizes.push_back(control == loop_ ? loop_->sizeHint() : control->size());
    }
    const TFlowResult flow = FlowControls(sizes, height(), 4, inSidePanel_ ? 0 : 4);
    for (size_t i = 0; i < controls.size(); ++i) {
        QPoint at = flow.Positions[i];
        // The horizontal volume bar sits a little up and left, level with the buttons' text.
        if (controls[i] == volume_) at += QPoint(-4, -3);
        controls[i]->setGeometry(QRect(at, sizes[i]));
    }
    // The width comes from the flow and does not include the volume bar's offset.
    return flow.UsedWidth;
}

void TControlPanel::ApplyLanguage() {
    volume_->setToolTip(Tr("Volume"));
    playSpeed_->setToolTip(Tr("PlaySpeed"));
    loop_->setText(Tr("N_View_Time_LoopAB"));
    loop_->setToolTip(Tr("N_View_Time_LoopABHint"));
    loop_->adjustSize();
}

void TControlPanel::resizeEvent(QResizeEvent*) {
    LayOut();
}

} // namespace korvant
