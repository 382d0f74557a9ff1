/*
 * Accepts a path only when it is a regular file, in the running program's own folder, named after
 * the program with "_v" and a version; any filesystem error counts as no.
 */
#include "player/window/ReplacedProgramFile.h"

#include <regex>
#include <system_error>

namespace korvant {

bool IsReplacedProgramFile(const std::filesystem::path& candidate,
                           const std::filesystem::path& runningProgram) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status looks at a link itself, so a link is refused even when it points to a regular
    // file.
    const fs::file_status status = fs::symlink_status(candidate, error);
    if (error || !fs::is_regular_file(status)) return false;
    const fs::path folder = fs::weakly_canonical(candidate.parent_path(), error);
    if (error) return false;
    const fs::path ownFolder = fs::weakly_canonical(runningProgram.parent_path(), error);
    if (error || folder != ownFolder) return false;
    static const std::regex version("[0-9]+(\\.[0-9]+)*");
    // With the program "player", "player_v1.2.3" passes, while "player_v" and "player_v1." do not.
    const std::string prefix = runningProgram.filename().string() + "_v";
    const std::string name = candidate.filename().string();
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::regex_match(name.substr(prefix.size()), version);
}

} // namespace korvant
