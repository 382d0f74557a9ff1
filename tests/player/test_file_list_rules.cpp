// The file list's rules that need no library: menu enabling, text fitting, the time-shift text,
// export file names.
#include "player/filelist/FileListMenu.h"
#include "player/filelist/FileListTracks.h"
#include "player/filelist/FileListView.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <set>

using namespace korvant;

namespace {

// An entry with `files` files, a lock summary, and optionally a track and a related log.
TFileItem Entry(int files, int locked, bool track = false, bool log = false) {
    TFileItem item;
    // Files are default-constructed, so only their count matters; the log goes on the first file,
    // so `files` must be at least 1 whenever `log` is set.
    item.Files.resize(static_cast<size_t>(files));
    // The summary holds the number of locked files: Entry(1, 1) is fully locked, and Entry(3, 2)
    // has two of its three files locked.
    item.Summary.Video.Locked = static_cast<uint8_t>(locked);
    if (track) item.Summary.Track.Path = "/card/a.nmea";
    if (log) item.Files.front().Log.Path = "/card/route.gpx";
    return item;
}

// Keeps only the names marked enabled, so tests compare plain sets and the order of the menu items
// plays no part.
std::set<std::string> EnabledItems(const TFileListSelection& selection) {
    std::set<std::string> names;
    for (const auto& [name, enabled] : FileListMenuEnabling(selection))
        if (enabled) names.insert(name);
    return names;
}

} // namespace

TEST(FileListMenu, EnablingFollowsTheSelection) {
    // These four items are expected to be on in every case, whatever is focused or selected.
    const std::set<std::string> always = {"N_FileList_Add", "N_FileList_DelDiskAll", "N_FileList_Refresh",
                                          "N_FileList_Clear"};
    struct TCase {
        const char* what;
        TFileListSelection selection;
        std::set<std::string> on, off;
    };
    // Each selection is the focused row, the selected entries and a flag that is false only in the
    // status-row case; `on` and `off` list the items checked beyond the always set. Taken
    // together: two selected entries turn off Open, Track_Set and Track_Move; any locked file
    // turns off deleting from disk; and a track with a related log turns on export, Google and the
    // GPS log.
    const TCase cases[] = {
        {"nothing focused",
         {-1, {}, true},
         {},
         {"N_FileList_Open", "N_FileList_Group_Auto", "N_FileList_Del"}},
        {"one plain entry",
         {0, {Entry(1, 0)}, true},
         {"N_FileList_Open", "N_FileList_Track_Set", "N_FileList_Track_Move", "N_FileList_SetLock",
          "N_FileList_DelDisk", "N_FileList_Group_With", "N_FileList_Group_Auto", "N_FileList_Ungroup_All"},
         {"N_FileList_UnsetLock", "N_FileList_Ungroup", "N_FileList_Track_Export", "N_FileList_Track_Google",
          "N_FileList_Track_GPSLog"}},
        {"locked and unlocked",
         {1, {Entry(1, 1), Entry(2, 0)}, true},
         {"N_FileList_SetLock", "N_FileList_UnsetLock", "N_FileList_Ungroup"},
         {"N_FileList_DelDisk", "N_FileList_Open", "N_FileList_Track_Set", "N_FileList_Track_Move"}},
        {"all fully locked", {0, {Entry(1, 1)}, true}, {"N_FileList_UnsetLock"}, {"N_FileList_SetLock"}},
        {"partly locked",
         {0, {Entry(3, 2)}, true},
         {"N_FileList_SetLock", "N_FileList_UnsetLock"},
         {"N_FileList_DelDisk"}},
        {"track and log",
         {0, {Entry(2, 0, true, true)}, true},
         {"N_FileList_Track_Export", "N_FileList_Track_Google", "N_FileList_Track_GPSLog"},
         {}},
        {"status row first",
         {0, {Entry(1, 0)}, false},
         {"N_FileList_Open"},
         {"N_FileList_Group_With", "N_FileList_Group_Auto", "N_FileList_Ungroup_All"}},
    };
    for (const TCase& c : cases) {
        const std::set<std::string> enabled = EnabledItems(c.selection);
        for (const std::string& name : always)
            EXPECT_TRUE(enabled.count(name)) << c.what << ": " << name;
        for (const std::string& name : c.on)
            EXPECT_TRUE(enabled.count(name)) << c.what << ": " << name;
        for (const std::string& name : c.off)
            EXPECT_FALSE(enabled.count(name)) << c.what << ": " << name;
        // With no focused row, the always items must be the whole enabled set, not just part of
        // it.
        if (c.selection.FocusedRow < 0) {
            EXPECT_EQ(enabled, always) << c.what;
        }
    }
}

