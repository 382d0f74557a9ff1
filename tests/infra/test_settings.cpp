/*
 * Tests the settings store. Values are kept as text in an ini file inside a product folder under
 * XDG_CONFIG_HOME, and are read back as int, float, bool or string, falling back to a default when
 * missing or unreadable. The fixture points XDG_CONFIG_HOME at a temporary folder for each test
 * and restores or unsets the earlier value afterwards. Further tests cover key paths mapped to
 * files, hand-written and broken files, concurrent writers, the installation id, remembered GPS
 * formats and the version.
 */
#include "infra/Program.h"
#include "infra/Reg.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvant;
using korvant::test::ReadFile;
using korvant::test::TTempDir;
using korvant::test::WriteFile;

namespace {

// Every test gets its own configuration folder; the user's real one is never touched.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before the override, so TearDown can put back the old value or unset a variable
        // that was never set.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old != nullptr) saved_ = old;
        hadValue_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadValue_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::path ProgramFile() const { return home_ / "KORVANT PLAYER" / "KORVANT PLAYER.ini"; }
    std::filesystem::path EarlierEditionFile() const {
        return home_ / "KORVANT PLAYER" / "Kovidar Viewer.ini";
    }

    TTempDir home_{"settings"};
    std::string saved_;
    bool hadValue_ = false;
};

} // namespace

TEST_F(Settings, KeyPathsMapToFilesInTheProductFolder) {
    EXPECT_EQ(SettingsFolder(), home_ / "KORVANT PLAYER");
    EXPECT_EQ(RegistryKeyFile(TRegRoot::CurrentUser, ProgramKeyPath), ProgramFile());
    EXPECT_EQ(RegistryKeyFile(TRegRoot::CurrentUser, EarlierEditionKeyPath), EarlierEditionFile());
    // A key path that climbs with ".." or has no key below "\Software\" maps to no file.
    EXPECT_EQ(RegistryKeyFile(TRegRoot::CurrentUser, "\\Software\\..\\"), std::nullopt);
    EXPECT_EQ(RegistryKeyFile(TRegRoot::CurrentUser, "\\Software\\"), std::nullopt);

    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(SettingsFolder().filename(), "KORVANT PLAYER");
    // The fallback is the folder named ".config", as the XDG rules give for home.
    EXPECT_EQ(SettingsFolder().parent_path().filename(), ".config");
}

TEST_F(Settings, ValuesAreTextAndReadBackByType) {
    EXPECT_FALSE(std::filesystem::exists(ProgramFile()));
    WriteSettingInt("volume", 55);
    WriteSettingBool("col_sort_dur", false);
    // Non-ASCII letters and a comma with a space are kept exactly as written.
    WriteSetting("copyFolder", "/home/user/Видео, мои");
    WriteSetting("mapPostAction", "a=1; b = \"x\"");
    EXPECT_EQ(ReadSettingInt("volume", 100), 55);
    EXPECT_EQ(ReadSetting("volume"), "55");
    EXPECT_FALSE(ReadSettingBool("col_sort_dur", true));
    EXPECT_EQ(ReadSetting("col_sort_dur"), "false");
    EXPECT_EQ(ReadSetting("copyFolder"), "/home/user/Видео, мои");
    EXPECT_EQ(ReadSetting("mapPostAction"), "a=1; b = \"x\"");
    // The file is plain text that people can read and edit.
    const std::string text = ReadFile(ProgramFile());
    EXPECT_NE(text.find("volume=55"), std::string::npos) << text;
    // A bool is stored as "false" and an int as its decimal digits.
    EXPECT_NE(text.find("col_sort_dur=false"), std::string::npos) << text;

    DeleteSetting("volume");
    EXPECT_EQ(ReadSettingInt("volume", 100), 100);
    // Deleting removes the key from the file, not just its value.
    EXPECT_EQ(ReadFile(ProgramFile()).find("volume"), std::string::npos);
}

