// Playback in the window: the sample card plays with the picture, gauges and seek bar moving
// together; pause, frame step, the jump guard, A-B looping, the next row at the end, a file that
// cannot be decoded, and closing while playing.
#include "library/FileManager.h"
#include "media/JpegExif.h"
#include "media/gst/MorvexSourceFilter.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "player/playback/OpenEntry.h"
#include "player/playback/PlaybackCore.h"
#include "player/test_file_list_card.h"
#include "player/video/FrameCapture.h"
#include "player/video/VideoOutput.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"
#include "views/TimelinePanel.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace korvant;

namespace {

// Answers every message window that comes up, remembering its text.
class TMessageCatcher {
public:
    TMessageCatcher() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                for (QLabel* label : modal->findChildren<QLabel*>())
                    texts_ += label->text() + "\n";
                modal->close();
            }
        });
        timer_.start();
    }
    const QString& Texts() const { return texts_; }

private:
    QTimer timer_;
    QString texts_;
};

// Streaming threads of a pipeline carry the name of their pad ("element:pad").
int StreamingThreads() {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* task = tasks ? ::readdir(tasks) : nullptr) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name.find(':') != std::string::npos;
    }
    if (tasks) ::closedir(tasks);
    return count;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

QImage Grab(TFormMain& window, const char* name) {
    return window.findChild<QWidget*>(name)->grab().toImage();
}

class PlaybackWindowTest : public ::testing::Test {
protected:
    // The row of the library whose first file lies under `folder` and contains `name`.
    static int RowOf(TFormMain& window, const std::filesystem::path& folder, const std::string& name = "") {
        for (int row = 0; row < window.FileManager()->Model().EntryCount(); ++row) {
            TFileItem item;
            window.FileManager()->GetItem(row, item);
            if (item.Files.empty()) continue;
            const std::string& path = item.Files[0].Video.Path;
            if (path.rfind(folder.string(), 0) == 0 && path.find(name) != std::string::npos) return row;
        }
        return -1;
    }
    // `alone`: the list holds the folder's entries only.
    void Open(TFormMain& window, const std::filesystem::path& folder, bool alone = false) {
        window.resize(1100, 720);
        window.show();
        // The start-up work first, so its look at the library does not replace the scan below.
        window.RunStartWork();
        if (alone) {
            if (window.FileManager() != nullptr) window.FileManager()->WaitIdle(true, 60000);
            window.Menus().Action(TMenuItem::N_FileList_Clear2)->trigger();
        }
        window.AddPaths({QString::fromStdString(folder.string())});
        ASSERT_NE(window.FileManager(), nullptr);
        // The library may still be busy with an earlier window's work: the row is what counts.
        window.FileManager()->WaitIdle(true, 60000);
        const bool found = WaitFor([&] { return RowOf(window, folder) >= 0; }, 30000);
        ASSERT_TRUE(found);
    }
    double Seconds(const TFormMain& window, double position) {
        return position * window.OpenEntry()->TotalDays() * 86400;
    }
};

} // namespace

