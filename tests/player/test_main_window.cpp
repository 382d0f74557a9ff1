// The main window's menus: every item with its shortcut, remembered states (delete-when-default,
// radio groups saved whole), live language changes, and the keys its texts come from.
#include "infra/Locale.h"
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/window/FormMain.h"
#include "player/window/FormWhatsNew.h"
#include "player/window/MenuSet.h"

#include "TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvant;

namespace {

// Each test starts from English with no stored settings, and ends by clearing the settings and the
// locale override, so menu states and languages chosen in one test don't reach the next.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language tables are loaded before English is chosen by its index in them.
        LoadLanguages();
        ClearSettings();
        SetCurrentLanguage(EnglishLanguageIndex());
    }
    void TearDown() override {
        ClearSettings();
        SetLocaleOverride("");
    }
};

std::string Stored(const char* name) {
    return ReadSetting(name, "<none>");
}

} // namespace

TEST_F(MainWindowTest, EveryItemExistsWithItsShortcut) {
    TFormMain window;
    const struct {
        const char* name;
        const char* shortcut;
    } items[] = {
        {"N_File_Open", "Ctrl+O"},
        {"N_FileList_Refresh2", "Ctrl+R"},
        {"N_FileList_Clear2", "Ctrl+N"},
        {"N_File_Save_Video", "Ctrl+S"},
        {"N_File_Repair_Video", ""},
        {"N_File_Convert_GPS", "Ctrl+G"},
        {"N_SetupDevice", ""},
        {"N_Settings_Clear", ""},
        {"N_File_Exit", "Alt+F4"},
        {"N_View_FileList", "F2"},
        {"N_View_GoogleMaps", "F3"},
        {"N_View_ControlPanel", "F4"},
        {"N_View_Time_ZoomIn", "Ctrl+="},
        {"N_View_Time_ZoomOut", "Ctrl+-"},
        {"N_View_Time_SetA", "Ctrl+Home"},
        {"N_View_Time_SetB", "Ctrl+End"},
        {"N_View_Time_LoopAB", "Ctrl+L"},
        {"N_View_Graphics_S", "Ctrl+Alt+S"},
        {"N_View_Graphics_H", "Ctrl+Alt+H"},
        {"N_View_Graphics_G", "Ctrl+Alt+G"},
        {"N_View_Graphics_V", "Ctrl+Alt+V"},
        {"N_View_Graphics_X", "Ctrl+Alt+X"},
        {"N_View_Graphics_Y", "Ctrl+Alt+Y"},
        {"N_View_Graphics_Z", "Ctrl+Alt+Z"},
        {"N_View_Graphics_Hide", "F6"},
        {"N_View_Graphics_Show", "F7"},
        {"N_View_Details", "F8"},
        {"N_Playback_Play", "Space"},
        {"N_Playback_Stop", "Esc"},
        {"N_Playback_JumpBack", "Left"},
        {"N_Playback_JumpForward", "Right"},
        {"N_Playback_FramePrev", "B"},
        {"N_Playback_FrameNext", "N"},
        {"N_Playback_Save_Frame", "Alt+S"},
        {"N_Playback_Save_Window", "Alt+W"},
        {"N_FullScreen", "Alt+Return"},
        {"N_VideoZoom_Letterbox", "Alt+1"},
        {"N_VideoZoom_PanAndScan", "Alt+2"},
        {"N_VideoZoom_Stretch", "Alt+3"},
        {"N_VideoZoom_NotLinear", "Alt+4"},
        {"N_VideoZoom_FlipV", "F9"},
        {"N_VideoZoom_FlipH", "F10"},
        {"N_Help_About", "F1"},
        {"N_Help_WhatsNew", ""},
        {"N_View_Maps_PostAction", ""},
        {"N_View_Coord_ShiftX", ""},
        {"N_View_Arrow_Big", ""},
        {"N_View_TimePoints_Never", ""},
        {"N_Playback_Renderer_EVR", ""},
        {"N_Playback_Splitter_Int_MOV", ""},
        {"N_VideoZoom_800", ""},
    };
    // Items are found by object name; an empty shortcut string expects an empty key sequence,
    // meaning no shortcut at all.
    for (const auto& item : items) {
        QAction* action = window.findChild<QAction*>(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->shortcut(), QKeySequence(item.shortcut)) << item.name;
    }
    // 25 GMT items from GMT-12 to GMT+12, zero shown as GMT+0.
    const QList<QAction*> zones = window.Menus().Menu(TMenuItem::N_View_TimeZone)->actions();
    ASSERT_EQ(zones.size(), 26);
    EXPECT_EQ(zones[1]->text(), "GMT-12");
    EXPECT_EQ(zones[13]->objectName(), "N_View_TimeZone_GMT24");
    EXPECT_EQ(zones[13]->text(), "GMT+0");
    EXPECT_EQ(zones[25]->text(), "GMT+12");
    // One language item per table.
    EXPECT_EQ(window.Menus().Menu(TMenuItem::N_View_Language)->actions().size(),
              static_cast<int>(Languages().size()));
}

