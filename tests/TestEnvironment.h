// What every test program sets up before its tests: settings in a folder of the test run, never
// the user's own configuration, and texts in English.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace korvant::test {

// Returns the settings folder, removed again by RemoveTestEnvironment.
inline std::filesystem::path PrepareTestEnvironment() {
    const char* build = std::getenv("KORVANT_BUILD");
    const std::filesystem::path root =
        build != nullptr ? std::filesystem::path(build) : std::filesystem::temp_directory_path();
    const auto config = root / "test-config" / std::to_string(::getpid());
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    return config;
}

inline void RemoveTestEnvironment(const std::filesystem::path& config) {
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
}

} // namespace korvant::test
