/*
 * Edits one fragment in a modal dialog: Load copies the fragment's range, speed and method into
 * the fields, Execute runs the dialog, and Apply writes the fields back clamped and defaulted.
 * Each position field and its time field mirror each other through the recording's duration, and
 * guard_ keeps a mirrored update from echoing back. The speed text and the slider follow each
 * other through the choice list built in Load. A speed above 1 shows the speed-up method group,
 * whose texts are recomputed from the speed, the fps and the key-frame period.
 */
#include "editing/ui/FormCroppingItem.h"

#include "library/ui/ToolWindow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace korvant {

namespace {

QString ElapsedText(double ms) {
    const int64_t total = std::llround(std::max(0.0, ms));
    return QString("%1:%2:%3.%4")
        .arg(total / 3600000)
        .arg(total / 60000 % 60, 2, 10, QChar('0'))
        .arg(total / 1000 % 60, 2, 10, QChar('0'))
        .arg(total % 1000, 3, 10, QChar('0'));
}

// "h:m:s.ms", "m:s" or seconds; -1 when it does not read.
double ParseElapsedMs(const QString& text) {
    // Each colon-separated part multiplies the running total by 60 before it is added, so
    // "1:02:03.5" becomes (1*60+2)*60+3.5 = 3723.5 s, returned as 3723500 ms. Parts are not
    // limited to below 60. An empty or non-numeric part, or a negative one, gives -1.
    double seconds = 0;
    for (const QString& part : text.trimmed().split(':')) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || value < 0) return -1;
        seconds = seconds * 60 + value;
    }
    return seconds * 1000;
}

// Speeds below 1 print as a rounded reciprocal, so 0.125 reads "1/8" and 0.3 reads "1/3"; other
// speeds round to an integer, so 2.6 reads "3".
QString SpeedText(double speed) {
    return speed < 1 ? "1/" + QString::number(std::lround(1 / speed)) : QString::number(std::lround(speed));
}

} // namespace

TFormCroppingItem::TFormCroppingItem(QWidget* owner) : QDialog(owner) {
    setObjectName("FormCroppingItem");
    EditP1 = new QLineEdit(this);
    EditP2 = new QLineEdit(this);
    EditTime1 = new QLineEdit(this);
    EditTime2 = new QLineEdit(this);
    EditSpeed = new QLineEdit(this);
    TrackBarSpeed = new QSlider(Qt::Horizontal, this);
    TrackBarSpeed->setTickPosition(QSlider::TicksBelow);
    SpeedUpMethod = new QGroupBox(this);
    SUM_BigFps = new QRadioButton(SpeedUpMethod);
    SUM_KeyFrames = new QRadioButton(SpeedUpMethod);
    for (QRadioButton* b : {SUM_BigFps, SUM_KeyFrames})
        b->setStyleSheet("QRadioButton { padding: 2px; }");
    auto* methods = new QVBoxLayout(SpeedUpMethod);
    methods->addWidget(SUM_BigFps);
    methods->addWidget(SUM_KeyFrames);
    auto* form = new QFormLayout;
    for (auto& label : labels_)
        label = new QLabel(this);
    auto* start = new QHBoxLayout;
    start->addWidget(EditP1);
    start->addWidget(EditTime1);
    auto* finish = new QHBoxLayout;
    finish->addWidget(EditP2);
    finish->addWidget(EditTime2);
    form->addRow(labels_[0], start);
    form->addRow(labels_[1], finish);
    form->addRow(labels_[2], EditSpeed);
    form->addRow(labels_[3], TrackBarSpeed);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* buttons = buttons_;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(SpeedUpMethod);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only typing (textEdited) drives the mirroring between a position and its time, because
    // setText does not emit textEdited. The speed edit listens to textChanged, so a speed set by
    // Load also updates the slider and the method group.
    connect(EditP1, &QLineEdit::textEdited, this, [this] { PositionEdited(0); });
    connect(EditP2, &QLineEdit::textEdited, this, [this] { PositionEdited(1); });
    connect(EditTime1, &QLineEdit::textEdited, this, [this] { TimeEdited(0); });
    connect(EditTime2, &QLineEdit::textEdited, this, [this] { TimeEdited(1); });
    connect(EditSpeed, &QLineEdit::textChanged, this, [this] { SpeedEdited(); });
    // A slider move writes the matching speed text, and through textChanged SpeedEdited then
    // selects the same index again; guard_ keeps that setValue from rewriting the text.
    connect(TrackBarSpeed, &QSlider::valueChanged, this, [this](int index) {
        if (!guard_ && index >= 0 && index < static_cast<int>(choices_.size()))
            EditSpeed->setText(SpeedText(choices_[index]));
    });
    ApplyLanguage();
}

void TFormCroppingItem::ApplyLanguage() {
    setWindowTitle(Tr("Cropping_Item_Title"));
    labels_[0]->setText(Tr("Cropping_Item_Start") + ":");
    labels_[1]->setText(Tr("Cropping_Item_Finish") + ":");
    labels_[2]->setText(Tr("Speed") + ":");
    labels_[3]->setText(QString());
    SpeedUpMethod->setTitle(Tr("Cropping_SpeedUpMethod"));
    buttons_->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(TranslateDef("Ok", "Ok")));
    buttons_->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
    UpdateMethodTexts();
}