TEST_F(MainWindowTest, FirstStartHasTheDesignDefaults) {
    TFormMain window;
    for (const char* name :
         {"N_View_Profile_GPS_G", "N_View_Graphics_S", "N_View_Graphics_G", "N_View_Refresh_Fast",
          "N_View_OpenStreetMaps2", "N_View_FileList", "N_View_Details"}) {
        // With the settings cleared, these checked states come from the menu's design alone.
        EXPECT_TRUE(window.Menus().Action(name)->isChecked()) << name;
    }
    EXPECT_FALSE(window.Menus().Action(TMenuItem::N_View_Graphics_H)->isChecked());
    // The fast refresh item, checked by default, gives a 100 ms sync interval.
    EXPECT_EQ(window.SyncIntervalMs(), 100);
}

TEST_F(MainWindowTest, MenuStatesAreStoredOnlyWhileTheyDifferFromTheDesign) {
    {
        TFormMain window;
        // The stored values are read only after this window is destroyed at the closing brace.
        window.Menus().Action(TMenuItem::N_View_Graphics_H)->trigger(); // on
        window.Menus().Action(TMenuItem::N_View_Details)->trigger();    // off
        window.Menus().Action(TMenuItem::N_View_Arrow_Small)->trigger();
        window.Menus().Action(TMenuItem::N_View_Refresh_Slow)->trigger();
        // Choosing the slow refresh item changes the sync interval to 1000 ms right away.
        EXPECT_EQ(window.SyncIntervalMs(), 1000);
    }
    EXPECT_EQ(Stored("N_View_Graphics_H"), "true");
    EXPECT_EQ(Stored("N_View_Details"), "false");
    // A radio group is saved whole: the new choice and the design choice it replaced.
    EXPECT_EQ(Stored("N_View_Arrow_Small"), "true");
    EXPECT_EQ(Stored("N_View_Arrow_Big"), "false");
    // Normal was neither the design choice nor the new one, so it has no entry at all.
    EXPECT_EQ(Stored("N_View_Arrow_Normal"), "<none>");
    {
        // A fresh window reads the stored states back, including the 1000 ms interval that comes
        // from the stored slow refresh item.
        TFormMain window;
        EXPECT_TRUE(window.Menus().Action(TMenuItem::N_View_Graphics_H)->isChecked());
        EXPECT_FALSE(window.Menus().Action(TMenuItem::N_View_Details)->isChecked());
        EXPECT_TRUE(window.Menus().Action(TMenuItem::N_View_Arrow_Small)->isChecked());
        EXPECT_FALSE(window.Menus().Action(TMenuItem::N_View_Arrow_Big)->isChecked());
        EXPECT_EQ(window.SyncIntervalMs(), 1000);
        // Back to the design state: nothing is left behind.
        window.Menus().Action(TMenuItem::N_View_Graphics_H)->trigger();
        window.Menus().Action(TMenuItem::N_View_Details)->trigger();
        // Choosing Big, the design choice, returns the arrow group to its design state, so both of
        // the group's stored entries go.
        window.Menus().Action(TMenuItem::N_View_Arrow_Big)->trigger();
    }
    for (const char* name :
         {"N_View_Graphics_H", "N_View_Details", "N_View_Arrow_Small", "N_View_Arrow_Big"}) {
        EXPECT_EQ(Stored(name), "<none>") << name;
    }
}

