/*
 * Tests the recorder's 128-byte setup.cfg. It checks the default file and how frame size, time
 * zone and the three g-sensor bytes at offsets 6 to 10 are shown and written back. It also checks
 * whole-file replacement that keeps the old file on failure, and the device setup and device list
 * commands.
 */
#include "CardRootSupport.h"
#include "TestSupport.h"
#include "services/SetupDevice.h"

#include <gtest/gtest.h>

namespace korvant {
namespace {
using namespace test;

// Byte i becomes 0xA0 + i, so a write that touches anything outside offsets 6 to 10 changes a byte
// the test compares. Offset 6 holds the frame code, 7 the zone and 8 to 10 the sensor axes.
std::string Config(uint8_t frame, uint8_t zone, uint8_t x, uint8_t y, uint8_t z) {
    std::string c = DefaultSetupConfig();
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<char>(0xA0 + i); // every byte distinct
    c[6] = static_cast<char>(frame), c[7] = static_cast<char>(zone);
    c[8] = static_cast<char>(x), c[9] = static_cast<char>(y), c[10] = static_cast<char>(z);
    return c;
}

// The default layout is pinned byte for byte, and its bytes 6 and 7 read back as frame size 5 and
// zone 4.
TEST(SetupDevice, DefaultFile) {
    const std::string c = DefaultSetupConfig();
    ASSERT_EQ(c.size(), 128u);
    EXPECT_EQ(c.substr(0, 8), std::string("\x0E\x01\x52\x50\xF1\x01\x05\x04", 8));
    EXPECT_EQ(c.substr(8, 116), std::string(116, '\0'));
    EXPECT_EQ(c.substr(124), "\x50\x0E\x05\x53");
    const TSetupValues v = ReadSetupValues(c);
    EXPECT_EQ(v.FrameSize, 5);
    EXPECT_EQ(v.TimeZone, 4);
}

// Bytes 0 to 5 and 11 onward must survive WithSetupValues unchanged. Bytes 6 to 8 must hold the
// shown frame, the zone as a signed byte (0xFE reads as -2) and the limited x value.
TEST(SetupDevice, ShownValuesAndTheBytesWrittenBack) {
    const struct {
        std::string File;
        int FrameItem, Frame, Zone, X;
    } cases[] = {
        {Config(10, 0, 3, 4, 5), 1, 11, 0, 3},     // one below a preset shows it and writes its code
        {Config(40, 0xFE, 0, 0, 0), 7, 40, -2, 0}, // special size; GMT-2
        {Config(5, 20, 15, 10, 0), 0, 5, 0, 10},   // time zone out of range; sensor limited
        {Config(31, 12, 0, 0, 0), 6, 31, 12, 0},
    };
    for (const auto& c : cases) {
        const uint8_t stored = static_cast<uint8_t>(c.File[6]);
        EXPECT_EQ(FrameSizeItemForCode(stored), c.FrameItem);
        const TSetupValues v = ReadSetupValues(c.File);
        EXPECT_EQ(v.FrameSize, c.Frame);
        EXPECT_EQ(v.TimeZone, c.Zone);
        EXPECT_EQ(v.GSensor[0], c.X);
        const std::string written = WithSetupValues(c.File, v);
        EXPECT_EQ(written.substr(0, 6), c.File.substr(0, 6));
        EXPECT_EQ(written.substr(11), c.File.substr(11));
        EXPECT_EQ(static_cast<uint8_t>(written[6]), c.Frame);
        EXPECT_EQ(static_cast<int8_t>(written[7]), c.Zone);
        EXPECT_EQ(static_cast<uint8_t>(written[8]), c.X);
    }
    // The index is offset by 12: index 0 is GMT-12 and index 24 is GMT+12.
    EXPECT_EQ(TimeZoneText(0), "GMT-12");
    EXPECT_EQ(TimeZoneText(12), "GMT+0");
    EXPECT_EQ(TimeZoneText(24), "GMT+12");
}

// A missing file and a 5-byte file both read as none.
TEST(SetupDevice, FilesReadAndReplacedWhole) {
    TTempDir card("setup_card");
    const auto path = SetupConfigPath(card.Path().string());
    EXPECT_FALSE(ReadSetupConfig(path));
    WriteFile(path, "short");
    EXPECT_FALSE(ReadSetupConfig(path)); // too short to hold the settings: treated as none
    const std::string old = Config(5, 1, 2, 3, 4);
    WriteFile(path, old);
    ASSERT_EQ(ReadSetupConfig(path).value_or(""), old);
    TSetupValues v = ReadSetupValues(old);
    v.GSensor = {7, 8, 9};
    ASSERT_TRUE(WriteSetupConfig(path, WithSetupValues(old, v)).Ok());
    EXPECT_EQ(ReadFile(path).substr(8, 3), "\x07\x08\x09");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(card.Path()), {}), 1);