TEST_F(PlaybackWindowTest, TheSampleCardPlaysPausesStepsJumpsAndLoops) {
    TFormMain window;
    ASSERT_NO_FATAL_FAILURE(Open(window, test::BuildDir() / "sample-card"));
    window.OpenRecording(RowOf(window, test::BuildDir() / "sample-card"), false);
    ASSERT_TRUE(window.Playback()->Active());
    ASSERT_TRUE(WaitFor([&] { return window.VideoOutput()->View().HasPicture(); }, 5000));
    const TVideoFileItem& video = window.OpenEntry()->Item.Files[0].Video;
    EXPECT_EQ(window.VideoOutput()->View().PictureSize, QSize(video.Width, video.Height));
    EXPECT_TRUE(window.ControlPanel()->ButtonFrameNext()->isEnabled()); // paused

    // Play three seconds: the position, the picture, the speed gauge and the seek bar move together.
    const QImage seekBefore = Grab(window, "ImageSeek");
    window.ControlPanel()->ButtonPlay()->click();
    EXPECT_FALSE(window.ControlPanel()->ButtonFrameNext()->isEnabled());
    QTest::qWait(3000);
    const double played = Seconds(window, window.Core()->PositionFraction());
    EXPECT_GT(played, 1.5);
    EXPECT_LT(played, 4.5);
    const double media = MediaTimeToSeconds(window.Playback()->LastFrame()->Position);
    EXPECT_NEAR(media, played, 0.5);
    EXPECT_NE(Grab(window, "ImageSeek"), seekBefore);
    EXPECT_NE(window.windowTitle(), "KORVANT PLAYER");

    // Paused, the picture stays; a step shows the next frame.
    window.ControlPanel()->ButtonPlay()->click();
    EXPECT_FALSE(window.Playback()->Playing());
    const TMediaTime pausedAt = window.Playback()->LastFrame()->Position;
    QTest::qWait(300);
    EXPECT_EQ(window.Playback()->LastFrame()->Position, pausedAt);
    window.ControlPanel()->ButtonFrameNext()->click();
    ASSERT_TRUE(WaitFor([&] { return window.Playback()->LastFrame()->Position > pausedAt; }, 3000));
    EXPECT_LT(window.Playback()->LastFrame()->Position - pausedAt,
              std::chrono::milliseconds(70)); // one frame, not a jump
    // Back steps show the frames before, one at a time, however far the key frame lies.
    for (int step = 0; step < 3; ++step) {
        const TMediaTime shown = window.Playback()->LastFrame()->Position;
        window.ControlPanel()->ButtonFramePrev()->click();
        ASSERT_TRUE(WaitFor([&] { return window.Playback()->LastFrame()->Position < shown; }, 3000)) << step;
        EXPECT_GT(window.Playback()->LastFrame()->Position, shown - std::chrono::milliseconds(70)) << step;
    }

    // The frame saved here carries the video's size and the telemetry of this instant.
    test::TTempDir shots("playback_shot");
    QString proposed;
    ChooseJpegFile = [&](QWidget*, const QString& name) {
        proposed = name;
        return QString::fromStdString((shots / "frame.jpg").string());
    };
    const auto dialog = ChooseJpegFile;
    window.Menus().Action(TMenuItem::N_Playback_Save_Frame)->trigger();
    ChooseJpegFile = dialog;
    const double at = window.Core()->PositionFraction();
    EXPECT_TRUE(proposed.startsWith("Frame 2026.05.14 08-")) << proposed.toStdString();
    const TMovingPoint point = window.OpenEntry()->ValueAt(at).Point;
    const auto run = test::RunShell("exiftool -n -s3 -ImageWidth -ImageHeight -GPSLatitude -GPSLongitude "
                                    "-GPSAltitude -GPSSpeed -GPSTrack -DateTimeOriginal " +
                                    test::ShellQuote((shots / "frame.jpg").string()));
    std::istringstream read(run.Out);
    int width = 0, height = 0;
    double lat = 0, lon = 0, alt = 0, speed = 0, track = 0;
    std::string date, time;
    read >> width >> height >> lat >> lon >> alt >> speed >> track >> date >> time;
    EXPECT_EQ(width, video.Width);
    EXPECT_EQ(height, video.Height);
    EXPECT_NEAR(lat, point.Lat, 0.01 / 3600);
    EXPECT_NEAR(lon, point.Lon, 0.01 / 3600);
    EXPECT_EQ(alt, std::trunc(std::fabs(point.Alt)));
    EXPECT_NEAR(speed, point.Speed, 0.005 + 1e-9);
    EXPECT_EQ(track, std::round(point.Course));
    EXPECT_EQ(date + " " + time, ExifDateTimeText(RoundToSecond(window.OpenEntry()->Timeline.ClockAt(at))));

    // Two jumps in quick succession: the second waits for the guard.
    const double beforeJump = Seconds(window, window.Core()->PositionFraction());
    window.Menus().Action(TMenuItem::N_Playback_JumpForward)->trigger();
    window.Menus().Action(TMenuItem::N_Playback_JumpForward)->trigger();
    QTest::qWait(100);
    const double jumped = Seconds(window, window.Core()->PositionFraction()) - beforeJump;
    EXPECT_GT(jumped, 6);
    EXPECT_LT(jumped, 10);
    QTest::qWait(1300);
    window.Menus().Action(TMenuItem::N_Playback_JumpBack)->trigger();
    EXPECT_LT(Seconds(window, window.Core()->PositionFraction()), beforeJump + 3);

    // A-B loop over four seconds in the second clip: playback returns to A.
    const double second = 1.0 / window.OpenEntry()->TotalDays() / 86400;
    auto* seekBar = window.findChild<TTimelinePanel*>();
    ASSERT_NE(seekBar, nullptr);
    const QImage speedBefore = Grab(window, "ImageSpeed");
    emit seekBar->SeekRequested(70 * second);
    EXPECT_NE(Grab(window, "ImageSpeed"), speedBefore); // the gauge follows the seek
    window.Menus().Action(TMenuItem::N_View_Time_SetA)->trigger();
    const double markA = window.Timeline().MarkA;
    emit seekBar->SeekRequested(markA + 4 * second);
    window.Menus().Action(TMenuItem::N_View_Time_SetB)->trigger();
    const double markB = window.Timeline().MarkB;
    ASSERT_LT(markA, markB);
    window.Menus().Action(TMenuItem::N_View_Time_LoopAB)->trigger();
    emit seekBar->SeekRequested(markA);
    window.ControlPanel()->ButtonPlay()->click();
    double highest = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 7000) {
        QTest::qWait(50);
        highest = std::max(highest, window.Core()->PositionFraction());
    }
    EXPECT_LT(highest, markB + 0.6 * second);
    EXPECT_GE(window.Core()->PositionFraction(), markA - 2 * second);

    // Closing while playing leaves no streaming thread.
    EXPECT_GT(StreamingThreads(), 0);
    window.close();
    EXPECT_FALSE(window.Playback()->Active());
    EXPECT_TRUE(WaitFor([] { return StreamingThreads() == 0; }, 3000));
}

