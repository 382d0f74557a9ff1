// The file list panel over a generated card: its rows against `korvant scan`, sorting and the
// column layout in the settings, selection, keys and the commands that change the library.
#include "test_file_list_card.h"

#include "infra/Reg.h"
#include "infra/Result.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListModel.h"
#include "player/filelist/FileListOwner.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"
#include "telemetry/TelemetryLoad.h"

#include <QAction>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// Stands in for the window's dialogs: error and warning texts go to Messages and questions go to
// Questions, each rendered by RenderResult with the title dropped. AskYesNo returns Answer, which
// starts false, so every confirmation is declined until a test sets Answer to true.
class TRecordingPrompt : public IUserPrompt {
public:
    void ShowError(const std::string&, const TResult& message) override {
        Messages.push_back(RenderResult(message));
    }
    void ShowWarning(const std::string&, const TResult& message) override {
        Messages.push_back(RenderResult(message));
    }
    bool AskYesNo(const std::string&, const TResult& question) override {
        Questions.push_back(RenderResult(question));
        return Answer;
    }
    bool Answer = false;
    std::vector<std::string> Questions, Messages;
};

// Stands in for the window and logs each call so tests can compare Calls, Opens, Reloaded, Stops
// and Relayouts. OpenRecording records the row as open and StopPlayback resets it to -1, so
// OpenedRow follows the panel's own requests unless a test sets Opened by hand.
class TFakeOwner : public IFileListOwner {
public:
    IUserPrompt& UserPrompt() override { return Prompt; }
    void StopPlayback() override {
        ++Stops;
        Opened = -1;
    }
    int OpenedRow() const override { return Opened; }
    void OpenRecording(int row, bool play) override {
        Opens.push_back({row, play});
        Opened = row;
    }
    void ReloadRow(int row) override { Reloaded.push_back(row); }
    void Relayout() override { ++Relayouts; }
    // Returns raw pointers into Models, which stay valid while Models holds them; clearing Models
    // gives an open recording with no telemetry.
    std::vector<const TMovingInfo*> OpenRecordingModels() const override {
        std::vector<const TMovingInfo*> models;
        for (const auto& model : Models)
            models.push_back(model.get());
        return models;
    }
    void AddFiles() override { Calls.push_back("add"); }
    void RefreshFileList() override { Calls.push_back("refresh"); }
    void ClearFileList() override { Calls.push_back("clear"); }
    // Logs how many files the item carries, so "copy 1" means the selected entry held one file.
    void CopyFiles(const TFileItem& files) override {
        Calls.push_back("copy " + std::to_string(files.Files.size()));
    }
    void SaveWholeGroup(const std::vector<TFileItem>&) override { Calls.push_back("save"); }
    void RepairRecording() override { Calls.push_back("repair"); }
    void GroupWith(int row) override { Calls.push_back("group " + std::to_string(row)); }
    void ShowProperties(int row) override { Calls.push_back("properties " + std::to_string(row)); }
    // Only the number of related logs is kept; the first list is ignored.
    void ShowRelatedLogs(const TArrayString&, const TArrayString& related) override {
        Calls.push_back("logs " + std::to_string(related.size()));
    }

    TRecordingPrompt Prompt;
    // Opened of -1 means no recording is open, the value OpenedRow reports to the panel.
    int Opened = -1, Stops = 0, Relayouts = 0;
    std::vector<std::pair<int, bool>> Opens;
    std::vector<int> Reloaded;
    std::vector<std::string> Calls;
    std::vector<std::unique_ptr<TMovingInfo>> Models;
};

// The program's texts and list colours, as the window has them.
void UseTranslations() {
    // The languages are loaded once per process, but English is set on every call, so each test
    // compares English texts even after an earlier test switched language.
    if (Languages().empty()) LoadLanguages();
    SetCurrentLanguage(EnglishLanguageIndex());
}