    // A write that cannot finish leaves the file as it was.
    const std::string before = ReadFile(path);
    // A non-empty folder at the part-file name blocks the write. It must report NotWritten and
    // leave setup.cfg byte for byte unchanged.
    std::filesystem::create_directories(card / ".setup.cfg.part/blocker");
    const TResult failed = WriteSetupConfig(path, DefaultSetupConfig());
    EXPECT_EQ(failed.Key(), "SetupDevice_NotWritten");
    EXPECT_EQ(ReadFile(path), before);
}

// With no file the command exits 2. --create writes the default with the given values, and with no
// options the current values are printed.
TEST(SetupDevice, CommandLineReadsAndWrites) {
    TTempDir card("setup_cli");
    const std::string korvant =
        (BinDir() / "korvant").string() + " device setup " + ShellQuote(card.Path().string());
    EXPECT_EQ(RunShell(korvant + " 2>&1").Status, 2); // no file yet
    // Zone -3 is stored as the signed byte 0xFD at offset 7, followed by the sensor bytes 1, 2 and
    // 3.
    const TShellRun created = RunShell(korvant + " --create --time-zone=-3 --gsensor 1,2,3");
    ASSERT_EQ(created.Status, 0) << created.Out;
    EXPECT_EQ(created.Out, "frame-size: 5 (1080P   1920x1080   30fps)\ntime-zone: GMT-3\ngsensor: 1,2,3\n");
    const std::string file = ReadFile(card / "setup.cfg");
    EXPECT_EQ(file.substr(0, 6), DefaultSetupConfig().substr(0, 6));
    EXPECT_EQ(file.substr(7, 4), "\xFD\x01\x02\x03");
    // A sensor value of 11 and a frame size that is not a number both exit 2 and leave the file
    // unchanged.
    EXPECT_EQ(RunShell(korvant + " --gsensor 1,2,11 2>&1").Status, 2);
    EXPECT_EQ(RunShell(korvant + " --frame-size=big 2>&1").Status, 2);
    EXPECT_EQ(ReadFile(card / "setup.cfg"), file);
    EXPECT_EQ(RunShell(korvant).Out, created.Out);
}

// The listing starts with the card path plus slash. Its block ends with the free space and CARD,
// then the recorder label, model and firmware read from autorun.inf.
TEST(SetupDevice, CommandLineListsRecorderCards) {
    TTempDir root("device_list");
    const std::string card = MakeCardRoot(root);
    WriteFile(std::filesystem::path(card) / "autorun.inf", "label=KORVANT G1\r\nfirmware=G1B-2.04\r\n");
    const TShellRun run =
        RunShell((BinDir() / "korvant").string() + " device list --root " + ShellQuote(root.Path().string()));
    ASSERT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out.rfind(card + "/   ", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("Gb free)   CARD\n  recorder: KORVANT G1\n  model: G1B\n  firmware: G1B-2.04\n"),
              std::string::npos)
        << run.Out;
}

} // namespace
} // namespace korvant