TEST_F(PlaybackWindowTest, TheEndOpensTheNextRowAndAnUndecodableFileIsExplained) {
    // Two short clips an hour apart (two rows) and a file that only looks like a recording,
    // dated today so the library keeps them.
    const std::filesystem::path card = test::BuildDir() / "playback-card";
    std::filesystem::remove_all(card);
    const QDateTime now = QDateTime::currentDateTime();
    const TDateTime today =
        EncodeDateTime({now.date().year(), now.date().month(), now.date().day(), 6, 0, 0, 0});
    auto place = [&](const std::string& fixture, const std::string& name, int hour) {
        const auto target = card / "DCIM" / name;
        std::filesystem::create_directories(target.parent_path());
        if (fixture.empty())
            test::WriteFile(target, std::string(4096, '\x5a'));
        else
            std::filesystem::copy_file(test::Fixture(fixture), target);
        const int64_t ns = LocalDateTimeToFileTime(today + hour * OneHour);
        SetFileTimes(target, ns, ns);
    };
    place("", "broken.mov", 0);
    place("clip_0001.mov", "clip_0001.mov", 1);
    place("clip_0002.mov", "clip_0002.mov", 2);
    TMessageCatcher messages;
    TFormMain window;
    ASSERT_NO_FATAL_FAILURE(Open(window, card, true));
    // The broken file: the composed message, and the window goes on.
    ASSERT_TRUE(WaitFor(
        [&] { return RowOf(window, card, "broken") >= 0 && RowOf(window, card, "clip_0002") >= 0; }, 30000));
    const int broken = RowOf(window, card, "broken");
    const int earlier = RowOf(window, card, "clip_0001");
    const int lastPlayable = RowOf(window, card, "clip_0002");
    ASSERT_GE(broken, 0);
    window.OpenRecording(broken, true);
    EXPECT_FALSE(window.Playback()->Active());
    EXPECT_TRUE(messages.Texts().contains("Cannot open video file")) << messages.Texts().toStdString();
    EXPECT_TRUE(messages.Texts().contains("broken.mov")) << messages.Texts().toStdString();

    // A short row plays to its end and the next row opens playing; the last row of the list
    // stops there instead of starting the list again.
    ASSERT_EQ(window.FileManager()->Model().EntryCount(), 3);
    ASSERT_EQ(lastPlayable, 2) << "in time order: broken, clip_0001, clip_0002";
    ASSERT_EQ(earlier, 1);
    window.Menus().Action(TMenuItem::N_Playback_AutoNext)->setChecked(true);
    window.OpenRecording(earlier, true);
    ASSERT_TRUE(window.Playback()->Playing());
    EXPECT_TRUE(WaitFor([&] { return window.OpenedRow() != earlier; }, 12000));
    EXPECT_EQ(window.OpenedRow(), lastPlayable);
    EXPECT_TRUE(WaitFor([&] { return !window.ControlPanel()->ButtonPlay()->isChecked(); }, 12000));
    QTest::qWait(300);
    EXPECT_EQ(window.OpenedRow(), lastPlayable);
    window.close();
    std::filesystem::remove_all(card);
}