// Notices run on the test's thread while the worker waits for each, so what a notice shows stays
// still while the test looks at it (the window's main thread never holds the worker back).
class TQueuedMainThread : public IMainThread {
public:
    // The ticket is this call's place in posting order, and ran_ counts finished calls in the same
    // FIFO order. Waiting for ran_ >= ticket therefore blocks the poster until its own call and
    // every earlier one have run. The notify_all wakes a Pump waiting for work.
    void Post(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mutex_);
        pending_.push_back(std::move(fn));
        const uint64_t ticket = ++posted_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return ran_ >= ticket; });
    }
    // With a zero wait the predicate is checked once per turn, so this runs only what is already
    // queued and returns when the queue is empty.
    void RunPosted() override { Pump(0); }
    // Runs waiting calls on this thread until none comes for `quietMs`.
    void Pump(int quietMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (
            changed_.wait_for(lock, std::chrono::milliseconds(quietMs), [&] { return !pending_.empty(); })) {
            std::function<void()> fn = std::move(pending_.front());
            pending_.pop_front();
            // The lock is released while the call runs so other threads can queue work meanwhile.
            // ran_ is raised only after the call returns, and that is what lets the matching Post
            // return.
            lock.unlock();
            fn();
            lock.lock();
            ++ran_;
            changed_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> pending_;
    uint64_t posted_ = 0, ran_ = 0;
};

// A card scanned by a manager, shown by a visible panel.
class FileListPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTranslations();
        MakeFileListCard(card_.Path());
        Scan(card_.Path());
    }
    void Scan(const fs::path& path) {
        // The manager is given this thread's direct main thread. The panel is built only after
        // WaitIdle succeeds, so it starts from a finished scan with all rows present.
        manager_ = std::make_unique<TFileManager>(false, true, TFileManager::TOnChange{}, mainThread_);
        manager_->AddPath(path.string());
        ASSERT_TRUE(manager_->WaitIdle(false, 60000));
        panel_ = std::make_unique<TFileListPanel>(owner_);
        panel_->resize(700, 300);
        panel_->SetFileManager(manager_.get());
        panel_->show();
        // Positions from visualRect, which Click and RowPoint rely on, are only meaningful once
        // the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    }
    TFileListView& View() { return *panel_->ListView(); }
    QString Cell(int row, int column) { return View().model()->index(row, column).data().toString(); }
    // Returns -1 when no row has the caption, which tests use to show that an entry left the list.
    int RowOf(const QString& caption) {
        for (int row = 0; row < View().model()->rowCount(); ++row)
            if (Cell(row, 0) == caption) return row;
        return -1;
    }
    QPoint RowPoint(int row) { return View().visualRect(View().model()->index(row, 0)).center(); }
    void Click(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(View().viewport(), Qt::LeftButton, modifiers, RowPoint(row));
        // Events are processed after the click so the selection and open handlers have run before
        // the test asserts.
        QCoreApplication::processEvents();
    }
    QAction& Item(const char* name) { return *panel_->Action(name); }

    // Members are destroyed in reverse order: panel_ goes before the manager_ it points to, both
    // go before owner_ and mainThread_ which they were given, and the card directory is removed
    // last.
    TTempDir card_{"file_list"};
    TDirectMainThread mainThread_;
    TFakeOwner owner_;
    std::unique_ptr<TFileManager> manager_;
    std::unique_ptr<TFileListPanel> panel_;
};

} // namespace

TEST_F(FileListPanelTest, RowsAreThoseOfTheScan) {
    // The command-line scanner is the reference, so the test is skipped rather than failed when it
    // is not built.
    const fs::path korvant = BinDir() / "korvant";
    if (!fs::exists(korvant)) GTEST_SKIP() << "korvant is not built";
    const TShellRun run = RunShell(korvant.string() + " scan --json " + ShellQuote(card_.Path().string()));
    ASSERT_EQ(run.Status, 0);
    const QJsonArray entries =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object().value("entries").toArray();
    // The generated card yields four entries, compared row by row in the same order. The panel's
    // starting order must therefore match the order of the scanner's entries.
    ASSERT_EQ(entries.size(), 4) << run.Out;
    ASSERT_EQ(View().model()->rowCount(), entries.size());
    // The JSON field names are listed in column order, so fields[c] is what column c must show as
    // text.
    const char* fields[] = {"Name",      "DurationText", "DateText", "DistanceText",
                            "SpeedText", "Location",     "SizeText", "ResolutionText"};
    for (int row = 0; row < entries.size(); ++row)
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(Cell(row, column), entries[row].toObject().value(fields[column]).toString())
                << row << " " << fields[column];
    // The list draws every kind of row without trouble.
    EXPECT_FALSE(View().grab().isNull());
}

