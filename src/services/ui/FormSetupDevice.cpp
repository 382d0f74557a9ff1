/*
 * Shows the device setup window. Showing it lists the recorder cards, and choosing one (from the
 * list, by folder, or automatically when there is only one) reads that card's setup file into
 * `config_` and fills the controls from its bytes. A frame size choice changes `config_` at once.
 * The time zone and G-sensor values are read only at Write, which merges them with WithSetupValues
 * and writes the file through the `write_` job while a nested event loop keeps the window
 * painting. Until a config is loaded, the settings stay disabled.
 */
#include "services/ui/FormSetupDevice.h"

#include "services/SetupDevice.h"
#include "views/Pictures.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <memory>

namespace korvant {
namespace {

// Object names of the three sliders, in X, Y, Z order.
const char* const SensorNames[3] = {"GSensorX", "GSensorY", "GSensorZ"};
// Slider captions, also used as suffixes of the value labels' object names.
const char* const AxisNames[3] = {"X", "Y", "Z"};

} // namespace

TFormSetupDevice::TFormSetupDevice(QWidget* owner) : QDialog(owner), dialogs_(DesktopServiceDialogs(this)) {
    setObjectName("FormSetupDevice");
    setWindowIcon(LoadPictureIcon("icon_setupDevice.bmp"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    imageDod_ = new QLabel(this);
    imageDod_->setObjectName("ImageDod");
    imageDod_->setPixmap(
        QPixmap::fromImage(LoadPicture("Form_SetupDeivce_dod.bmp", QSize(96, 96), devicePixelRatioF())));
    imageDod_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    labelDevice_ = new QLabel(this);
    comboDevice_ = new QComboBox(this);
    comboDevice_->setObjectName("ComboBoxDevice");
    comboDevice_->setMinimumWidth(320);
    buttonChooseFolder_ = new QPushButton(this);
    buttonChooseFolder_->setObjectName("ButtonChooseFolder");
    // Without a card every field is disabled: the window says why and what to do.
    labelNoCard_ = new QLabel(this);
    labelNoCard_->setObjectName("LabelNoCard");
    labelNoCard_->setWordWrap(true);
    labelNoCard_->setMaximumWidth(420);
    bevel_ = new QFrame(this);
    bevel_->setObjectName("Bevel1");
    bevel_->setFrameShape(QFrame::HLine);
    bevel_->setFrameShadow(QFrame::Sunken);
    labelFrameSize_ = new QLabel(this);
    comboFrameSize_ = new QComboBox(this);
    comboFrameSize_->setObjectName("ComboBoxFrameSize");
    comboFrameSize_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const TFrameSizePreset& preset : FrameSizePresets)
        comboFrameSize_->addItem(preset.Text);
    // One item beyond the presets, left blank here; ApplyLanguage sets the text of item
    // SpecialFrameSizeItem.
    comboFrameSize_->addItem(QString());
    labelTimeZone_ = new QLabel(this);
    comboTimeZone_ = new QComboBox(this);
    comboTimeZone_->setObjectName("ComboBoxTimeZone");
    // 25 items. Write maps item to item - 12, so item 0 is -12, 12 is 0 and 24 is +12.
    for (int item = 0; item <= 24; ++item)
        comboTimeZone_->addItem(QString::fromStdString(TimeZoneText(item)));
    labelGSensor_ = new QLabel(this);
    labelGSensor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* sensors = new QGridLayout;
    for (int axis = 0; axis < 3; ++axis) {
        auto* caption = new QLabel(AxisNames[axis], this);
        sensors_[axis] = new QSlider(Qt::Horizontal, this);
        sensors_[axis]->setObjectName(SensorNames[axis]);
        // Each axis runs from 0 to 10 in steps of 1, and each change updates the number beside it.
        sensors_[axis]->setRange(0, 10);
        sensors_[axis]->setPageStep(1);
        sensors_[axis]->setTickPosition(QSlider::TicksBelow);
        sensors_[axis]->setFixedWidth(220);
        sensorValues_[axis] = new QLabel(this);
        sensorValues_[axis]->setObjectName(QString("Label") + AxisNames[axis]);
        // Wide enough for "10", the largest value, so the grid does not shift as values change.
        sensorValues_[axis]->setMinimumWidth(fontMetrics().horizontalAdvance("10") + 4);
        sensors->addWidget(caption, axis, 0);
        sensors->addWidget(sensors_[axis], axis, 1);
        sensors->addWidget(sensorValues_[axis], axis, 2);
        connect(sensors_[axis], &QSlider::valueChanged, this, &TFormSetupDevice::ShowSensorValues);
    }
    buttonWrite_ = new QPushButton(this);
    buttonWrite_->setObjectName("ButtonWrite");
    buttonWrite_->setDefault(true);
    buttonCancel_ = new QPushButton(this);
    buttonCancel_->setObjectName("ButtonCancel");

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(5);
    form->addWidget(labelDevice_, 0, 0, Qt::AlignRight);
    auto* device = new QHBoxLayout;
    device->addWidget(comboDevice_, 1);
    device->addWidget(buttonChooseFolder_);
    form->addLayout(device, 0, 1);
    form->addWidget(labelNoCard_, 1, 1);
    form->addWidget(bevel_, 2, 0, 1, 2);
    form->addWidget(labelFrameSize_, 3, 0, Qt::AlignRight);
    form->addWidget(comboFrameSize_, 3, 1);
    form->addWidget(labelTimeZone_, 4, 0, Qt::AlignRight);
    form->addWidget(comboTimeZone_, 4, 1, Qt::AlignLeft);
    form->addWidget(labelGSensor_, 5, 0);
    sensors->setColumnStretch(3, 1); // the room left over stays right of the values
    form->addLayout(sensors, 5, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(imageDod_);
    top->addSpacing(10);
    top->addLayout(form, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonWrite_);
    buttons->addWidget(buttonCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The window takes the size of its layout, so hiding the no-card text shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // activated fires only on the user's choice, not on setCurrentIndex. RebuildCards and
    // ChooseCardFolder therefore call LoadCard themselves.
    connect(comboDevice_, &QComboBox::activated, this, &TFormSetupDevice::LoadCard);
    connect(comboFrameSize_, &QComboBox::activated, this, &TFormSetupDevice::FrameSizeChosen);
    connect(buttonWrite_, &QPushButton::clicked, this, &TFormSetupDevice::Write);
    connect(buttonChooseFolder_, &QPushButton::clicked, this, &TFormSetupDevice::ChooseCardFolder);
    connect(buttonCancel_, &QPushButton::clicked, this, &TFormSetupDevice::reject);
    ShowSensorValues();
    ApplyLanguage();
    // The window starts with the settings disabled until a card is loaded.
    EnableSettings(false);
}

void TFormSetupDevice::ApplyLanguage() {
    setWindowTitle(Tr("SetupDevice_Title"));
    labelDevice_->setText(Tr("SetupDevice_Device") + ":");
    labelFrameSize_->setText(Tr("PictureSize") + ":");
    labelTimeZone_->setText(Tr("SetupDevice_TimeZone") + ":");
    labelGSensor_->setText(Tr("SetupDevice_GSensor"));
    buttonWrite_->setText(Tr("SetupDevice_BtnWrite"));
    buttonCancel_->setText(Tr("Cancel"));
    buttonChooseFolder_->setText(Tr("SetupDevice_ChooseFolder"));
    labelNoCard_->setText(Tr("SetupDevice_NoCard"));
    // With a config loaded, the special item shows the current code; a byte of 7 gives "… (7)".
    QString special = Tr("SetupDevice_OtherSize");
    if (config_.size() >= MinSetupConfigSize)
        special += " (" + QString::number(static_cast<uint8_t>(config_[FrameSizeOffset])) + ")";
    comboFrameSize_->setItemText(SpecialFrameSizeItem, special);
}

void TFormSetupDevice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only a
    // show the program asks for rebuilds the list and drops unsaved edits.
    if (!event->spontaneous()) RebuildCards();
}

TFormSetupDevice::~TFormSetupDevice() {
    // The write job is stopped before the window's members go away.
    write_.Stop();
}

void TFormSetupDevice::SetWriting(bool writing) {
    // Disables every input during the write; Cancel stays enabled.
    for (QWidget* w : std::initializer_list<QWidget*>{comboDevice_, buttonChooseFolder_, comboFrameSize_,
                                                      comboTimeZone_, buttonWrite_})
        w->setEnabled(!writing);
    for (QSlider* slider : sensors_)
        slider->setEnabled(!writing);
}

// The device list and folder button are never touched here, so another card can always be chosen.
void TFormSetupDevice::EnableSettings(bool enabled) {
    labelNoCard_->setVisible(!enabled);
    comboFrameSize_->setEnabled(enabled);
    comboTimeZone_->setEnabled(enabled);
    for (QSlider* slider : sensors_)
        slider->setEnabled(enabled);
    buttonWrite_->setEnabled(enabled);
}

void TFormSetupDevice::RebuildCards() {
    // The loaded config and its path are dropped first, so no Write can reach the previously
    // chosen card.
    EnableSettings(false);
    config_.clear();
    configPath_.clear();
    comboDevice_->clear();
    std::vector<TRecorderCard> cards = ListRecorderCards(systemRoot_);
    for (const TRecorderCard& card : cards)
        comboDevice_->addItem(QString::fromStdString(RecorderCardText(card)),
                              QString::fromStdString(card.Root));
    // No card is preselected, unless exactly one is listed; that one is loaded at once.
    comboDevice_->setCurrentIndex(-1);
    ApplyLanguage();
    if (comboDevice_->count() == 1) {
        comboDevice_->setCurrentIndex(0);
        LoadCard(0);
    }
}

void TFormSetupDevice::ChooseCardFolder() {
    // Does nothing when the dialogs offer no folder chooser or the user cancels.
    if (!dialogs_.ChooseFolder) return;
    const std::optional<QString> folder = dialogs_.ChooseFolder(Tr("SetupDevice_ChooseFolder"));
    if (!folder) return;
    // A folder already listed (matched by its root data) is reselected rather than added twice.
    int index = comboDevice_->findData(*folder);
    if (index < 0) {
        comboDevice_->addItem(*folder, *folder);
        index = comboDevice_->count() - 1;
    }
    comboDevice_->setCurrentIndex(index);
    LoadCard(index);
}

void TFormSetupDevice::LoadCard(int index) {
    if (index < 0) return;
    configPath_ = SetupConfigPath(comboDevice_->itemData(index).toString().toStdString()).string();
    // A missing or unreadable file gives an empty config. The user may then take the default one.
    config_ = ReadSetupConfig(configPath_).value_or("");
    if (config_.empty() &&
        dialogs_.Ask(comboDevice_->itemText(index) + "\n\n" + Tr("SetupDevice_NoConfig"), windowTitle()))
        config_ = DefaultSetupConfig();
    // When the config is declined or empty, the settings stay disabled and the special item loses
    // its code.
    if (config_.empty()) {
        EnableSettings(false);
        ApplyLanguage();
        return;
    }
    EnableSettings(true);
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(config_[at]); };
    loading_ = true;
    comboFrameSize_->setCurrentIndex(FrameSizeItemForCode(byte(FrameSizeOffset)));
    // Without `ask`, the special item does not prompt. A preset writes its own code back into the
    // byte.
    ApplyFrameSize(false);
    comboTimeZone_->setCurrentIndex(TimeZoneItemForByte(byte(TimeZoneOffset)));
    // setValue triggers ShowSensorValues only on a change; the call at the end covers unchanged
    // values too.
    const TSetupValues values = ReadSetupValues(config_);
    for (int axis = 0; axis < 3; ++axis)
        sensors_[axis]->setValue(values.GSensor[axis]);
    loading_ = false;
    ShowSensorValues();
}

void TFormSetupDevice::FrameSizeChosen(int) {
    // A choice by the user may open the prompt for another size.
    ApplyFrameSize(true);
}

// Does nothing before a config of at least MinSetupConfigSize bytes is loaded.
void TFormSetupDevice::ApplyFrameSize(bool ask) {
    const int item = comboFrameSize_->currentIndex();
    if (item < 0 || config_.size() < MinSetupConfigSize) return;
    if (item < SpecialFrameSizeItem) {
        // A preset's code goes into `config_` at once, not only at Write.
        config_[FrameSizeOffset] = static_cast<char>(FrameSizePresets[item].Code);
    } else if (ask) {
        const QString caption = labelFrameSize_->text() + " " + comboFrameSize_->itemText(item);
        const auto entered =
            dialogs_.AskText(caption, Tr("SetupDevice_EnterOther") + ":",
                             QString::number(static_cast<uint8_t>(config_[FrameSizeOffset])));
        if (entered) {
            bool number = false;
            const int code = entered->trimmed().toInt(&number);
            // The input keeps its low 8 bits, so "300" stores 44. Text that is not a number stores
            // 5, and a cancelled prompt leaves the byte unchanged.
            config_[FrameSizeOffset] = static_cast<char>(number ? code & 0xFF : 5);
        }
    }
    ApplyLanguage();
}

void TFormSetupDevice::ShowSensorValues() {
    for (int axis = 0; axis < 3; ++axis)
        sensorValues_[axis]->setNum(sensors_[axis]->value());
}

void TFormSetupDevice::Write() {
    // A click while a write is running is ignored.
    if (write_.Running()) return;
    if (comboFrameSize_->currentIndex() < 0 || config_.size() < MinSetupConfigSize) {
        // Without a frame size or a loaded config, the user is told the frame size label.
        dialogs_.Tell(labelFrameSize_->text(), windowTitle());
        return;
    }
    TSetupValues values;
    values.FrameSize = static_cast<uint8_t>(config_[FrameSizeOffset]);
    // Item 15 gives +3.
    values.TimeZone = comboTimeZone_->currentIndex() - 12;
    for (int axis = 0; axis < 3; ++axis)
        values.GSensor[axis] = sensors_[axis]->value();
    // `config_` is updated before writing, so a retry after a failure writes the same bytes.
    config_ = WithSetupValues(config_, values);
    // The card may be slow: the file is written by a job while the window goes on painting.
    auto outcome = std::make_shared<TResult>();
    QEventLoop writing;
    // OnDone ends the nested loop. It refers to the local loop, so it is cleared before the loop
    // goes out of scope.
    write_.OnDone = [&writing](const TResult&) { writing.quit(); };
    // The job works on copies of the path and the bytes and touches no member.
    write_.Start([path = configPath_, config = config_, outcome](TJobControl&) {
        *outcome = WriteSetupConfig(path, config);
        return *outcome;
    });
    SetWriting(true);
    writing.exec(); // also ends when the program quits meanwhile
    // The loop may end early when the program quits. Waiting here makes sure `outcome` is filled
    // before it is read.
    write_.Wait();  // a write of a few bytes is never cut off
    write_.OnDone = nullptr;
    SetWriting(false);
    const TResult written = *outcome;
    if (!written) {
        // The card keeps its old file; the window stays open to try again.
        dialogs_.Tell(ResultText(written), windowTitle() + ". " + Tr("Error"));
        return;
    }
    dialogs_.Tell(Tr("Ok"), windowTitle());
    // Only a successful write closes the window, and it closes as accepted.
    accept();
}

} // namespace korvant
