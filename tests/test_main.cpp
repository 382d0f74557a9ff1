// Every test program starts here: settings go to a folder of the test run, never to the
// user's own configuration, and texts come out in English.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* build = std::getenv("KORVANT_BUILD");
    const std::filesystem::path root =
        build != nullptr ? std::filesystem::path(build) : std::filesystem::temp_directory_path();
    const auto config = root / "test-config" / std::to_string(::getpid());
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Texts in English whatever the machine's language.
    ::setenv("LC_ALL", "C", 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return result;
}