// The library re-sorts and regroups under the open entry, by the window's hand and by its worker:
// the window and the list stay on the entry that holds the file being played, and opening it
// again (a decoder change) plays that file, not whatever came to stand in its old row.
TEST_F(PlaybackWindowTest, TheOpenEntryIsFollowedThroughSortingAndRegrouping) {
    const std::filesystem::path card = test::BuildDir() / "follow-card";
    std::filesystem::remove_all(card);
    const QDateTime now = QDateTime::currentDateTime();
    const TDateTime today =
        EncodeDateTime({now.date().year(), now.date().month(), now.date().day(), 6, 0, 0, 0});
    auto place = [&](const std::string& fixture, const std::string& name, int hour) {
        const auto target = card / "DCIM" / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(test::Fixture(fixture), target);
        const int64_t ns = LocalDateTimeToFileTime(today + hour * OneHour);
        SetFileTimes(target, ns, ns);
        return target.string();
    };
    const std::string played = place("clip_0001.mov", "clip_0001.mov", 1);
    place("clip_0002.mov", "clip_0002.mov", 2);
    place("clip_0001.mov", "clip_0003.mov", 3);
    TFormMain window;
    ASSERT_NO_FATAL_FAILURE(Open(window, card, true));
    TFileManager& manager = *window.FileManager();
    ASSERT_TRUE(WaitFor([&] { return manager.Model().EntryCount() == 3; }, 30000));
    auto rowHolding = [&](const std::string& path) {
        for (int row = 0; row < manager.Model().EntryCount(); ++row) {
            TFileItem item;
            manager.GetItem(row, item);
            for (const TFileItemSubitem& file : item.Files)
                if (file.Video.Path == path) return row;
        }
        return -1;
    };
    TFileListView& view = *window.FileList()->ListView();
    auto expectFollowed = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_GE(rowHolding(played), 0);
        EXPECT_EQ(window.OpenedRow(), rowHolding(played));
        EXPECT_EQ(view.SelectedRows(), std::vector<int>{rowHolding(played)});
        EXPECT_EQ(window.OpenEntry()->Item.Files.front().Video.Path, played);
    };
    // Sorted by name, the played clip is at one end; the user selects it.
    if (manager.SortColumn() != 0) manager.SetSortColumn(0);
    window.FileList()->OnLibraryChanged(0);
    const QModelIndex index = view.model()->index(rowHolding(played), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
    ASSERT_TRUE(WaitFor([&] { return window.OpenEntry() != nullptr; }, 5000));
    expectFollowed("opened");
    // The other direction moves it to the other end.
    const int before = window.OpenedRow();
    manager.SetSortColumn(0);
    EXPECT_NE(rowHolding(played), before);
    expectFollowed("re-sorted");
    // The worker scans a new clip in, sorts and regroups; its notices arrive as it goes on.
    place("clip_0002.mov", "clip_0000.mov", 0);
    window.AddPaths({QString::fromStdString((card / "DCIM" / "clip_0000.mov").string())});
    ASSERT_TRUE(WaitFor([&] { return manager.Model().EntryCount() == 4 && manager.Idle(); }, 30000));
    QTest::qWait(100);
    expectFollowed("scanned and regrouped");
    // Merged into the entry before it, the played file takes the window to the merged entry; split
    // again, back to its own.
    const int a = rowHolding(played), b = a == 0 ? 1 : a - 1;
    manager.MergeItems({std::min(a, b), std::max(a, b)}, true);
    ASSERT_EQ(manager.Model().EntryCount(), 3);
    EXPECT_EQ(window.OpenedRow(), rowHolding(played));
    manager.UngroupAll();
    expectFollowed("ungrouped");
    // Opening the entry again plays the same file.
    ASSERT_TRUE(window.Playback()->Active());
    window.Menus().Action(TMenuItem::N_Playback_Decoder_MSVideo_Auto)->trigger();
    expectFollowed("opened again");
    window.close();
    std::filesystem::remove_all(card);
}