// FitCellText first tries smaller pixel sizes, down to 10, and only then cuts the text with "..".
// Its last argument set to false skips the shrinking.
TEST(FileListDrawing, TextShrinksBeforeItIsCut) {
    QFont font("Arial");
    font.setPixelSize(14);
    const QString name = "rear_camera_motorway_long_recording_0031";
    auto width = [&](int pixels, const QString& text) {
        QFont f = font;
        f.setPixelSize(pixels);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    // Fits at 14 pixels: unchanged.
    TFittedText fitted = FitCellText("clip", font, 200, true);
    EXPECT_EQ(fitted.PixelSize, 14);
    EXPECT_EQ(fitted.Text, "clip");
    // Too wide for 14 but not for 10: a smaller font, no cut.
    const int between = (width(10, name) + width(14, name)) / 2;
    fitted = FitCellText(name, font, between, true);
    EXPECT_LT(fitted.PixelSize, 14);
    EXPECT_GE(fitted.PixelSize, 10);
    EXPECT_EQ(fitted.Text, name);
    // Too wide even at 10: cut with "..", at 10 pixels.
    fitted = FitCellText(name, font, width(10, name) / 2, true);
    EXPECT_EQ(fitted.PixelSize, 10);
    EXPECT_TRUE(fitted.Text.endsWith("..")) << fitted.Text.toStdString();
    EXPECT_LT(width(10, fitted.Text), width(10, name) / 2);
    // Locations are cut at the full size, never shrunk.
    fitted = FitCellText(name, font, between, false);
    EXPECT_EQ(fitted.PixelSize, 14);
    EXPECT_TRUE(fitted.Text.endsWith(".."));
    EXPECT_LT(width(14, fitted.Text), between);
}

TEST(FileListTracks, ShiftTimeText) {
    // ParseShiftTime returns days, so one second is 1/86400.
    const double second = 1.0 / 86400;
    const struct {
        const char* text;
        double days;
    } cases[] = {
        {"00:00:00", 0},
        {"00:00:05", 5 * second},
        {"-00:01:30", -90 * second},
        {"1:02", 3720 * second},
        {" 0:0:1 ", second},
        {"abc", 0},
        {"25:00:00", 0},
        {"00:61:00", 0},
        {"", 0},
        {"-", 0},
        {"1:2:3:4", 0},
        {"1::2", 0},
    };
    // Two fields read as hours and minutes ("1:02" is 3720 seconds), and surrounding spaces are
    // ignored. A leading minus negates the whole shift. Hour 25, minute 61, four fields, an empty
    // field, or text that is not a number all give 0.
    for (const auto& c : cases)
        EXPECT_NEAR(ParseShiftTime(c.text, ":"), c.days, 1e-12) << c.text;
    // The separator is an argument, and the preset is zero written with that separator.
    EXPECT_NEAR(ParseShiftTime("00.00.07", "."), 7 * second, 1e-12);
    EXPECT_EQ(ShiftTimePreset("."), "00.00.00");
}

TEST(FileListTracks, FileNames) {
    EXPECT_EQ(SafeFileName("clip_0001-3"), "clip_0001-3");
    EXPECT_EQ(SafeFileName("a/b:c*?\"<>|\\d"), "a_b_c_______d");
    EXPECT_EQ(SafeFileName(" .. "), "Track");
    EXPECT_EQ(SafeFileName("../../etc/passwd"), "_.._etc_passwd");
    // The extension is added unless the path already ends with it, compared without case; a
    // different extension is kept and the new one is appended after it.
    EXPECT_EQ(WithExtension("/tmp/route", "gpx"), "/tmp/route.gpx");
    EXPECT_EQ(WithExtension("/tmp/route.GPX", "gpx"), "/tmp/route.GPX");
    EXPECT_EQ(WithExtension("/tmp/route.kml", "gpx"), "/tmp/route.kml.gpx");
    // The time of day, 8.5/24 of a day, shows as 08-30-00, with hyphens in place of colons.
    EXPECT_EQ(KmlTrackFileName(45413 + 8.5 / 24), "Track 2024-05-01 08-30-00.kml");
}
