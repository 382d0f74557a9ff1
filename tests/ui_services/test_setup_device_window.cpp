/*
 * Drives the device-settings window over a temporary system root holding one recorder card, with
 * its dialogs replaced by TAnswers so that every prompt is recorded and answered from fields.
 * SetUp installs those dialogs before it sets the system root. Store writes a setup.cfg in which
 * every untouched byte differs from its neighbours. Each test shows the window, works its controls
 * by object name, and then compares the card's file byte by byte or checks the recorded prompts.
 */
#include "ServiceWindowSupport.h"
#include "services/SetupDevice.h"
#include "services/ui/FormSetupDevice.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace korvant {
namespace {
using namespace test;

class SetupDeviceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        UseEnglish();
        card_ = MakeCardRoot(root_);
        window_.SetDialogs(answers_.Dialogs());
        window_.SetSystemRoot(root_.Path().string());
    }
    // Looks up a child by object name; a name that does not exist gives a null pointer.
    template <class T> T* Child(const char* name) { return window_.findChild<T*>(name); }
    QComboBox* FrameSize() { return Child<QComboBox>("ComboBoxFrameSize"); }
    std::string CardFile() { return ReadFile(std::filesystem::path(card_) / "setup.cfg"); }
    // Fills each byte with 0x30 plus its index, so any byte the window rewrites by mistake shows
    // up in the comparison, then sets bytes 6 to 8 from the arguments.
    void Store(uint8_t frame, uint8_t zone, uint8_t x) {
        std::string config = DefaultSetupConfig();
        for (size_t i = 0; i < config.size(); ++i)
            config[i] = static_cast<char>(0x30 + i);
        config[6] = static_cast<char>(frame), config[7] = static_cast<char>(zone),
        config[8] = static_cast<char>(x);
        WriteFile(std::filesystem::path(card_) / "setup.cfg", config);
    }

    // Declared before window_, so the temporary root outlives the window.
    TTempDir root_{"setup_window"};
    std::string card_;
    TAnswers answers_;
    TFormSetupDevice window_;
};

TEST_F(SetupDeviceWindow, CardWithoutSettingsAsksForTheDefaultFile) {
    // Refusing first: the window stays open, but its controls and Write are disabled.
    answers_.Yes = false;
    window_.show();
    ASSERT_EQ(Child<QComboBox>("ComboBoxDevice")->count(), 1);
    EXPECT_TRUE(Child<QComboBox>("ComboBoxDevice")->itemText(0).startsWith(QString::fromStdString(card_)));
    ASSERT_EQ(answers_.Asked.size(), 1);
    EXPECT_TRUE(answers_.Asked[0].contains("Do you want to create new settings?"));
    EXPECT_FALSE(FrameSize()->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("ButtonWrite")->isEnabled());
    window_.hide();

    // Showing again asks again, and accepting loads the defaults; Write then stores exactly those
    // defaults, reports "Ok" and closes the window.
    answers_.Yes = true;
    window_.show();
    EXPECT_TRUE(Child<QPushButton>("ButtonWrite")->isEnabled());
    EXPECT_EQ(FrameSize()->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>("ComboBoxTimeZone")->currentText(), "GMT+4");
    QTest::mouseClick(Child<QPushButton>("ButtonWrite"), Qt::LeftButton);
    EXPECT_EQ(CardFile(), DefaultSetupConfig());
    EXPECT_EQ(answers_.Told, QStringList{"Ok"});
    EXPECT_FALSE(window_.isVisible());
}

TEST_F(SetupDeviceWindow, ControlsChangeTheirBytesOnly) {
    // Bytes 9 and 10 keep 0x39 and 0x3A from Store, which is where the 58 for Z comes from.
    Store(10, 0xFE, 15);
    const std::string before = CardFile();
    window_.show();
    EXPECT_EQ(FrameSize()->currentText(), "1080P   1440x1080   30fps");
    EXPECT_EQ(Child<QComboBox>("ComboBoxTimeZone")->currentText(), "GMT-2");
    // X was stored as 15, but the slider shows 10.
    EXPECT_EQ(Child<QSlider>("GSensorX")->value(), 10);
    EXPECT_EQ(Child<QLabel>("LabelX")->text(), "10");
    Child<QSlider>("GSensorY")->setValue(3);
    EXPECT_EQ(Child<QLabel>("LabelY")->text(), "3");
    // Index 12 + 5 is written back as zone byte 5, as the expected bytes below show.
    Child<QComboBox>("ComboBoxTimeZone")->setCurrentIndex(12 + 5);
    QTest::mouseClick(Child<QPushButton>("ButtonWrite"), Qt::LeftButton);
    const std::string after = CardFile();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 6), before.substr(0, 6));
    EXPECT_EQ(after.substr(6, 5), "\x0B\x05\x0A\x03\x0A"); // Z was 58: limited to 10
    EXPECT_EQ(after.substr(11), before.substr(11));
}