TEST_F(PlaybackWindowTest, FullScreenShowsTheBottomPanelAtTheEdgeAndHidesTheCursorWhilePlaying) {
    TFormMain window;
    ASSERT_NO_FATAL_FAILURE(Open(window, test::BuildDir() / "sample-card"));
    window.OpenRecording(RowOf(window, test::BuildDir() / "sample-card"), true);
    window.Menus().Action(TMenuItem::N_FullScreen)->trigger();
    QWidget* fullScreen = window.findChild<QWidget*>("FormFullScreen");
    ASSERT_NE(fullScreen, nullptr);
    ASSERT_TRUE(fullScreen->isVisible());
    EXPECT_EQ(window.PanelVideo()->window(), fullScreen);
    QWidget* bottom = window.findChild<QWidget*>("PanelBottom");
    QWidget* output = window.VideoOutput()->Widget();
    auto moveTo = [&](int fromBottom) {
        const QPoint local(20, window.PanelVideo()->height() - fromBottom);
        const QPoint global = window.PanelVideo()->mapToGlobal(local);
        QMouseEvent move(QEvent::MouseMove, output->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(output, &move);
        return bottom->window() == fullScreen;
    };
    const struct {
        int fromBottom;
        bool shown;
    } moves[] = {{100, false}, {3, true}, {30, true}, {50, true}, {51, false}, {20, false}, {2, true}};
    for (const auto& move : moves)
        EXPECT_EQ(moveTo(move.fromBottom), move.shown) << move.fromBottom;
    // Playing: the cursor goes two seconds after the last move.
    moveTo(200);
    EXPECT_EQ(output->cursor().shape(), Qt::ArrowCursor);
    QTest::qWait(2300);
    EXPECT_EQ(output->cursor().shape(), Qt::BlankCursor);
    // Esc leaves full screen and brings the panels home.
    window.Menus().Action(TMenuItem::N_Playback_Stop)->trigger();
    EXPECT_FALSE(fullScreen->isVisible());
    EXPECT_EQ(window.PanelVideo()->window(), &window);
    EXPECT_EQ(bottom->window(), &window);
    EXPECT_TRUE(window.Playback()->Active());
    // The Esc key itself does the same, and never closes the program.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    window.Menus().Action(TMenuItem::N_FullScreen)->trigger();
    ASSERT_TRUE(fullScreen->isVisible());
    QApplication::setActiveWindow(fullScreen);
    QTest::keyClick(fullScreen, Qt::Key_Escape);
    EXPECT_FALSE(fullScreen->isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.PanelVideo()->window(), &window);
    EXPECT_EQ(lastClosed.count(), 0);
    window.close();
}

TEST_F(PlaybackWindowTest, SpeedButtonsChangeHowFastTheDriveGoesBy) {
    TFormMain window;
    ASSERT_NO_FATAL_FAILURE(Open(window, test::BuildDir() / "sample-card"));
    window.OpenRecording(RowOf(window, test::BuildDir() / "sample-card"), true);
    const struct {
        int button; // 1/4, 1/2, 1x, 4x, 16x, 64x
        double low, high;
    } speeds[] = {{3, 2.5, 6.5}, {0, 0.1, 0.6}, {2, 0.7, 1.6}};
    for (const auto& speed : speeds) {
        window.ControlPanel()->PlaySpeed()->Button(speed.button)->click();
        QTest::qWait(300); // the new speed settles
        const double from = Seconds(window, window.Core()->PositionFraction());
        QTest::qWait(1000);
        const double advanced = Seconds(window, window.Core()->PositionFraction()) - from;
        EXPECT_GT(advanced, speed.low) << speed.button;
        EXPECT_LT(advanced, speed.high) << speed.button;
    }
    window.close();
}

TEST(JumpGuard, OneJumpPerPauseOrSoonerWithoutAFix) {
    TJumpGuard guard;
    const struct {
        int64_t at;
        bool relax; // no GPS point, or full screen, after an accepted jump
        bool accepted;
    } steps[] = {{0, false, true},     {500, false, false}, {1199, false, false}, {1200, true, true},
                 {1250, false, false}, {1300, false, true}, {1350, false, false}, {2500, false, true}};
    for (const auto& step : steps) {
        const bool accepted = guard.Accept(step.at);
        EXPECT_EQ(accepted, step.accepted) << step.at;
        if (accepted && step.relax) guard.Relax(step.at);
    }
    guard.Clear();
    EXPECT_TRUE(guard.Accept(2501));
}

TEST_F(PlaybackWindowTest, SimpleOutputOnX11IsGStreamersSinkInANativeWindow) {
    // The X11 sink needs an X server: this test runs itself again under a virtual one.
    if (std::getenv("KORVANT_SIMPLE_CHILD") == nullptr) {
        if (test::RunShell("command -v xvfb-run >/dev/null 2>&1").Status != 0)
            GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb): the X11 sink needs an X server";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const auto run = test::RunShell(
            "KORVANT_SIMPLE_CHILD=1 QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x900x24' " +
            test::ShellQuote(self) + " --gtest_filter=PlaybackWindowTest.SimpleOutputOnX11* 2>&1");
        EXPECT_EQ(run.Status, 0) << run.Out;
        EXPECT_NE(run.Out.find("[  PASSED  ] 1 test"), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find("SKIPPED"), std::string::npos) << run.Out;
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    if (TVideoOutputGstSink::SinkName().empty()) GTEST_SKIP() << "no X11 video sink (gstreamer1.0-x)";
    TFormMain window;
    ASSERT_NO_FATAL_FAILURE(Open(window, test::BuildDir() / "sample-card"));
    window.Menus().Action(TMenuItem::N_Playback_Renderer_NUL)->trigger();
    ASSERT_NE(dynamic_cast<TVideoOutputGstSink*>(window.VideoOutput()), nullptr);
    EXPECT_TRUE(window.Menus().Action(TMenuItem::N_Playback_Renderer_NUL)->isChecked());
    // The sink neither flips nor stretches non-linearly, and the items say which output can.
    for (const char* item : {"N_VideoZoom_FlipV", "N_VideoZoom_FlipH", "N_VideoZoom_NotLinear"}) {
        EXPECT_FALSE(window.Menus().Action(item)->isEnabled()) << item;
        EXPECT_TRUE(window.Menus().Action(item)->text().endsWith(" only)")) << item;
    }
    window.OpenRecording(RowOf(window, test::BuildDir() / "sample-card"), false);
    ASSERT_TRUE(window.Playback()->Active());
    // Frame capture still has the decoded picture at its full size.
    ASSERT_TRUE(WaitFor([&] { return window.Playback()->LastFrame() != nullptr; }, 5000));
    const TVideoFileItem& video = window.OpenEntry()->Item.Files[0].Video;
    EXPECT_EQ(window.Playback()->LastFrame()->Width, video.Width);
    window.ControlPanel()->ButtonPlay()->click();
    const TMediaTime started = window.Playback()->LastFrame()->Position;
    ASSERT_TRUE(WaitFor(
        [&] { return window.Playback()->LastFrame()->Position > started + std::chrono::milliseconds(500); },
        5000));
    // In and out of full screen: a native window each time, in the window that shows it.
    const uintptr_t before = window.VideoOutput()->WindowHandle();
    window.Menus().Action(TMenuItem::N_FullScreen)->trigger();
    const uintptr_t full = window.VideoOutput()->WindowHandle();
    EXPECT_NE(full, before);
    EXPECT_EQ(window.VideoOutput()->Widget()->window(), window.findChild<QWidget*>("FormFullScreen"));
    QTest::qWait(300);
    window.Menus().Action(TMenuItem::N_FullScreen)->trigger();
    EXPECT_NE(window.VideoOutput()->WindowHandle(), full);
    EXPECT_EQ(window.VideoOutput()->Widget()->window(), &window);
    // The X server agrees: the sink's window is no longer in the hidden full-screen window.
    const auto tree =
        test::RunShell("xwininfo -children -id " + std::to_string(window.VideoOutput()->WindowHandle()));
    if (tree.Status == 0) {
        char parent[48];
        std::snprintf(parent, sizeof(parent), "Parent window id: 0x%llx ",
                      static_cast<unsigned long long>(window.findChild<QWidget*>("FormFullScreen")->winId()));
        EXPECT_NE(tree.Out.find("Parent window id: 0x"), std::string::npos) << tree.Out;
        EXPECT_EQ(tree.Out.find(parent), std::string::npos) << tree.Out;
    }
    const TMediaTime back = window.Playback()->LastFrame()->Position;
    EXPECT_TRUE(WaitFor([&] { return window.Playback()->LastFrame()->Position > back; }, 3000));
    // The saved window holds the sink's picture, which Qt itself never drew.
    test::TTempDir shots("simple_shot");
    const auto dialog = ChooseJpegFile;
    ChooseJpegFile = [&](QWidget*, const QString&) {
        return QString::fromStdString((shots / "window.jpg").string());
    };
    window.Menus().Action(TMenuItem::N_Playback_Save_Window)->trigger();
    ChooseJpegFile = dialog;
    const QImage saved(QString::fromStdString((shots / "window.jpg").string()));
    ASSERT_FALSE(saved.isNull());
    QWidget* output = window.VideoOutput()->Widget();
    const QRect area(output->mapTo(&window, QPoint(0, 0)), output->size());
    int lit = 0;
    for (int i = 1; i < 10; ++i) {
        const QColor c = saved.pixelColor(area.left() + area.width() * i / 10, area.center().y());
        lit += c.red() + c.green() + c.blue() > 60;
    }
    EXPECT_GE(lit, 5) << "the video area of the saved window is dark";
    window.Menus().Action(TMenuItem::N_Playback_Stop)->trigger();
}

