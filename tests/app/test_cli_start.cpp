// The command line loads only the engine: no window toolkit, browser, OpenGL, GStreamer or
// libav* library is mapped for `korvant --version`; the repair helper may load libav*.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace korvant;

namespace {

// Every library the loader maps while the program runs, by file name.
std::set<std::string> LoadedLibraries(const std::string& commandLine) {
    const auto run = test::RunShell("LD_DEBUG=files " + commandLine + " 2>&1 >/dev/null");
    std::set<std::string> names;
    const std::regex file(R"(file=([^ \[]+) \[)");
    for (std::sregex_iterator i(run.Out.begin(), run.Out.end(), file), end; i != end; ++i)
        names.insert((*i)[1].str());
    return names;
}

std::vector<std::string> Forbidden(const std::set<std::string>& names, bool allowLibav) {
    const std::regex window(R"((^|/)lib(Qt6(Gui|Widgets|OpenGL|Qml|Quick|WebEngine)|GL|EGL|GLX|gst)[^/]*$)");
    const std::regex libav(R"((^|/)libav[^/]*$)");
    std::vector<std::string> found;
    for (const std::string& name : names) {
        if (std::regex_search(name, window) || (!allowLibav && std::regex_search(name, libav)))
            found.push_back(name);
    }
    return found;
}

} // namespace

TEST(CliStart, VersionLoadsTheEngineOnly) {
    const std::string korvant = test::ShellQuote((test::BinDir() / "korvant").string());
    const auto version = test::RunShell(korvant + " --version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_TRUE(version.Out.starts_with("korvant ")) << version.Out;

    const auto names = LoadedLibraries(korvant + " --version");
    ASSERT_FALSE(names.empty()) << "the loader reported nothing";
    EXPECT_TRUE(names.count("libQt6Core.so.6")) << "the list should hold the engine's own libraries";
    EXPECT_EQ(Forbidden(names, false), std::vector<std::string>{});
}

TEST(CliStart, RepairHelperLoadsNoWindowLibraries) {
    const auto names = LoadedLibraries(test::ShellQuote((test::BinDir() / "korvant-recover").string()));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(Forbidden(names, true), std::vector<std::string>{});
}

TEST(CliStart, PlayRunsItsHelper) {
    // A file that is not there: the helper answers, not an unknown command.
    const auto run = test::RunShell(test::ShellQuote((test::BinDir() / "korvant").string()) +
                                    " play /nonexistent/clip.mp4 2>&1");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Out.find("korvant play"), std::string::npos) << run.Out;
}
