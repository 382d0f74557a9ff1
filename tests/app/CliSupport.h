// Runs the korvant command line from tests.
#pragma once

#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace korvant::test {

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

inline TRun RunKorvant(const std::string& args) {
    TTempDir dir("cli");
    const std::string command =
        (BinDir() / "korvant").string() + " " + args + " 2>" + (dir / "stderr").string();
    TRun run{};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "", ""};
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadFile(dir / "stderr");
    return run;
}

} // namespace korvant::test