TEST_F(PlaybackWindowTest, SimpleOutputNeedsAnX11WindowAndFallsBackToTheSoftwareOutput) {
    // Offscreen there is no X11 window for GStreamer's sink: the software output draws instead,
    // and the menu says so. Flips work there; only the OpenGL output stretches non-linearly.
    if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "checked on the offscreen platform";
    EXPECT_TRUE(TVideoOutputGstSink::SinkName().empty());
    TFormMain window;
    window.Menus().Action(TMenuItem::N_Playback_Renderer_NUL)->trigger();
    ASSERT_NE(window.VideoOutput(), nullptr);
    EXPECT_NE(dynamic_cast<TVideoOutputSoftware*>(window.VideoOutput()), nullptr);
    EXPECT_EQ(window.VideoOutput()->WindowHandle(), 0u);
    EXPECT_TRUE(window.Menus().Action(TMenuItem::N_Playback_Renderer_WMR)->isChecked());
    EXPECT_FALSE(window.Menus().Action(TMenuItem::N_Playback_Renderer_NUL)->isChecked());
    EXPECT_TRUE(window.Menus().Action(TMenuItem::N_VideoZoom_FlipV)->isEnabled());
    EXPECT_TRUE(window.Menus().Action(TMenuItem::N_VideoZoom_FlipH)->isEnabled());
    EXPECT_FALSE(window.Menus().Action(TMenuItem::N_VideoZoom_NotLinear)->isEnabled());
}

