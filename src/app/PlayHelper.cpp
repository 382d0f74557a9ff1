// korvant play runs the helper korvant-play that lies beside korvant: the GStreamer pipeline and
// its libraries are loaded only by the command that plays.
#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace korvant::cli {

namespace {

constexpr const char* PlayHelperName = "korvant-play";

// The shared libraries the helper needs beyond the engine's, and the Debian package of each.
struct TPlayLibrary {
    const char* Soname;
    const char* Package;
};
constexpr TPlayLibrary PlayLibraries[] = {
    {"libgstreamer-1.0.so.0", "libgstreamer1.0-0"},
    {"libgstapp-1.0.so.0", "libgstreamer-plugins-base1.0-0"},
    {"libgstvideo-1.0.so.0", "libgstreamer-plugins-base1.0-0"},
    {"libgstaudio-1.0.so.0", "libgstreamer-plugins-base1.0-0"},
    {"libgstpbutils-1.0.so.0", "libgstreamer-plugins-base1.0-0"},
};

std::filesystem::path OwnFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace

int RunPlayHelper(const std::vector<std::string>& args) {
    for (const TPlayLibrary& library : PlayLibraries) {
        void* handle = ::dlopen(library.Soname, RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            std::cerr << "korvant play: GStreamer is missing (" << library.Soname
                      << "); install the Debian package " << library.Package << "\n";
            return 1;
        }
        ::dlclose(handle);
    }
    const std::filesystem::path helper = OwnFolder() / PlayHelperName;
    std::vector<std::string> texts{helper.string()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::cout.flush();
    ::execv(helper.c_str(), argv.data());
    std::cerr << "korvant play: cannot start " << helper.string() << ": " << std::strerror(errno)
              << "; the player's playback helper comes with KORVANT PLAYER (reinstall the package "
                 "korvant-player)\n";
    return 1;
}

} // namespace korvant::cli
