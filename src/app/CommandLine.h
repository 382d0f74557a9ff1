// Command-line parsing shared by every korvant subcommand: options may stand before or after
// the file names; "--" ends the options.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvant::cli {

struct TArguments {
    std::vector<std::string> Positional;
    std::set<std::string> Flags;               // "--json"
    std::map<std::string, std::string> Values; // "--out=FILE" or "--out FILE"
    std::vector<std::string> Unknown;

    bool Has(const std::string& flag) const { return Flags.count(flag) != 0; }
};

// `flags` take no value, `valued` take one.
TArguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                          const std::set<std::string>& valued);

// Ctrl-C and SIGTERM while a long job runs: the job polls Interrupted() and stops cleanly;
// the previous handlers come back when the guard ends.
class TInterruptGuard {
public:
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;
    static bool Interrupted();

private:
    void (*previousInt_)(int);
    void (*previousTerm_)(int);
};

// One document as it is; several as a JSON array, one per line.
void PrintJsonDocuments(const std::vector<std::string>& documents);

int RunInfo(const std::vector<std::string>& args);
int RunTelemetry(const std::vector<std::string>& args);
int RunCut(const std::vector<std::string>& args);
int RunScan(const std::vector<std::string>& args);
int RunRepair(const std::vector<std::string>& args);
// `play` itself, in the helper korvant-play; korvant hands the command over to it.
int RunPlay(const std::vector<std::string>& args);
int RunPlayHelper(const std::vector<std::string>& args);

} // namespace korvant::cli