TEST(PlaybackCore, PlayLoopAndNextEntryAreItsPropertiesAndSignalTheirChanges) {
    TPlaybackCore core;
    QSignalSpy playing(&core, &TPlaybackCore::PlayingChanged);
    QSignalSpy loop(&core, &TPlaybackCore::LoopABChanged);
    QSignalSpy autoNext(&core, &TPlaybackCore::AutoNextChanged);
    // Bound by name, as a widget or a menu item binds to it; the same value again is no change.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(core.setProperty("loopAB", true));
        EXPECT_TRUE(core.setProperty("autoNext", true));
    }
    EXPECT_EQ(loop.count(), 1);
    EXPECT_EQ(autoNext.count(), 1);
    EXPECT_TRUE(core.LoopAB());
    EXPECT_TRUE(core.property("autoNext").toBool());
    // Nothing plays without a pipeline, and stopping ends the loop.
    core.SetPlaying(true);
    EXPECT_FALSE(core.Playing());
    EXPECT_EQ(playing.count(), 0);
    core.StopPlayback();
    EXPECT_FALSE(core.LoopAB());
    ASSERT_EQ(loop.count(), 2);
    EXPECT_FALSE(loop.at(1).at(0).toBool());
    EXPECT_TRUE(core.AutoNext()) << "a preference, not a state of this entry";
}

