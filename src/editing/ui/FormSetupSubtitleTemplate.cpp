/*
 * Builds a modal dialog for editing the subtitle template kept in the "subtitleTemplate" setting.
 * Execute calls FormShow to load that setting, which picks either the built-in default or the
 * stored text. CheckBoxDefaultClick then swaps the memo between the two, keeping the user's own
 * text in typed_. Every memo edit reruns UpdatePreview, which expands the template against a fix
 * that is random unless SetPreviewFix pinned one. ButtonOkClick deletes the setting for the
 * default or writes the memo text with CR LF breaks.
 */
#include "editing/ui/FormSetupSubtitleTemplate.h"

#include "infra/Time.h"
#include "library/ui/ToolWindow.h"
#include "telemetry/Subtitles.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace korvant {

namespace {
const char* const WindowName = "FormSetupSubtitleTemplate";

// Now as a local date-time in days.
double NowDateTime() {
    const QDateTime now = QDateTime::currentDateTime();
    // The UTC offset in seconds is added as milliseconds before dividing by MsPerDay, so the day
    // count is in local time. At UTC+2 that adds 7,200,000 ms.
    return UnixEpochDays + (now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000.0) / MsPerDay;
}
} // namespace

TFormSetupSubtitleTemplate::TFormSetupSubtitleTemplate(QWidget* owner) : QDialog(owner) {
    setObjectName(WindowName);
    MemoTemplate = new QPlainTextEdit(this);
    MemoTemplate->setObjectName("MemoTemplate");
    CheckBoxDefault = new QCheckBox(this);
    LabelPreview = new QLabel(this);
    LabelPreview->setObjectName("LabelPreview");
    LabelPreview->setAlignment(Qt::AlignCenter);
    LabelPreview->setStyleSheet("background: #202020; color: white; padding: 6px;");
    LabelPreview->setTextFormat(Qt::PlainText);
    labelLegend_ = new QLabel(this);
    labelLegend_->setText("%y%  %m%  %d%  %h%  %mi%  %s%  %date%  %time%\n%lat%  %lng%  %alt%\n"
                          "%speed%  %bearing%  %track%");
    labelLegend_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ButtonOk = new QPushButton(this);
    ButtonOk->setDefault(true);
    buttonCancel_ = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxDefault);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(buttonCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoTemplate, 1);
    layout->addWidget(labelLegend_);
    layout->addWidget(LabelPreview, 1);
    layout->addLayout(buttons);
    resize(520, 360);
    connect(MemoTemplate, &QPlainTextEdit::textChanged, this, &TFormSetupSubtitleTemplate::UpdatePreview);
    connect(CheckBoxDefault, &QCheckBox::clicked, this, &TFormSetupSubtitleTemplate::CheckBoxDefaultClick);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormSetupSubtitleTemplate::ButtonOkClick);
    connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::reject);
    ApplyLanguage();
    // Restored after the layout and resize, so a stored placement overrides the 520 by 360 default
    // size.
    RestorePlacement(*this, WindowName);
}

void TFormSetupSubtitleTemplate::ApplyLanguage() {
    setWindowTitle(Tr("Subtitle_Title"));
    CheckBoxDefault->setText(Tr("Subtitle_Default"));
    ButtonOk->setText(QString::fromStdString(TranslateDef("Ok", "Ok")));
    buttonCancel_->setText(Tr("Cancel"));
}

bool TFormSetupSubtitleTemplate::Execute() {
    FormShow();
    const bool accepted = exec() == QDialog::Accepted;
    // Saved whether the dialog was accepted or rejected.
    SavePlacement(*this, WindowName);
    return accepted;
}

void TFormSetupSubtitleTemplate::FormShow() {
    const std::string stored = ReadSetting("subtitleTemplate");
    // A stored value shorter than two characters, such as an empty one, counts as no template, and
    // the default is used.
    const bool useDefault = stored.size() < 2;
    typed_ = useDefault ? QString() : QString::fromStdString(stored);
    CheckBoxDefault->setChecked(useDefault);
    // Called directly because setChecked does not emit clicked, and the memo must be refilled to
    // match the checkbox.
    CheckBoxDefaultClick();
}

void TFormSetupSubtitleTemplate::SetPreviewFix(const TTrackItem& item) {
    fixedPreview_ = true;
    time_ = item.Time;
    lon_ = item.Lon;
    lat_ = item.Lat;
    alt_ = item.Alt;
    course_ = item.Course;
    speed_ = item.Speed;
    trip_ = static_cast<double>(item.Trip);
    UpdatePreview();
}

void TFormSetupSubtitleTemplate::CheckBoxDefaultClick() {
    const bool useDefault = CheckBoxDefault->isChecked();
    if (useDefault) {
        // The memo holds the user's text only while it is enabled. Once disabled it shows the
        // default, which must not overwrite typed_.
        if (MemoTemplate->isEnabled()) typed_ = MemoTemplate->toPlainText();
        MemoTemplate->setPlainText(QString::fromStdString(DefaultSubtitleTemplate()));
    } else {
        // Unticking with no kept text starts the user from an editable copy of the default.
        MemoTemplate->setPlainText(typed_.isEmpty() ? QString::fromStdString(DefaultSubtitleTemplate())
                                                    : typed_);
    }
    MemoTemplate->setEnabled(!useDefault);
    UpdatePreview();
}

void TFormSetupSubtitleTemplate::UpdatePreview() {
    TTrackItem item;
    item.Kind = TrackItemGps;
    // Preview values come from SetPreviewFix when it has run; otherwise they are freshly random on
    // each edit.
    if (fixedPreview_) {
        item.Time = time_;
        item.Lon = lon_;
        item.Lat = lat_;
        item.Alt = alt_;
        item.Course = course_;
        item.Speed = speed_;
        item.Trip = trip_;
    } else {
        QRandomGenerator& random = *QRandomGenerator::global();
        item.Time = NowDateTime();
        // bounded excludes its upper limit, so this gives up to six decimals in [-180, 180]. The
        // calls below give altitude 0–5999, course 0–359, speed 0–199 and trip 0–9999.
        item.Lon = random.bounded(-180000000, 180000001) / 1e6;
        item.Lat = random.bounded(-90000000, 90000001) / 1e6;
        item.Alt = random.bounded(6000);
        item.Course = random.bounded(360);
        item.Speed = random.bounded(200);
        item.Trip = random.bounded(10000);
    }
    // The memo keeps plain line breaks; subtitles carry CR LF.
    QString text = MemoTemplate->toPlainText();
    text.replace("\r\n", "\n");
    // Any CR left in the expanded text is stripped, so the label shows single line breaks.
    LabelPreview->setText(
        QString::fromStdString(ExpandSubtitleTemplate(item, text.toStdString())).remove('\r'));
}

void TFormSetupSubtitleTemplate::ButtonOkClick() {
    if (CheckBoxDefault->isChecked()) {
        // With the setting gone, the next FormShow reads a value too short and falls back to the
        // default.
        DeleteSetting("subtitleTemplate");
    } else {
        QString text = MemoTemplate->toPlainText();
        // Collapsing to LF first keeps existing CR LF pairs from becoming CR CR LF. For example,
        // "a\r\nb\nc" becomes "a\r\nb\r\nc".
        text.replace("\r\n", "\n").replace("\n", "\r\n");
        WriteSetting("subtitleTemplate", text.toStdString());
    }
    accept();
}

} // namespace korvant