TEST_F(Settings, TypedReadsFallBackToTheDefault) {
    struct Case {
        const char* stored; // nullptr: the value is missing
        int asInt;
        double asFloat;
        bool asBool; // read with default true
    } cases[] = {
        {"true", -1, -1, true},  {"false", -1, -1, false}, {"True", -1, -1, true},
        {"FALSE", -1, -1, true}, {"1", 1, 1, true},        {"0,5", -1, 0.5, true},
        {"0.5", -1, 0.5, true},  {"-12", -12, -12, true},  {" 7 ", 7, 7, true},
        {"12x", -1, -1, true},   {"1.2,3", -1, -1, true},  {"99999999999", -1, 99999999999.0, true},
        {"", -1, -1, true},      {nullptr, -1, -1, true},
    };
    // Int reads accept only a whole integer within int range, spaces trimmed: " 7 " gives 7, while
    // "12x", "0,5" and "99999999999" give the default. Float accepts ',' or '.' as the point, and
    // only the exact text "false" reads as false, so "FALSE" gives the default true.
    for (const auto& c : cases) {
        if (c.stored) {
            WriteSetting("v", c.stored);
        } else {
            DeleteSetting("v");
        }
        const char* shown = c.stored ? c.stored : "(missing)";
        EXPECT_EQ(ReadSettingInt("v", -1), c.asInt) << shown;
        EXPECT_DOUBLE_EQ(ReadSettingFloat("v", -1), c.asFloat) << shown;
        EXPECT_EQ(ReadSettingBool("v", true), c.asBool) << shown;
        // An empty or missing value reads as the default string too.
        if (!c.stored || !*c.stored) {
            EXPECT_EQ(ReadSetting("v", "def"), "def");
        }
    }
}