TEST(PlaybackCore, ReadingThePositionAtAFilesEndStaysThereTheTickMovesOn) {
    // Two recordings a group refuses to join (other codecs), each half of a 20 s entry: they
    // play one at a time.
    ASSERT_TRUE(InitializeMediaPipeline());
    auto opened = std::make_unique<TOpenEntry>();
    TFileItem& item = opened->Item;
    item.Summary.Video.End = EncodeDateTime({2026, 5, 14, 8, 30, 20, 0});
    item.Summary.Video.Duration = SecondsToDays(20);
    const char* const files[] = {"h264_aac.mov", "mjpeg.mov"};
    for (int i = 0; i < 2; ++i) {
        TFileItemSubitem file;
        file.Video.Path = test::Fixture(files[i]).string();
        file.Video.RelStart = i * 0.5L;
        file.Video.RelEnd = (i + 1) * 0.5L;
        item.Files.push_back(file);
        opened->Models.emplace_back();
    }
    opened->Timeline = TTimelineEntry::FromItem(item, &opened->Models);
    TPlaybackCore core;
    core.SetEntry(std::move(opened));
    const TOpenEntry& entry = *core.Entry();
    const TResult started = core.StartPlayback(TPlaybackChoices{});
    ASSERT_TRUE(started) << RenderResult(started);
    TPlayerPlayback& playback = *core.Playback();
    ASSERT_FALSE(playback.UsesGroup());
    ASSERT_TRUE(core.SeekTo(entry.FileEnd(0) - std::chrono::seconds(1)));
    EXPECT_EQ(playback.FileIndex(), 0);
    QSignalSpy playing(&core, &TPlaybackCore::PlayingChanged);
    core.SetPlaying(true);
    EXPECT_EQ(playing.count(), 1);
    ASSERT_TRUE(WaitFor([&] { return playback.DrainMessages() || playback.AtFileEnd(); }, 10000));
    ASSERT_TRUE(playback.AtFileEnd());

    const TMediaTime first = playback.ReadPosition();
    core.ReadPosition();
    const TMediaTime second = playback.ReadPosition();
    EXPECT_EQ(first, second);
    EXPECT_EQ(playback.FileIndex(), 0) << "reading never opens the next file";
    EXPECT_EQ(core.Position(), first);
    EXPECT_NEAR(MediaTimeToSeconds(first), MediaTimeToSeconds(entry.FileEnd(0)), 0.1);

    core.Tick(false);
    EXPECT_EQ(playback.FileIndex(), 1);
    EXPECT_GE(core.Position(), entry.FileStart(1) - std::chrono::seconds(1));
    EXPECT_LT(core.Position(), entry.FileEnd(1));
    EXPECT_TRUE(core.Playing());
    core.StopPlayback();
    ASSERT_EQ(playing.count(), 2);
    EXPECT_FALSE(playing.at(1).at(0).toBool());
}
