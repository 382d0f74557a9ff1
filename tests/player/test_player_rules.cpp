// Small rules of the main window that need no window: which file "/del" may remove, and where
// the control panel's flow puts its controls.
#include "player/playback/TimelineState.h"
#include "player/window/ControlPanel.h"
#include "player/window/ControlPanelFlow.h"
#include "player/window/ReplacedProgramFile.h"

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

TEST(PlayerTimeline, NormaliseZoomMarksAndFollow) {
    const TMediaTime threeMinutes = std::chrono::minutes(3);
    TTimelineState timeline;
    timeline.VisibleStart = 0.9;
    timeline.VisibleEnd = 1.3; // past the end: moved back
    timeline.Normalise(threeMinutes);
    EXPECT_NEAR(timeline.VisibleStart, 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(timeline.VisibleEnd, 1.0);
    timeline.VisibleStart = 0.5;
    timeline.VisibleEnd = 0.5; // nothing: widened to half a second of the entry plus a second
    timeline.Normalise(threeMinutes);
    EXPECT_NEAR(timeline.VisibleEnd - timeline.VisibleStart, 0.5 / 181, 1e-9);
    timeline.VisibleStart = 0;
    timeline.VisibleEnd = 1;
    timeline.Zoom(2, 0.1, threeMinutes); // centred on 0.1, kept inside 0..1
    EXPECT_DOUBLE_EQ(timeline.VisibleStart, 0);
    EXPECT_DOUBLE_EQ(timeline.VisibleEnd, 0.5);
    EXPECT_TRUE(timeline.Follow(0.49, threeMinutes));
    EXPECT_NEAR(timeline.VisibleStart, 0.44, 1e-12);

    timeline.SetB(0.3);
    timeline.SetA(0.6); // A after B: B goes to the end
    EXPECT_DOUBLE_EQ(timeline.MarkB, 1.0);
    timeline.SetB(0.2); // B before A: A goes to the start
    EXPECT_DOUBLE_EQ(timeline.MarkA, 0);
    EXPECT_TRUE(timeline.HasSelection());
}