TEST_F(FileListPanelTest, HeaderClickSortsAndPersists) {
    // Because the sort column starts at 2, the first click on column 0 changes column and sorts
    // ascending. A second click on the same column flips the direction. A click on a new column
    // such as 6 starts ascending again.
    manager_->SetSortColumn(2); // as the window starts it
    QHeaderView& header = *View().horizontalHeader();
    auto clickHeader = [&](int column) {
        // Clicking the middle of a section hits the section itself and not a resize divider.
        const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                        header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
    };
    clickHeader(0);
    EXPECT_EQ(manager_->SortColumn(), 0);
    EXPECT_TRUE(manager_->SortAscending());
    EXPECT_EQ(ReadSetting("col_sort"), "0");
    EXPECT_EQ(ReadSetting("col_sort_dur"), "true");
    // Ascending by name puts "broken" first. Descending puts "rear_camera…" first, ahead of park,
    // clip and broken.
    EXPECT_EQ(Cell(0, 0), "broken");
    clickHeader(0);
    EXPECT_FALSE(manager_->SortAscending());
    EXPECT_EQ(ReadSetting("col_sort_dur"), "false");
    EXPECT_EQ(Cell(0, 0), "rear_camera_motorway_long_recording_0031");
    clickHeader(6);
    EXPECT_EQ(ReadSetting("col_sort"), "6");
    EXPECT_EQ(ReadSetting("col_sort_dur"), "true");
}

TEST_F(FileListPanelTest, ColumnLayoutSurvivesRebuilding) {
    QHeaderView* header = View().horizontalHeader();
    const TColumnWidths design = panel_->DesignWidths();
    // The first column's design width is expected to be 113 + 36 - 13, that is 136. Location is
    // designed one pixel wide.
    EXPECT_EQ(design[0], 113 + 36 - 13);
    EXPECT_EQ(design[5], 1);
    EXPECT_EQ(header->sectionSize(5), 1);
    // A drag on the divider after "Date and Time" widens it and stores the width on release.
    const int divider = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
    QTest::mouseMove(header->viewport(), QPoint(divider + 20, y));
    QTest::mouseMove(header->viewport(), QPoint(divider + 40, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 40, y));
    QCoreApplication::processEvents();
    const int widened = header->sectionSize(2);
    ASSERT_GT(widened, design[2]);
    EXPECT_EQ(ReadSettingInt("col2_w", -1), widened);
    EXPECT_EQ(ReadSetting("col0_w"), ""); // unchanged columns leave nothing
    // Moving "Duration" behind "km/h" stores the order of the positions that changed.
    header->moveSection(1, 4);
    EXPECT_EQ(ReadSetting("col0_i"), "");
    EXPECT_EQ(ReadSettingInt("col1_i", -1), 2);
    EXPECT_EQ(ReadSettingInt("col4_i", -1), 1);

    // The new panel has no manager and is not shown, so the restored width and order can only come
    // from the settings read when it is built.
    panel_ = std::make_unique<TFileListPanel>(owner_);
    header = panel_->ListView()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(2), widened);
    EXPECT_EQ(header->sectionSize(0), design[0]);
    for (int p = 0; p < FileListColumnCount; ++p)
        EXPECT_EQ(header->logicalIndex(p),
                  std::vector<int>({0, 2, 3, 4, 1, 5, 6, 7})[static_cast<size_t>(p)]);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));

    // Back to the design: no settings remain; a setting naming no column is skipped.
    header->moveSection(4, 1);
    header->resizeSection(2, design[2]);
    panel_->SaveColumns();
    for (int i = 0; i < FileListColumnCount; ++i) {
        EXPECT_EQ(ReadSetting("col" + std::to_string(i) + "_w"), "") << i;
        EXPECT_EQ(ReadSetting("col" + std::to_string(i) + "_i"), "") << i;
    }
    // The video-only profile narrows distance and speed to a pixel; the GPS profiles bring them back.
    panel_->SetTrackColumnsShown(false);
    EXPECT_EQ(header->sectionSize(3), 1);
    EXPECT_EQ(header->sectionSize(4), 1);
    panel_->SetTrackColumnsShown(true);
    // Turning track columns back on restores 54 and 30 pixels to distance and speed.
    EXPECT_EQ(header->sectionSize(3), 54);
    EXPECT_EQ(header->sectionSize(4), 30);
    // Position 3 is given column 42, which does not exist, so the next panel keeps column 3 there.
    // A width equal to the design is removed when the panel reads it.
    WriteSettingInt("col3_i", 42);
    WriteSettingInt("col1_w", design[1]);
    panel_ = std::make_unique<TFileListPanel>(owner_);
    EXPECT_EQ(panel_->ListView()->horizontalHeader()->logicalIndex(3), 3);
    EXPECT_EQ(ReadSetting("col1_w"), ""); // equal to the design: deleted on reading
    // The stray order key is deleted so it does not reach panels built by later tests.
    DeleteSetting("col3_i");
}