TEST_F(MainWindowTest, ALanguageIsAppliedLiveToMenusAndOpenWindows) {
    TFormMain window;
    // What's New is opened first, so the test can check that a window already open is retranslated
    // too.
    window.Menus().Action(TMenuItem::N_Help_WhatsNew)->trigger();
    auto* whatsNew = window.findChild<TFormWhatsNew*>();
    ASSERT_NE(whatsNew, nullptr);
    QAction* russian = window.Menus().Action("N_View_Language_ru");
    ASSERT_NE(russian, nullptr);
    russian->trigger();
    // The title is compared with Translate's answer after the switch, so the test needs no Russian
    // text of its own.
    EXPECT_EQ(window.Menus().Menu(TMenuItem::N_File)->title(), QString::fromStdString(Translate("N_File")));
    EXPECT_NE(window.Menus().Action(TMenuItem::N_File_Open)->text(), "Open");
    // In another language the item's text ends with the English word in parentheses; in English it
    // is just "Language".
    EXPECT_TRUE(window.Menus().Action(TMenuItem::N_View_Language)->text().endsWith("   ( Language )"));
    EXPECT_EQ(whatsNew->windowTitle(), QString::fromStdString(Translate("N_Help_WhatsNew")));
    EXPECT_NE(whatsNew->windowTitle(), "What's new");
    // The chosen language item is stored as true, like any other radio choice.
    EXPECT_EQ(Stored("N_View_Language_ru"), "true");

    // Switching back must restore the English texts, including composed ones such as "Other . . ."
    // and "400%".
    window.Menus().Action("N_View_Language_en")->trigger();
    EXPECT_EQ(window.Menus().Action(TMenuItem::N_File_Open)->text(), "Open");
    EXPECT_EQ(window.Menus().Action(TMenuItem::N_FileList_Refresh2)->text(), "Refresh File List");
    EXPECT_EQ(window.Menus().Action(TMenuItem::N_View_Language)->text(), "Language");
    EXPECT_EQ(window.Menus().Action(TMenuItem::N_VideoZoom_Other)->text(), "Other . . .");
    EXPECT_EQ(window.Menus().Action(TMenuItem::N_VideoZoom_400)->text(), "400%");
}

// The menu shows standard language codes; the tables' ids stay in the settings. The language
// chosen sets the locale of shown dates and numbers (the desktop here has none).
TEST_F(MainWindowTest, LanguageItemsShowStandardCodesAndSetTheShownLocale) {
    TFormMain window;
    const struct {
        const char* id;
        const char* caption;
        const char* locale;
    } cases[] = {
        {"by", "(be) Беларуская", "be_BY"}, {"ua", "(uk) Українська", "uk_UA"},
        {"nl", "(nl) Nederlands", "nl_NL"}, {"de", "(de) Deutsch", "de_DE"},
        {"ru", "(ru) Русский", "ru_RU"},    {"en", "(en) English", "C"},
    };
    // Captions show the standard code, such as be for the table id by and uk for ua. English maps
    // to the C locale, and the others to language_COUNTRY names.
    for (const auto& c : cases) {
        QAction* item = window.Menus().Action(QString("N_View_Language_") + c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->text(), QString::fromUtf8(c.caption));
        item->trigger();
        // The settings keep the table id, not the code shown in the menu.
        EXPECT_EQ(Stored((std::string("N_View_Language_") + c.id).c_str()), "true");
        EXPECT_EQ(ShownLocaleName(), c.locale) << c.id;
    }
}

