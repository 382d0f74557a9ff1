// The GPS log converter window over the sample card's logs: row facts, converting, cancelling,
// and deleting a log with its converted copies.
#include "library/ui/FormGPSLog.h"

#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "infra/Reg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// Copies each file with the exact, case-sensitive extension ".NMEA" found anywhere under the
// sample card into the flat temporary folder and returns the copies' paths sorted, so index 0
// names the same log on every run; copy_file throws if two logs share a file name.
std::vector<std::string> CardLogs(const TTempDir& dir) {
    std::vector<std::string> logs;
    for (const auto& entry : fs::recursive_directory_iterator(BuildDir() / "sample-card"))
        if (entry.path().extension() == ".NMEA") {
            logs.push_back((dir / entry.path().filename().string()).string());
            fs::copy_file(entry.path(), logs.back());
        }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// Polls every 20 ms while Qt processes events, for up to ms milliseconds (30000 means at most 1500
// waits), then checks once more so that a condition met right at the deadline still passes.
bool WaitFor(const std::function<bool()>& condition, int ms = 30000) {
    for (int waited = 0; waited < ms && !condition(); waited += 20)
        QTest::qWait(20);
    return condition();
}

// Ticks exactly the rows whose text starts with a dot, one of the extensions and a space, and
// unticks all the others, so earlier ticks never carry over; the space keeps "gpx" from matching a
// ".gpxz " row.
void TickFormats(TFormGPSLog& form, const std::vector<std::string>& extensions) {
    for (int row = 0; row < form.Formats->rowCount(); ++row) {
        const std::string text = form.Formats->item(row)->text().toStdString();
        bool wanted = false;
        for (const std::string& e : extensions)
            wanted |= text.rfind("." + e + " ", 0) == 0;
        form.Formats->item(row)->setCheckState(wanted ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace

TEST(FormGPSLog, ConvertsTickedLogsAndDeletesALogWithItsCopies) {
    TTempDir dir("ui_gpslog");
    const auto logs = CardLogs(dir);
    ASSERT_EQ(logs.size(), 3u);
    TScriptedPrompt prompt(true);
    TFormGPSLog form(prompt);
    std::vector<size_t> routes;
    QObject::connect(
        &form, &TFormGPSLog::RouteRequested,
        [&](const TRouteModels& models, const std::vector<bool>&) { routes.push_back(models.size()); });
    form.ShowConverter(logs);
    // Row facts are filled in the background, so the checks below wait until every row has them.
    ASSERT_TRUE(WaitFor([&] { return form.RowsWithoutInfo() == 0; }));
    // The first row should show a number above 30 in column 1 and a one-minute duration in column
    // 2.
    EXPECT_GT(form.Files->item(0, 1)->text().toInt(), 30);
    EXPECT_EQ(form.Files->item(0, 2)->text(), "0:01:00");

    // Nothing ticked: the window says so.
    form.ConvertClick();
    EXPECT_NE(prompt.All().find("Select files to convert them"), std::string::npos);

    QTest::mouseClick(form.CheckBoxSelectAll, Qt::LeftButton);
    // Ticking all rows asks for routes, and earlier emissions may carry fewer models, so the wait
    // is for the last one to carry all three.
    ASSERT_TRUE(WaitFor([&] { return !routes.empty() && routes.back() == 3; }));
    TickFormats(form, {"gpx", "kml"});
    QTest::mouseClick(form.ButtonConvert, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form.Converting(); }));
    // By default into a "converted" folder beside the logs, never beside the recorder's logs.
    for (const std::string& log : logs)
        for (const char* extension : {".gpx", ".kml"}) {
            EXPECT_FALSE(fs::exists(fs::path(log).replace_extension(extension)));
            const fs::path output =
                (dir / "converted" / fs::path(log).filename()).replace_extension(extension);
            ASSERT_TRUE(fs::exists(output)) << output;
            // extension + 1 drops the dot to name the gpsbabel input format; tracks become
            // waypoints printed as CSV, so more than 30 lines means the copy holds points and not
            // just a header.
            const TShellRun read =
                RunShell("gpsbabel -i " + std::string(extension + 1) + " -f " + ShellQuote(output.string()) +
                         " -x transform,wpt=trk -o unicsv -F - 2>&1 | wc -l");
            EXPECT_GT(std::stoi(read.Out), 30) << output;
        }
    for (int row = 0; row < form.Files->rowCount(); ++row)
        EXPECT_EQ(form.Files->item(row)->checkState(), Qt::Unchecked);

    // Deleting the first log takes its copies, whatever the length of their extensions.
    form.ListView->setCurrentIndex(form.Files->index(0, 0));
    // Deletes the log of the row made current just above and removes that row from the list.
    form.DeleteFileFromDisk();
    EXPECT_FALSE(fs::exists(logs[0]));
    for (const char* extension : {".gpx", ".kml"})
        EXPECT_FALSE(
            fs::exists((dir / "converted" / fs::path(logs[0]).filename()).replace_extension(extension)))
            << extension;
    EXPECT_TRUE(fs::exists(logs[1]));
    EXPECT_EQ(form.Files->rowCount(), 2);
}

TEST(FormGPSLog, ACancelledMergeLeavesNoHalfWrittenFile) {
    TTempDir dir("ui_gpslog_cancel");
    const auto logs = CardLogs(dir);
    TScriptedPrompt prompt(true);
    TFormGPSLog form(prompt);
    form.ShowConverter({});
    form.AddFiles(
        {QString::fromStdString(logs[0]), QString::fromStdString(logs[1]), QString::fromStdString(logs[2])});
    TickFormats(form, {"gpx"});
    form.CheckBoxJoin->setChecked(true);
    QTest::mouseClick(form.ButtonConvert, Qt::LeftButton);
    // While a conversion runs, the same button cancels it; the wait below lets the cancellation
    // finish.
    QTest::mouseClick(form.ButtonConvert, Qt::LeftButton); // "Cancel"
    ASSERT_TRUE(WaitFor([&] { return !form.Converting(); }));
    // A name starting with a dot counts as a leftover temporary file, and any .gpx that does exist
    // must be complete, with its closing root tag.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name[0], '.') << name; // no temporary file left
        if (entry.path().extension() == ".gpx") {
            EXPECT_NE(ReadFile(entry.path()).find("</gpx>"), std::string::npos);
        }
    }
    // LogFilesToDelete works on paths alone: for /a/x.nmea with output folder /a/converted, the
    // list holds the copies beside the log and in the folder, and the log itself comes last.
    const std::vector<std::string> deleted = LogFilesToDelete("/a/x.nmea", "/a/converted");
    EXPECT_EQ(deleted.back(), "/a/x.nmea");
    for (const char* copy : {"/a/x.gpx", "/a/converted/x.gpx"})
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), copy), deleted.end()) << copy;
}