TEST_F(Settings, FilesWrittenByHandReadSafely) {
    std::filesystem::create_directories(ProgramFile().parent_path());
    // A value of another type reads as the default; an unquoted list is taken as text.
    WriteFile(ProgramFile(),
              "[General]\nblob=@ByteArray(abc)\ngps=NMEA, Mio\nnum=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
    // Values written as @ByteArray or @Variant are not plain text, so they read as the default.
    EXPECT_EQ(ReadSetting("blob", "def"), "def");
    EXPECT_EQ(ReadSetting("num", "def"), "def");
    // An unquoted "NMEA, Mio" reads as a list and comes back joined by "," without the space.
    EXPECT_EQ(ReadSetting("gps"), "NMEA,Mio");

    // A broken file reads as empty and a read leaves it as it was.
    const std::string broken = std::string("\x00\x01garbage without equals\n[General\nvolume=5\n", 40);
    WriteFile(ProgramFile(), broken);
    EXPECT_EQ(ReadSettingInt("volume", 100), 100);
    EXPECT_EQ(ReadSetting("volume", "d"), "d");
    // A failed read does not rewrite the file.
    EXPECT_EQ(ReadFile(ProgramFile()), broken);
    // A write still succeeds and makes the file whole again.
    WriteSettingInt("panel_Right", 300);
    EXPECT_EQ(ReadSettingInt("panel_Right", 0), 300);
}

TEST_F(Settings, ClearRemovesEveryValueAndTheNextWriteRecreatesThem) {
    WriteSetting("a", "1");
    WriteSetting("b", "2");
    ClearSettings();
    EXPECT_EQ(ReadSetting("a", "gone"), "gone");
    EXPECT_EQ(ReadSetting("b", "gone"), "gone");
    WriteSetting("c", "3");
    EXPECT_EQ(ReadSetting("c"), "3");
    EXPECT_EQ(ReadSetting("a", "gone"), "gone");
}

TEST_F(Settings, ThreadsAndProcessesWritingAtOnceLoseNothing) {
    // Four threads and three processes each write 15 keys, 105 in all.
    constexpr int perWriter = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perWriter; ++i)
                WriteSettingInt("t" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<pid_t> children;
    for (int p = 0; p < 3; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < perWriter; ++i)
                WriteSettingInt("p" + std::to_string(p) + "_" + std::to_string(i), i);
            // _exit leaves the child without running the parent's atexit handlers or gtest
            // teardown.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    int missing = 0;
    for (const char* prefix : {"t0_", "t1_", "t2_", "t3_", "p0_", "p1_", "p2_"})
        for (int i = 0; i < perWriter; ++i)
            if (ReadSettingInt(prefix + std::to_string(i), -1) != i) ++missing;
    EXPECT_EQ(missing, 0);
    // No temporary or lock file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(ProgramFile().parent_path()))
        EXPECT_EQ(entry.path(), ProgramFile());
}

TEST_F(Settings, InstallationIdIsMadeOnceOrTakenFromTheEarlierEdition) {
    const std::string id = LoadInstallationId();
    // A new id is 11 ASCII letters.
    ASSERT_EQ(id.size(), 11u);
    for (char c : id)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << id;
    EXPECT_EQ(ReadSetting("id"), id);
    // A second load returns the stored id rather than making a new one.
    EXPECT_EQ(LoadInstallationId(), id);

    WriteRegistryString(TRegRoot::CurrentUser, EarlierEditionKeyPath, "id", "EarlierOne");
    EXPECT_TRUE(std::filesystem::exists(EarlierEditionFile()));
    // An id in the earlier edition's file wins and is copied into the program's own file.
    EXPECT_EQ(LoadInstallationId(), "EarlierOne");
    EXPECT_EQ(ReadSetting("id"), "EarlierOne");
}

TEST_F(Settings, SeenFormatsGrowOnceEachAndSurviveAReset) {
    LoadProgramIdentity();
    // In a fresh folder no format has been seen and no update check is due.
    EXPECT_EQ(SeenGpsFormats(), "");
    EXPECT_FALSE(UpdateCheckAfterScan());

    RememberDevice("NMEA");
    // A format not seen before asks for an update check after the scan.
    EXPECT_TRUE(UpdateCheckAfterScan());
    SetUpdateCheckAfterScan(false);
    for (const char* seen : {"nmea", "NME", ""})
        RememberDevice(seen); // already in the list
    EXPECT_FALSE(UpdateCheckAfterScan());
    RememberDevice("GS600");
    // Formats are kept in the order first seen, joined by ",".
    EXPECT_EQ(SeenGpsFormats(), "NMEA,GS600");
    EXPECT_EQ(ReadSetting("gps"), "NMEA,GS600");

    WriteSettingInt("volume", 20);
    const std::string id = InstallationId();
    // Drops every other value but keeps the id and the seen formats.
    ClearSettingsKeepingIdentity();
    EXPECT_EQ(ReadSettingInt("volume", 100), 100);
    EXPECT_EQ(ReadSetting("id"), id);
    EXPECT_EQ(ReadSetting("gps"), "NMEA,GS600");

    RunBrowserFixOnce();
    // The fix is recorded as "done" in the "IEFix" key.
    EXPECT_EQ(ReadSetting("IEFix"), "done");
}

// What the engine reported, stored by the window: names as RememberDevice keeps them, and a cut's
// folder as the absolute folder it names (a terminal's "." is where it ran).
TEST_F(Settings, WindowStoresWhatTheEngineReported) {
    LoadProgramIdentity();
    RememberDevices({"movGoPro", "NMEA", "nmea"});
    // "nmea" is dropped as the same name as "NMEA", whatever the case.
    EXPECT_EQ(ReadSetting("gps"), "movGoPro,NMEA");

    const std::string cwd = std::filesystem::current_path().string();
    const struct {
        std::string Folder, Stored;
    } cases[] = {
        {"/media/card/out", "/media/card/out"}, {".", cwd}, {"clips/../out", cwd + "/out"}, {"/", "/"}};
    for (const auto& c : cases) {
        // A relative folder is made absolute against the current folder and normalized, so
        // "clips/../out" is stored as cwd + "/out".
        RememberCopyFolder(c.Folder);
        EXPECT_EQ(ReadSetting("copyFolder"), c.Stored) << c.Folder;
    }
    RememberCopyFolder(""); // nothing named: the last folder stays
    EXPECT_EQ(ReadSetting("copyFolder"), "/");
}

TEST(ProgramVersion, ComesFromTheProjectVersion) {
    // The short version is the first two parts of the four-part one.
    EXPECT_EQ(ProgramVersion(), "1.0");
    EXPECT_EQ(ProgramVersionFull(), "1.0.0.0");
}
