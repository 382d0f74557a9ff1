// After a self-update the old program stays beside the new one as NAME_vVERSION and the new
// program is started with "/del" and that path. Only such a file may be deleted: a regular file
// (not a link) in the running program's own folder named after the program + "_v" + a version.
#pragma once

#include <filesystem>

namespace korvant {

bool IsReplacedProgramFile(const std::filesystem::path& candidate,
                           const std::filesystem::path& runningProgram);

} // namespace korvant