// A chosen output folder is remembered for the next run of the window; Default goes back to
// the "converted" folder beside the logs.
TEST(FormGPSLog, OutputFolderIsRemembered) {
    TTempDir dir("ui_gpslog_output");
    const auto logs = CardLogs(dir);
    const fs::path chosen = dir / "chosen";
    TScriptedPrompt prompt(true);
    {
        TFormGPSLog form(prompt);
        // With no folder setting, the output folder is "converted" beside the log.
        EXPECT_EQ(ConverterOutputFolder(logs[0]), dir / "converted");
        WriteSetting("gpsLogOutputFolder", chosen.string());
        // ApplyLanguage reloads the edit's text, which then shows the folder just written to the
        // setting.
        form.ApplyLanguage();
        EXPECT_EQ(form.EditOutputFolder->text().toStdString(), chosen.string());
    }
    TFormGPSLog form(prompt);
    EXPECT_EQ(form.EditOutputFolder->text().toStdString(), chosen.string());
    form.AddFiles({QString::fromStdString(logs[0])});
    TickFormats(form, {"gpx"});
    QTest::mouseClick(form.ButtonConvert, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form.Converting(); }));
    EXPECT_TRUE(fs::exists((chosen / fs::path(logs[0]).filename()).replace_extension(".gpx")));
    // Default clears the setting to an empty string, and the folder falls back to "converted"
    // beside the log.
    QTest::mouseClick(form.ButtonOutputDefault, Qt::LeftButton);
    EXPECT_EQ(ReadSetting("gpsLogOutputFolder"), "");
    EXPECT_EQ(ConverterOutputFolder(logs[0]), dir / "converted");
}
