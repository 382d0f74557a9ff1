// The grouping window over a scanned card and the properties window of an entry.
#include "library/ui/FormFileProperty.h"
#include "library/ui/FormGroup.h"

#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "infra/MainThread.h"
#include "library/FileManager.h"

#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

TEST(FormGroup, JoinsTheTickedEntriesAndPreviewsTheirRoutes) {
    LoadEnglish();
    TTempDir card("ui_group");
    // Copies the clips of the sample card's movie folder flat into a temporary card.
    for (const auto& file : fs::directory_iterator(BuildDir() / "sample-card/DCIM/Movie"))
        fs::copy_file(file.path(), card / file.path().filename().string());
    TDirectMainThread mainThread;
    TFileManager manager(false, true, {}, mainThread);
    manager.AddPath(card.Path().string());
    // Scanning runs in the background; this waits up to 60 s for it to settle, after which the
    // clips form a single entry.
    ASSERT_TRUE(manager.WaitIdle(false, 60000));
    TFileItem item;
    manager.GetItem(0, item);
    ASSERT_EQ(manager.ItemCount(), 1);
    // Split the drive into its clips so that there is something to join.
    manager.UngroupItem(0);
    ASSERT_EQ(manager.ItemCount(), 3);

    // Builds the list the window copies from: one row per entry, with its caption and its first
    // sub-text, or an empty cell when the entry has none.
    QStandardItemModel list(3, 2);
    list.setHorizontalHeaderLabels({"Name", "Duration"});
    for (int r = 0; r < 3; ++r) {
        TListRow row = manager.FillListRow(r);
        list.setItem(r, 0, new QStandardItem(QString::fromStdString(row.Caption)));
        list.setItem(r, 1,
                     new QStandardItem(row.SubTexts.empty() ? "" : QString::fromStdString(row.SubTexts[0])));
    }
    TFormGroup form;
    std::vector<std::pair<size_t, int>> routes;
    QObject::connect(&form, &TFormGroup::RouteRequested,
                     [&](const TRouteModels& models, const std::vector<bool>& selected) {
                         routes.emplace_back(models.size(), static_cast<int>(std::count(
                                                                selected.begin(), selected.end(), true)));
                     });
    form.FillGrouping(2, list, {0}, manager);
    EXPECT_EQ(form.Rows->horizontalHeaderItem(1)->text(), "Duration");
    // Rows 0 and 2 start ticked, and the route request carries one model for each of them.
    EXPECT_EQ(form.TickedRows(), (std::vector<int>{0, 2}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !routes.empty(); }, 10000));
    EXPECT_EQ(routes.back().first, 2u);
    EXPECT_EQ(routes.back().second, 1); // the current row is drawn highlighted

    // Space ticks the selected rows as the opposite of the first one's tick.
    form.ListView->selectionModel()->select(form.Rows->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 1 is unticked, so Space ticks it, which leaves all three rows ticked.
    QTest::keyClick(form.ListView, Qt::Key_Space);
    EXPECT_EQ(form.TickedRows(), (std::vector<int>{0, 1, 2}));
    // Joins the ticked entries back into one entry whose three files are the three clips.
    form.ButtonGroupClick();
    EXPECT_EQ(manager.ItemCount(), 1);
    manager.GetItem(0, item);
    EXPECT_EQ(item.Files.size(), 3u);
    // Stops the manager's background work before it goes out of scope.
    manager.Terminate();
}

TEST(FormFileProperty, ListsAnEntryWithNumberedBlocks) {
    LoadEnglish();
    TFileItem entry;
    entry.Summary.Video.Name = "drive";
    entry.DurationText = "3:00";
    // Three blocks, each a one-minute clip of 3 MiB: Duration is kept in days, so 60/86400 is one
    // minute, and 3 × 1048576 = 3145728 bytes shows as 3.0 Mb.
    for (int n = 0; n < 3; ++n) {
        TFileItemSubitem f;
        f.Video.Path = "/card/clip" + std::to_string(n) + ".MP4";
        f.Video.Size = 3 * 1048576;
        f.Video.Duration = 60.0 / 86400;
        f.Video.End = 46000.5 + n * 60.0 / 86400;
        f.Video.State = n == 2 ? 1 : 3;
        f.Video.Locked = n == 0 ? 1 : 0;
        f.Track.Path = f.Video.Path; // embedded track
        // Only block [2] gets a non-zero TrackKind, and only that block is expected to list Track
        // Length.
        f.Track.TrackKind = n == 1 ? 2 : 0;
        f.Track.PointCount = 60;
        f.Track.Distance = 1234.4;
        f.Track.AverageSpeed = 44.44;
        entry.Files.push_back(f);
    }
    // Replaces the whole summary, including the name set above, with the first block.
    entry.Summary = entry.Files[0];
    TFormFileProperty form;
    form.Fill(entry, {});
    const std::string text = form.AllText().toStdString();
    // Each line is a label, a tab, a value and CRLF; block lines carry their 1-based number, and a
    // line holding a lone tab separates blocks, as checked below.
    EXPECT_NE(text.find("Grouped\t3\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] File\t/card/clip0.MP4\r\n"), std::string::npos);
    EXPECT_NE(text.find("[3]     Duration\t~0:01:00.000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[2]     Track Length\t1234 m\r\n"), std::string::npos);
    // 1234.4 m prints as 1234 m, and 44.44 km/h prints as 44.4 km/h.
    EXPECT_NE(text.find("[2]     Speed (avg)\t44.4 km/h\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[1]     Track Length"), std::string::npos);
    EXPECT_NE(text.find("[1]     Size\t3145728 byte   (3.0 Mb)\r\n"), std::string::npos);
    EXPECT_NE(text.find("[1]     Locked\ttrue\r\n"), std::string::npos);
    EXPECT_NE(text.find("[1] Meta Info\t\r\n[1]     File\t/card/clip0.MP4\r\n[1]     GPS Points\t60\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n\t\r\n[2] File"), std::string::npos);

    // With one file left the entry is no longer grouped, so the Grouped line disappears.
    entry.Files.resize(1);
    form.Fill(entry, {});
    EXPECT_EQ(form.AllText().toStdString().find("Grouped"), std::string::npos);
}
