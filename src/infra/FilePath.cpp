/*
 * Splits and joins paths with "/" as the only separator, mostly by way of std::filesystem::path.
 */
#include "infra/FilePath.h"

#include <filesystem>

namespace korvant {

namespace fs = std::filesystem;

bool IsPathSeparator(char c) {
    return c == fs::path::preferred_separator;
}

std::string FileNameOf(std::string_view path) {
    return fs::path(path).filename().string();
}

std::string FolderOf(std::string_view path) {
    // Trailing separators go first (a lone "/" stays), so "/a/b/" has parent "/a".
    while (path.size() > 1 && IsPathSeparator(path.back()))
        path.remove_suffix(1);
    return fs::path(path).parent_path().string();
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (joined.empty() || !IsPathSeparator(joined.back())) joined += fs::path::preferred_separator;
    joined += name;
    return joined;
}

size_t ExtensionDot(std::string_view path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    // The dot's place in the name maps back into the path: "/a/b.mov" has name "b.mov" with its
    // dot at 1, giving 8 - 5 + 1 = 4.
    return dot == std::string::npos ? std::string_view::npos : path.size() - name.size() + dot;
}

std::string WithoutExtension(std::string_view path) {
    const size_t dot = ExtensionDot(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

} // namespace korvant
