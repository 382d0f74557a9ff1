// Runs the korvant command line from tests.
#pragma once

#include "TestSupport.h"

#include <string>

namespace korvant::test {

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

inline TRun RunKorvant(const std::string& args) {
    TTempDir dir("cli");
    // Only stderr is redirected, into a file that is read back after the run; args go in unquoted,
    // so callers quote paths themselves.
    const std::string command =
        (BinDir() / "korvant").string() + " " + args + " 2>" + (dir / "stderr").string();
    TShellRun shell = RunShell(command);
    return {shell.Status, std::move(shell.Out), ReadFile(dir / "stderr")};
}

} // namespace korvant::test