TEST_F(SetupDeviceWindow, SpecialFrameSizeAsksForACode) {
    // Frame byte 40 matches no listed size, so the frame box shows it as Special.
    Store(40, 20, 0);
    window_.show();
    EXPECT_EQ(FrameSize()->currentText(), "Special (40)");
    EXPECT_EQ(Child<QComboBox>("ComboBoxTimeZone")->currentText(), "GMT+0");
    answers_.Text = QString("big");
    // Picking the special item asks for a code, preset to the current one.
    FrameSize()->setCurrentIndex(SpecialFrameSizeItem);
    emit FrameSize()->activated(SpecialFrameSizeItem);
    ASSERT_EQ(answers_.Asked.size(), 1);
    EXPECT_EQ(answers_.Asked[0], "Enter code to set frame resolution:|40");
    EXPECT_EQ(FrameSize()->currentText(), "Special (5)"); // not a number: 5
    answers_.Text = QString("300");
    emit FrameSize()->activated(SpecialFrameSizeItem);
    // 300 does not fit in a byte: 300 − 256 = 44.
    EXPECT_EQ(FrameSize()->currentText(), "Special (44)"); // the low 8 bits
    FrameSize()->setCurrentIndex(2);
    emit FrameSize()->activated(2);
    EXPECT_EQ(static_cast<uint8_t>(window_.Config()[6]), 17);
}

TEST_F(SetupDeviceWindow, FailedWriteKeepsTheOldFileAndTheWindow) {
    Store(5, 1, 2);
    const std::string before = CardFile();
    window_.show();
    Child<QSlider>("GSensorZ")->setValue(9);
    // A non-empty directory named .setup.cfg.part blocks that path, and the write is expected to
    // fail without touching setup.cfg.
    std::filesystem::create_directories(std::filesystem::path(card_) / ".setup.cfg.part/x");
    QTest::mouseClick(Child<QPushButton>("ButtonWrite"), Qt::LeftButton);
    EXPECT_EQ(CardFile(), before);
    EXPECT_TRUE(window_.isVisible());
    ASSERT_EQ(answers_.Told.size(), 1);
    EXPECT_TRUE(answers_.Told[0].startsWith("The settings cannot be written to the memory card:"));
}

TEST_F(SetupDeviceWindow, NoCardSaysWhyAndTheCardsFolderCanBeChosen) {
    // The system root points at a folder that does not exist, so no card is found; Store still
    // writes settings into the real card so that the chosen folder has them.
    window_.SetSystemRoot((root_ / "nothing").string());
    Store(0x02, 0x04, 0x06);
    auto dialogs = answers_.Dialogs();
    dialogs.ChooseFolder = [this](const QString&) {
        return std::optional<QString>(QString::fromStdString(card_));
    };
    window_.SetDialogs(dialogs);
    window_.show();
    EXPECT_EQ(Child<QComboBox>("ComboBoxDevice")->count(), 0);
    EXPECT_FALSE(FrameSize()->isEnabled());
    EXPECT_FALSE(Child<QSlider>("GSensorX")->isEnabled());
    EXPECT_TRUE(answers_.Asked.isEmpty());
    EXPECT_TRUE(Child<QLabel>("LabelNoCard")->isVisible());
    EXPECT_TRUE(Child<QLabel>("LabelNoCard")->text().contains("Insert the card"));

    // The folder dialog answers with the card's path, which gets listed, enables the controls and
    // hides the no-card label.
    QTest::mouseClick(Child<QPushButton>("ButtonChooseFolder"), Qt::LeftButton);
    EXPECT_EQ(Child<QComboBox>("ComboBoxDevice")->currentText(), QString::fromStdString(card_));
    EXPECT_TRUE(FrameSize()->isEnabled());
    EXPECT_FALSE(Child<QLabel>("LabelNoCard")->isVisible());
}

} // namespace
} // namespace korvant