TEST_F(MainWindowTest, EveryLanguageComesBackAfterARestart) {
    // Each language is chosen from English in one window, then checked in a second window built
    // after the tables are reloaded.
    for (size_t i = 0; i < Languages().size(); ++i) {
        const std::string id = Languages()[i].Id;
        SCOPED_TRACE(id);
        // Resetting to English first means no language chosen in a previous round is the starting
        // state.
        SetCurrentLanguage(EnglishLanguageIndex());
        {
            TFormMain window;
            window.Menus().Action(QString::fromStdString("N_View_Language_" + id))->trigger();
            // The first window is destroyed at the closing brace, before the restart is simulated.
            ASSERT_EQ(CurrentLanguageIndex(), static_cast<int>(i));
        }
        // A new start: the tables are loaded as the program does, then the window is built.
        LoadLanguages();
        TFormMain again;
        // The language index comes back from the stored item when the new window is built.
        EXPECT_EQ(CurrentLanguageIndex(), static_cast<int>(i));
        EXPECT_TRUE(again.Menus().Action(QString::fromStdString("N_View_Language_" + id))->isChecked());
    }
}

TEST_F(MainWindowTest, EveryMenuCaptionKeyIsInTheEnglishTableItself) {
    TFormMain window;
    const TLang& english = Languages()[EnglishLanguageIndex()];
    // Table keys are compared in lower case, so each name is lowered before the search.
    auto inTable = [&english](const QString& key) {
        const std::string lower = key.toLower().toStdString();
        for (const TLangItem& item : english.Items) {
            if (item.Key == lower) return true;
        }
        return false;
    };
    for (const TMenuDef& def : MainMenuTable()) {
        const QString name = def.Name;
        // Separators and column breaks have no caption to look up.
        if (def.Kind == TMenuKind::Separator || def.Kind == TMenuKind::ColumnBreak) continue;
        // Captions made of other keys, or numbers.
        if (name.contains(
                QRegularExpression("^N_VideoZoom_[0-9]+$|^N_Playback_Decoder_MS|^N_Playback_Splitter_Int_|"
                                   "^N_Help_Site_|^N_Playback_Renderer_NUL$"))) {
            // These names take their captions from other keys or from numbers; their keys are
            // checked in the explicit list below.
            continue;
        }
        // A name that is missing from the table and ends in a digit falls back to the name without
        // that one digit. For example, N_FileList_Refresh2, if absent, is checked as
        // N_FileList_Refresh.
        const QString key = inTable(name) || !name.back().isDigit() ? name : name.left(name.size() - 1);
        EXPECT_TRUE(inTable(key)) << key.toStdString();
    }
    // These are the keys behind the skipped names, plus other texts the window uses; each is
    // expected in the English table as written.
    for (const char* key :
         {"N_Playback_Decoder_MSVideo", "N_Playback_Decoder_MSAudio", "N_Playback_Decoder_Force",
          "N_Playback_Decoder_Auto", "N_Playback_Decoder_Never", "N_Playback_Splitter_Intern", "N_Help_Site",
          "N_Playback_Renderer_nul", "Volume", "PlaySpeed", "N_View_Time_LoopABHint", "Mes_ClearSettings",
          "Yes", "No", "Copy", "About_Version", "About_Text", "colorMainBG"}) {
        EXPECT_TRUE(inTable(key)) << key;
    }
}

TEST_F(MainWindowTest, ClosingWhileTheStartAwaitsTheScanIsSafe) {
    const std::string card = (test::BuildDir() / "sample-card").string();
    TFormMain window({QString::fromStdString(card)});
    window.show();
    // The close arrives while the start-up work waits for the library, the window's events going on.
    QTimer::singleShot(0, &window, &QWidget::close);
    // The zero-delay close runs from the events processed while the start-up work waits, so the
    // window closes in the middle of that work.
    window.RunStartWork();
    // Waiting lets the queued events finish; afterwards the file manager must be gone, not left
    // behind by the interrupted start.
    QTest::qWait(300);
    EXPECT_EQ(window.FileManager(), nullptr);
}