// A single click opens its row paused and a double click opens it playing. With two rows selected
// nothing is open, playback stops once and Open is disabled. Stops of 1 also shows that the
// earlier single-row clicks never stopped playback.
TEST_F(FileListPanelTest, ClicksOpenPausedDoubleClickAndEnterPlay) {
    const int park = RowOf("park_0020");
    const int solo = RowOf("rear_camera_motorway_long_recording_0031");
    Click(park);
    ASSERT_EQ(owner_.Opens.size(), 1u);
    EXPECT_EQ(owner_.Opens.back(), std::make_pair(park, false));
    EXPECT_EQ(panel_->SelectedCaption(), "park_0020");
    QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, RowPoint(park));
    EXPECT_EQ(owner_.Opens.back(), std::make_pair(park, true));
    // Ctrl adds a row without opening it; two rows stop playback and forget the caption.
    const size_t opens = owner_.Opens.size();
    Click(solo, Qt::ControlModifier);
    EXPECT_EQ(owner_.Opens.size(), opens);
    EXPECT_EQ(owner_.Stops, 1);
    EXPECT_EQ(panel_->SelectedCaption(), "");
    EXPECT_FALSE(Item("N_FileList_Open").isEnabled());
    // Ctrl+A selects every row.
    QTest::keyClick(&View(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(View().SelectedRows().size(), 4u);
    // A plain click brings the selection back to one row, which Return then opens with play set.
    Click(solo);
    QTest::keyClick(&View(), Qt::Key_Return);
    EXPECT_EQ(owner_.Opens.back(), std::make_pair(solo, true));
}

TEST_F(FileListPanelTest, OpenRowIsSelectedAgainAfterLibraryChanges) {
    Click(RowOf("park_0020"));
    // Sorting by name moves the rows. After the change notice, selection and focus follow the open
    // entry by its caption to its new row.
    manager_->SetSortColumn(0); // rows move
    panel_->OnLibraryChanged(0);
    ASSERT_EQ(View().SelectedRows().size(), 1u);
    EXPECT_EQ(View().SelectedRows().front(), RowOf("park_0020"));
    EXPECT_EQ(View().FocusedRow(), RowOf("park_0020"));
    TFileItem item;
    manager_->GetItem(RowOf("park_0020"), item);
    // Once the entry is gone, there is no row for the remembered caption, so the selection and the
    // caption are both cleared.
    manager_->RemoveItem(item);
    panel_->OnLibraryChanged(0);
    EXPECT_EQ(View().model()->rowCount(), 3);
    EXPECT_TRUE(View().SelectedRows().empty());
    EXPECT_EQ(panel_->SelectedCaption(), "");
}

TEST_F(FileListPanelTest, NothingSelectedLeavesOnlyTheListCommands) {
    // The rows are selected with Ctrl+A and then cleared, and the current index is reset too, so
    // no row is selected or focused when enabling is recomputed.
    QTest::keyClick(&View(), Qt::Key_A, Qt::ControlModifier);
    panel_->ClearSelection();
    View().setCurrentIndex({});
    panel_->UpdateMenuEnabling();
    std::set<QString> enabledButtons;
    // Only buttons that are both enabled and visible are counted, so the hidden button cannot add
    // to the set.
    for (auto* button : panel_->ButtonStrip()->findChildren<QToolButton*>())
        if (button->isEnabled() && button->isVisible())
            enabledButtons.insert(button->defaultAction()->objectName());
    EXPECT_EQ(enabledButtons,
              (std::set<QString>{"N_FileList_Add", "N_FileList_Refresh", "N_FileList_Clear"}));
    // Delete All has no button on the strip and stays enabled with nothing selected.
    EXPECT_TRUE(Item("N_FileList_DelDiskAll").isEnabled());
    EXPECT_FALSE(Item("N_FileList_Open").isEnabled());
    // The strip: every item but Open and Delete All, the hidden one invisible.
    EXPECT_EQ(panel_->ButtonStrip()->findChildren<QToolButton*>().size(), 21);
    EXPECT_EQ(panel_->ButtonStrip()->height(), 20);
    EXPECT_EQ(panel_->PopupMenu()->objectName(), "PopupMenuListView");
}

TEST_F(FileListPanelTest, KeysRunTheListCommands) {
    // With "broken" selected, Ctrl+N clears, F5 refreshes, Insert adds and Shift+C copies the
    // entry's single file. The owner logs these calls in that order.
    Click(RowOf("broken"));
    QTest::keyClick(&View(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(&View(), Qt::Key_F5);
    QTest::keyClick(&View(), Qt::Key_Insert);
    QTest::keyClick(&View(), Qt::Key_C, Qt::ShiftModifier);
    EXPECT_EQ(owner_.Calls, (std::vector<std::string>{"clear", "refresh", "add", "copy 1"}));
    // Delete takes the row off the list while its file stays on the card.
    QTest::keyClick(&View(), Qt::Key_Delete);
    EXPECT_EQ(RowOf("broken"), -1);
    EXPECT_TRUE(fs::exists(card_ / "DCIM/broken.mov")); // only taken off the list
}

TEST_F(FileListPanelTest, LockAndUnlockReachTheFiles) {
    const fs::path file = card_ / "DCIM/rear_camera_motorway_long_recording_0031.mov";
    // An entry counts as locked when its file lacks the owner-write bit, which is what SetLock and
    // UnsetLock change.
    auto writable = [&] {
        return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    Click(RowOf("rear_camera_motorway_long_recording_0031"));
    ASSERT_TRUE(Item("N_FileList_SetLock").isEnabled());
    Item("N_FileList_SetLock").trigger();
    EXPECT_FALSE(writable());
    EXPECT_GT(owner_.Relayouts, 0);
    // Enabling is recomputed for the now-locked entry: locking it again and deleting it are both
    // refused.
    panel_->UpdateMenuEnabling();
    EXPECT_FALSE(Item("N_FileList_SetLock").isEnabled());
    EXPECT_FALSE(Item("N_FileList_DelDisk").isEnabled());
    Item("N_FileList_UnsetLock").trigger();
    EXPECT_TRUE(writable());
}

TEST_F(FileListPanelTest, DeletingFilesAsksFirst) {
    const fs::path file = card_ / "DCIM/rear_camera_motorway_long_recording_0031.mov";
    Click(RowOf("rear_camera_motorway_long_recording_0031"));
    ASSERT_TRUE(Item("N_FileList_DelDisk").isEnabled());
    // Answer is still false, so the question is recorded, the request is declined and the file
    // stays. The expected text is compared exactly, including its \r\n breaks.
    Item("N_FileList_DelDisk").trigger();
    ASSERT_EQ(owner_.Prompt.Questions.size(), 1u);
    EXPECT_EQ(owner_.Prompt.Questions[0], "Delete this file for good\r\n" + file.string() +
                                              " ?\r\n\r\nThere will NO way to recover files ! ! !");
    EXPECT_TRUE(fs::exists(file));
    Click(RowOf("rear_camera_motorway_long_recording_0031"));
    // The row is clicked again before the second attempt, and this time the answer is yes. The
    // file is removed and nothing is left selected.
    owner_.Prompt.Answer = true;
    Item("N_FileList_DelDisk").trigger();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(View().SelectedRows().empty());
    // Every unlocked entry goes; locked and partly locked ones stay.
    Item("N_FileList_DelDiskAll").trigger();
    EXPECT_FALSE(fs::exists(card_ / "DCIM/broken.mov"));
    EXPECT_TRUE(fs::exists(card_ / "DCIM/park_0020.mov"));
    EXPECT_TRUE(fs::exists(card_ / "DCIM/clip_0001.mov"));
    // Answer is still true for Delete All. "Count: 1" shows that only one entry was counted for
    // deletion, and the empty Messages shows that no error was reported.
    EXPECT_NE(owner_.Prompt.Questions.back().find("\r\nCount: 1\r\n"), std::string::npos)
        << owner_.Prompt.Questions.back();
    EXPECT_TRUE(owner_.Prompt.Messages.empty());
}

TEST(FileListPanel, DeleteAllNamesAtMostTwentyPaths) {
    UseTranslations();
    TTempDir card("file_list_many");
    // Twenty-three copies of one clip are placed with k * 3600 as the last argument. ItemCount of
    // 23 confirms that each one stays a separate entry.
    for (int k = 0; k < 23; ++k)
        PlaceCardClip(card / ("DCIM/hour_" + std::to_string(100 + k) + ".mov"), "clip_0001.mov", k * 3600);
    TDirectMainThread mainThread;
    TFileManager manager(false, false, {}, mainThread);
    manager.AddPath(card.Path().string());
    ASSERT_TRUE(manager.WaitIdle(false, 60000));
    ASSERT_EQ(manager.ItemCount(), 23);
    TFakeOwner owner;
    // The panel is never shown; Delete All works from the manager's entries alone.
    TFileListPanel panel(owner);
    panel.SetFileManager(&manager);
    panel.Action("N_FileList_DelDiskAll")->trigger();
    ASSERT_EQ(owner.Prompt.Questions.size(), 1u);
    const std::string& question = owner.Prompt.Questions[0];
    size_t paths = 0;
    // Each search starts one past the last hit, so every occurrence of the path fragment is
    // counted once.
    for (size_t at = question.find("/DCIM/hour_"); at != std::string::npos;
         at = question.find("/DCIM/hour_", at + 1))
        ++paths;
    // The question names 20 of the 23 paths, marks the rest with a "..." line, and still reports
    // the full count of 23.
    EXPECT_EQ(paths, 20u);
    EXPECT_NE(question.find("Delete all unlocked files for good?\r\n\r\nCount: 23\r\n"),
              std::string::npos);
    EXPECT_NE(question.find("\r\n...\r\n"), std::string::npos);
    EXPECT_EQ(manager.ItemCount(), 23); // answered No
}

TEST_F(FileListPanelTest, TracksAreExportedAndShiftedFromTheSelection) {
    const int clips = RowOf("clip_0001-3");
    ASSERT_GE(clips, 0);
    Click(clips);
    ASSERT_TRUE(Item("N_FileList_Track_Export").isEnabled());
    // With nothing open, export has to build the track from the entry's logs instead of from the
    // owner's models.
    owner_.Opened = -1; // not open: the track comes from the entry's logs
    TTempDir out("file_list_export");
    QStringList offered;
    panel_->Dialogs().SaveFile = [&](const QString&, const QStringList& filters, const QString& proposed,
                                     int& index) {
        offered = filters;
        // The hook picks the filter ending in "(*.gpx)", checks that the proposed name has no
        // folder, and returns a path with no extension. The file then appears as route.gpx, so the
        // extension comes from the chosen filter.
        index = static_cast<int>(filters.indexOf(QRegularExpression(".*\\(\\*\\.gpx\\)")));
        EXPECT_FALSE(proposed.contains('/'));
        return (out / "route").string();
    };
    Item("N_FileList_Track_Export").trigger();
    // If no dialog was offered, the last prompt message is printed to show why.
    ASSERT_FALSE(offered.isEmpty()) << (owner_.Prompt.Messages.empty() ? "" : owner_.Prompt.Messages.back());
    const std::string gpx = ReadFile(out / "route.gpx");
    EXPECT_NE(gpx.find("<trkpt"), std::string::npos) << gpx.substr(0, 300);

    // The open recording: the track comes from its models.
    owner_.Opened = clips;
    TGpsManagerLoader loader(GpsInfoManager());
    owner_.Models.push_back(
        TMovingInfo::LoadFromFile((card_ / "DCIM/clip_0002.nmea").string(), false, 0, 0, loader).Model);
    ASSERT_TRUE(owner_.Models.back());
    QUrl opened;
    panel_->Dialogs().OpenUrl = [&](const QUrl& url) { opened = url; };
    Item("N_FileList_Track_Google").trigger();
    ASSERT_TRUE(opened.isLocalFile());
    EXPECT_TRUE(opened.toLocalFile().endsWith(".kml"));
    EXPECT_NE(ReadFile(opened.toLocalFile().toStdString()).find("<coordinates>"), std::string::npos);
    fs::remove(opened.toLocalFile().toStdString());

    // An open recording without telemetry: the message, no dialog.
    owner_.Models.clear();
    offered.clear();
    Item("N_FileList_Track_Export").trigger();
    EXPECT_TRUE(offered.isEmpty());
    ASSERT_FALSE(owner_.Prompt.Messages.empty());
    EXPECT_EQ(owner_.Prompt.Messages.back(), "No GPS Info to perform this action");

    // Moving the video five seconds earlier shifts the entry and reloads its row.
    Click(RowOf("park_0020"));
    const int park = RowOf("park_0020");
    TFileItem before, after;
    manager_->GetItem(park, before);
    // The dialog offers 00:00:00 and the answer moves the video by -00:00:05. Only the park row is
    // reloaded.
    panel_->Dialogs().AskText = [](const QString&, const QString& preset) -> std::optional<QString> {
        EXPECT_EQ(preset, "00:00:00");
        return QString("-00:00:05");
    };
    Item("N_FileList_Track_Move").trigger();
    ASSERT_EQ(owner_.Reloaded, std::vector<int>{park});
    manager_->GetItem(RowOf("park_0020"), after);
    // Times are in days, so multiplying by 86400 gives seconds. For example, a shift of -5/86400,
    // about -0.0000579 days, gives -5.
    EXPECT_NEAR((after.Summary.Video.End - before.Summary.Video.End) * 86400, -5, 0.01);
}

TEST(FileListPanel, FoldersWithoutRecordingsGiveAnEmptyList) {
    UseTranslations();
    TTempDir folder("file_list_empty");
    WriteFile(folder / "notes.txt", "nothing here");
    TDirectMainThread mainThread;
    TFakeOwner owner;
    TFileListPanel panel(owner);
    panel.resize(500, 200);
    panel.show();
    // An empty folder, a file that is not a recording, and a missing path each give zero rows.
    // Delete All asks nothing on an empty list.
    for (const fs::path& path : {folder.Path(), folder / "notes.txt", folder / "missing.mov"}) {
        // Each path gets a fresh manager that is destroyed at the end of the loop. The panel is
        // detached with nullptr first, so it never keeps a pointer to a destroyed manager.
        TFileManager manager(false, true, {}, mainThread);
        panel.SetFileManager(&manager);
        manager.AddPath(path.string());
        // Change code 0 arrives while the scan may still be running, and grabbing the panel paints
        // whatever row is then shown. Code -2 follows once the manager is idle.
        panel.OnLibraryChanged(0); // possibly the status row while it works
        EXPECT_FALSE(panel.grab().isNull());
        ASSERT_TRUE(manager.WaitIdle(false, 60000));
        panel.OnLibraryChanged(-2);
        EXPECT_EQ(panel.ListView()->model()->rowCount(), 0) << path;
        panel.Action("N_FileList_DelDiskAll")->trigger();
        EXPECT_TRUE(owner.Prompt.Questions.empty());
        panel.SetFileManager(nullptr);
    }
}

TEST(FileListPanel, StatusRowSpansTheRowAndHoldsBackGrouping) {
    UseTranslations();
    TTempDir card("file_list_busy");
    MakeFileListCard(card.Path());
    // Each notice waits for the test thread to pump it, so onChange runs here while the worker is
    // held. The status row it inspects therefore cannot change under the test.
    TQueuedMainThread mainThread;
    TFakeOwner owner;
    TFileListPanel panel(owner);
    panel.resize(600, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    TFileListView& view = *panel.ListView();
    bool sawStatus = false;
    auto onChange = [&](const TLibraryNotice& notice) {
        const int code = notice.Code;
        panel.OnLibraryChanged(code);
        // The status row is detected as a row present with an empty date column. Only the first
        // one seen is checked.
        if (sawStatus || view.model()->rowCount() == 0 ||
            !view.model()->index(0, 2).data().toString().isEmpty())
            return;
        sawStatus = true;
        EXPECT_TRUE(view.model()->index(0, 1).data().toString().startsWith(". . . "));
        // The status text runs on past its own column into the empty cells after it.
        const QImage image = view.viewport()->grab().toImage();
        const QHeaderView& header = *view.horizontalHeader();
        const int y = view.rowViewportPosition(0) + view.rowHeight(0) / 2;
        bool textInDateColumn = false;
        // The scan looks for dark pixels, with gray below 100, from 4 pixels into the date column
        // up to the start of column 3, within 4 pixels of the row's middle.
        for (int x = header.sectionViewportPosition(2) + 4; x < header.sectionViewportPosition(3); ++x)
            for (int dy = -4; dy <= 4; ++dy)
                textInDateColumn = textInDateColumn || qGray(image.pixel(x, y + dy)) < 100;
        EXPECT_TRUE(textInDateColumn);
        panel.SelectRow(0);
        // While the status row is selected, none of the grouping commands is enabled.
        for (const char* name : {"N_FileList_Group_With", "N_FileList_Group_Auto", "N_FileList_Ungroup_All"})
            EXPECT_FALSE(panel.Action(name)->isEnabled()) << name;
        panel.ClearSelection();
    };
    TFileManager manager(false, true, onChange, mainThread);
    panel.SetFileManager(&manager);
    manager.AddPath(card.Path().string());
    // The loop alternates short idle checks with pumps, so queued notices keep running while the
    // scan works, up to 600 rounds. The final pump drains notices posted after the last round.
    for (int k = 0; k < 600 && !manager.WaitIdle(true, 50); ++k)
        mainThread.Pump(10);
    mainThread.Pump(50);
    EXPECT_TRUE(sawStatus);
    EXPECT_EQ(view.model()->rowCount(), 4);
    panel.SelectRow(0);
    // Once the scan has finished and the four real rows are present, automatic grouping becomes
    // available for a selected row.
    EXPECT_TRUE(panel.Action("N_FileList_Group_Auto")->isEnabled());
    manager.Terminate();
}

TEST_F(FileListPanelTest, LanguageAndUnitsReachCaptionsAndHints) {
    auto caption = [&](int column) { return View().model()->headerData(column, Qt::Horizontal).toString(); };
    auto hint = [&](const QString& name) {
        return panel_->ButtonStrip()->findChild<QToolButton*>("Button_" + name)->toolTip();
    };
    EXPECT_EQ(caption(4), "km/h");
    EXPECT_EQ(hint("N_FileList_Refresh"), "Refresh File List");
    EXPECT_EQ(Item("N_FileList_Group_With").text(), "Group with . . .");
    // Switching to imperial units changes the speed column caption from km/h to mph.
    panel_->SetUseImperialUnits(true);
    EXPECT_EQ(caption(4), "mph");
    int russian = -1;
    for (size_t i = 0; i < Languages().size(); ++i)
        if (Languages()[i].Id == "ru") russian = static_cast<int>(i);
    ASSERT_GE(russian, 0);
    // The panel applies the Russian texts, the translation is read, and the global language goes
    // back to English before the checks. The panel keeps the texts it applied, so its captions and
    // hints stay Russian, and later tests still start in English.
    SetCurrentLanguage(russian);
    panel_->ApplyLanguage();
    const QString refresh = QString::fromStdString(Translate("N_FileList_Refresh"));
    SetCurrentLanguage(EnglishLanguageIndex());
    EXPECT_NE(refresh, "Refresh File List");
    EXPECT_EQ(hint("N_FileList_Refresh"), refresh);
    EXPECT_EQ(Item("N_FileList_Refresh").text(), refresh);
    EXPECT_EQ(caption(0), "Имя");
}
