// Small rules of the main window that need no window: which file "/del" may remove, and where
// the control panel's flow puts its controls.
#include "player/ControlPanel.h"
#include "player/ControlPanelFlow.h"
#include "player/ReplacedProgramFile.h"

#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvant;
namespace fs = std::filesystem;

TEST(ReplacedProgramFile, OnlyTheRenamedOldProgramBesideThisOne) {
    const fs::path folder = fs::temp_directory_path() / ("korvant-del-" + std::to_string(::getpid()));
    const fs::path other = folder / "elsewhere";
    fs::create_directories(other);
    const fs::path program = folder / "korvant-player";
    for (const char* name : {"korvant-player", "korvant-player_v1.2.3", "korvant-player_vx", "notes.txt"}) {
        std::ofstream(folder / name) << "x";
    }
    std::ofstream(other / "korvant-player_v1.0") << "x";
    fs::create_symlink(folder / "notes.txt", folder / "korvant-player_v9");
    const struct {
        fs::path candidate;
        bool allowed;
    } cases[] = {
        {folder / "korvant-player_v1.2.3", true},
        {folder / "sub" / ".." / "korvant-player_v1.2.3", true},
        {folder / "korvant-player_vx", false},   // no version
        {folder / "notes.txt", false},           // a user's file
        {folder / "korvant-player", false},      // the program itself
        {folder / "korvant-player_v9", false},   // a link
        {other / "korvant-player_v1.0", false},  // another folder
        {folder / "korvant-player_v2.0", false}, // not there
    };
    fs::create_directories(folder / "sub");
    for (const auto& c : cases)
        EXPECT_EQ(IsReplacedProgramFile(c.candidate, program), c.allowed) << c.candidate;
    fs::remove_all(folder);
}

TEST(ControlPanelFlow, ControlsFillColumnsTopToBottom) {
    // Buttons, speed strip, small buttons, volume, loop box, one gauge; a panel 120 high.
    const std::vector<QSize> sizes{{100, 48}, {150, 20}, {48, 48}, {120, 24}, {80, 20}, {100, 100}};
    const TFlowResult flow = FlowControls(sizes, 120, 4, 0);
    ASSERT_EQ(flow.Positions.size(), sizes.size());
    EXPECT_EQ(flow.Positions[0], QPoint(4, 0));
    EXPECT_EQ(flow.Positions[1], QPoint(4, 52));  // below: 100 + 150 does not fit 1.1 x 100
    EXPECT_EQ(flow.Positions[2], QPoint(162, 0)); // 76 + 48 sticks out: a new column after the strip
    EXPECT_EQ(flow.Positions[3], QPoint(162, 52));
    EXPECT_EQ(flow.Positions[4], QPoint(162, 80));
    EXPECT_EQ(flow.Positions[5], QPoint(290, 0)); // the gauge does not fit below: a third column
    EXPECT_EQ(flow.UsedWidth, 394);
}

TEST(ControlPanelFlow, DockedHeightFollowsTheWidth) {
    EXPECT_EQ(DockedControlPanelHeight(700, true, 48), 60);
    EXPECT_EQ(DockedControlPanelHeight(621, true, 48), 60);
    EXPECT_EQ(DockedControlPanelHeight(620, true, 48), 106);
    EXPECT_EQ(DockedControlPanelHeight(431, true, 48), 106);
    EXPECT_EQ(DockedControlPanelHeight(430, true, 48), 135);
    EXPECT_EQ(DockedControlPanelHeight(430, false, 48), 56);
}

TEST(PlaySpeedStrip, LabelsRatesAndFrameRates) {
    EXPECT_EQ(TPlaySpeedStrip::LabelOfTag(-3), "1/4");
    EXPECT_EQ(TPlaySpeedStrip::LabelOfTag(63), "64x");
    EXPECT_DOUBLE_EQ(TPlaySpeedStrip::RateOfTag(-1), 0.5);
    EXPECT_DOUBLE_EQ(TPlaySpeedStrip::RateOfTag(15), 16.0);
    TPlaySpeedStrip strip(nullptr);
    strip.SetFrameRate(30);
    EXPECT_EQ(strip.Button(5)->text(), "60x");
    strip.SetFrameRate(25);
    EXPECT_EQ(strip.Button(3)->text(), "4x");
}