// A folder on the command line: the start-up work returns at once and the window stays live while
// the library reads it; the first entry opens once it is read.
TEST_F(MainWindowTest, TheStartOpensTheFirstEntryOfItsFolderOnceTheLibraryHasReadIt) {
    const std::string card = (test::BuildDir() / "sample-card").string();
    TFormMain window({QString::fromStdString(card)});
    window.show();
    // The start-up work returns before the library has read the folder, so no entry is open yet.
    window.RunStartWork();
    ASSERT_NE(window.FileManager(), nullptr);
    EXPECT_EQ(window.OpenEntry(), nullptr);
    // Polls up to 1500 times at 20 ms each, 30 seconds in all, while the event loop keeps running.
    for (int i = 0; i < 1500 && window.OpenEntry() == nullptr; ++i)
        QTest::qWait(20);
    ASSERT_NE(window.OpenEntry(), nullptr);
    // The first row is the one opened, and its first file comes from the sample card.
    EXPECT_EQ(window.OpenedRow(), 0);
    EXPECT_NE(window.OpenEntry()->Item.Files.front().Video.Path.find("sample-card"), std::string::npos);
    window.close();
}

TEST_F(MainWindowTest, BadInputGivesAnEmptyListOrItsEntriesNeverACrash) {
    namespace fs = std::filesystem;
    // The process id in the folder name gives each test process a folder of its own.
    const fs::path folder = fs::temp_directory_path() / ("korvant-bad-" + std::to_string(::getpid()));
    fs::create_directories(folder / "empty");
    std::ofstream(folder / "notes.txt") << "not a recording";
    // A recording cut off after a few bytes of its header.
    std::ofstream(folder / "broken.mp4", std::ios::binary) << std::string("\0\0\0\x20"
                                                                          "ftypisom",
                                                                          12);
    // The broken file's 12 bytes are written with an explicit length because the string begins
    // with NUL bytes; read as a C string, it would stop at the first byte and leave the file
    // empty.
    TFormMain window;
    // The paths mix an empty folder, a file that is not a recording, a truncated recording and a
    // path that doesn't exist.
    window.AddPaths({QString::fromStdString((folder / "empty").string()),
                     QString::fromStdString((folder / "notes.txt").string()),
                     QString::fromStdString((folder / "broken.mp4").string()),
                     QString::fromStdString((folder / "missing").string())});
    ASSERT_NE(window.FileManager(), nullptr);
    // Waits up to 20 seconds for the library to finish reading before the entries are counted.
    window.FileManager()->WaitIdle(true, 20000);
    const int entries = window.FileManager()->Model().EntryCount();
    EXPECT_LE(entries, 1); // at most the broken file, listed as not a video
    // Each listed row is opened; the test passes as long as none of these calls crashes.
    for (int row = 0; row < entries; ++row)
        window.OpenRecording(row, false);
    // The folder is removed only after the window has finished with its files.
    fs::remove_all(folder);
}

TEST_F(MainWindowTest, ToolWindowsOpenFromTheirMenuItems) {
    TFormMain window;
    const struct {
        const char* item;
        const char* windowClass;
    } tools[] = {{"N_File_Repair_Video", "korvant::TFormRepair"},
                 {"N_File_Convert_GPS", "korvant::TFormGPSLog"},
                 {"N_SetupDevice", "korvant::TFormSetupDevice"}};
    // Each tool item must be visible and enabled before it is triggered. The opened window is then
    // found by class name among the main window's visible children.
    for (const auto& tool : tools) {
        QAction* item = window.Menus().Action(tool.item);
        ASSERT_TRUE(item->isVisible() && item->isEnabled()) << tool.item;
        item->trigger();
        QWidget* opened = nullptr;
        for (QWidget* child : window.findChildren<QWidget*>()) {
            if (QString(child->metaObject()->className()) == tool.windowClass && child->isVisible())
                opened = child;
        }
        ASSERT_NE(opened, nullptr) << tool.item;
        opened->close();
    }
}