// A literal "\n" in a translation becomes a line break. %fps% becomes the recording's fps times
// the speed, with the speed taken as at least 1, so 30 fps at speed 4 gives 120. %key% becomes the
// key-frame period.
void TFormCroppingItem::UpdateMethodTexts() {
    const double speed = ParseCropSpeed(EditSpeed->text().trimmed().toStdString());
    QString big = Tr("Cropping_BigFPS").replace("\\n", "\n");
    big.replace("%fps%", QString::number(std::lround(std::max(speed, 1.0) * fps_)), Qt::CaseInsensitive);
    QString key = Tr("Cropping_KeyFrameOnly").replace("\\n", "\n");
    key.replace("%key%", QString::number(keyFramePeriod_), Qt::CaseInsensitive);
    SUM_BigFps->setText(big);
    SUM_KeyFrames->setText(key);
}

// The duration is set before the times are formatted, and the slider range is set before the speed
// text picks an index.
void TFormCroppingItem::Load(const TCropItem& item) {
    durationMs_ = static_cast<double>(item.DurationMs);
    fps_ = item.Fps;
    choices_ = CropSpeedChoices(item.FramePattern, keyFramePeriod_); // 1/8 … 1, then the pattern's
    TrackBarSpeed->setRange(0, static_cast<int>(choices_.size()) - 1);
    guard_ = true;
    EditP1->setText(QString::number(static_cast<double>(item.StartPos), 'f', 6));
    EditP2->setText(QString::number(static_cast<double>(item.FinishPos), 'f', 6));
    EditTime1->setText(ElapsedText(static_cast<double>(item.StartPos) * durationMs_));
    EditTime2->setText(ElapsedText(static_cast<double>(item.FinishPos) * durationMs_));
    guard_ = false;
    // Emits textChanged and so runs SpeedEdited, which makes the slider, the method group's
    // visibility and the method texts follow the stored speed.
    EditSpeed->setText(SpeedText(static_cast<double>(item.Speed)));
    // The stored method is shown once the speed has chosen its default.
    (item.BigFps ? SUM_BigFps : SUM_KeyFrames)->setChecked(true);
}

// A position that does not read falls back to the full range (0 or 1); one that reads is clamped
// to 0…1, so 1.2 becomes 1. Start is not checked against finish. A speed that is not positive is
// stored as 1.
void TFormCroppingItem::Apply(TCropItem& item) const {
    bool ok1 = false, ok2 = false;
    const double p1 = EditP1->text().toDouble(&ok1), p2 = EditP2->text().toDouble(&ok2);
    item.StartPos = ok1 ? std::clamp(p1, 0.0, 1.0) : 0.0;
    item.FinishPos = ok2 ? std::clamp(p2, 0.0, 1.0) : 1.0;
    const double speed = ParseCropSpeed(EditSpeed->text().trimmed().toStdString());
    item.Speed = speed > 0 ? speed : 1;
    item.BigFps = SUM_BigFps->isChecked();
}

// Apply runs only after Ok, so a cancelled dialog leaves the fragment untouched.
bool TFormCroppingItem::Execute(TCropItem& item) {
    Load(item);
    if (exec() != QDialog::Accepted) return false;
    Apply(item);
    return true;
}

// Text that does not read converts to 0, and the position is not clamped here; 0.5 of a 60000 ms
// recording shows 0:00:30.000.
void TFormCroppingItem::PositionEdited(int side) {
    if (guard_) return;
    guard_ = true;
    const double p = (side == 0 ? EditP1 : EditP2)->text().toDouble();
    (side == 0 ? EditTime1 : EditTime2)->setText(ElapsedText(p * durationMs_));
    guard_ = false;
}

// A start time that does not read maps to position 0, and a finish time that does not read maps to
// the whole duration. The divisor is at least 1 ms, so a zero duration does not divide by zero;
// 30000 ms of 60000 gives 0.500000.
void TFormCroppingItem::TimeEdited(int side) {
    if (guard_) return;
    guard_ = true;
    double ms = ParseElapsedMs((side == 0 ? EditTime1 : EditTime2)->text());
    if (ms < 0) ms = side == 0 ? 0 : durationMs_;
    (side == 0 ? EditP1 : EditP2)->setText(QString::number(ms / std::max(durationMs_, 1.0), 'f', 6));
    guard_ = false;
}

// Compares the parsed speed with each choice to within 1e-9 and moves the slider under guard_; a
// speed with no match leaves the slider where it is. Any speed above 1 resets the method to key
// frames.
void TFormCroppingItem::SpeedEdited() {
    const double speed = ParseCropSpeed(EditSpeed->text().trimmed().toStdString());
    for (size_t k = 0; k < choices_.size(); ++k)
        if (std::fabs(choices_[k] - speed) < 1e-9) {
            guard_ = true;
            TrackBarSpeed->setValue(static_cast<int>(k));
            guard_ = false;
        }
    SpeedUpMethod->setVisible(speed > 1);
    if (speed > 1) SUM_KeyFrames->setChecked(true);
    UpdateMethodTexts();
}

} // namespace korvant
