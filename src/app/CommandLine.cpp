/*
 * Reads command arguments into positional words, flags, option values and unknown options, and
 * lets a long command learn of Ctrl+C or SIGTERM through one shared atomic flag. A command calls
 * ParseArguments first, creates a TInterruptGuard before its long work and polls Interrupted from
 * its progress callbacks; the guard's destructor puts back the handlers it replaced.
 * PrintJsonDocuments writes the documents a command has collected.
 */
#include "app/CommandLine.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace korvant::cli {

// A lone "-" and any word not starting with '-' are positional, as is everything after "--". A
// flag written with "=value" counts as unknown. A valued option takes "=value" or the next
// argument, and the last one given wins. A valued option at the end with nothing after it is
// unknown.
TArguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                          const std::set<std::string>& valued) {
    TArguments out;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.Positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = a.find('=');
        const std::string name = a.substr(0, eq);
        if (flags.count(name) && eq == std::string::npos) {
            out.Flags.insert(name);
        } else if (valued.count(name)) {
            if (eq != std::string::npos)
                out.Values[name] = a.substr(eq + 1);
            else if (i + 1 < args.size())
                out.Values[name] = args[++i];
            else
                out.Unknown.push_back(a);
        } else {
            out.Unknown.push_back(a);
        }
    }
    return out;
}

namespace {
std::atomic<bool> interrupted{false};
// Only sets the atomic flag; long work sees it by polling Interrupted.
extern "C" void OnInterrupt(int) {
    interrupted = true;
}
} // namespace

TInterruptGuard::TInterruptGuard() {
    // Cleared on construction, so an interrupt seen under an earlier guard does not carry over.
    interrupted = false;
    previousInt_ = std::signal(SIGINT, OnInterrupt);
    previousTerm_ = std::signal(SIGTERM, OnInterrupt);
}

TInterruptGuard::~TInterruptGuard() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
}

bool TInterruptGuard::Interrupted() {
    return interrupted.load();
}

void PrintJsonDocuments(const std::vector<std::string>& documents) {
    // One document is printed on its own; several become a JSON array with one document per line.
    if (documents.size() == 1) {
        std::cout << documents.front() << "\n";
        return;
    }
    std::cout << "[";
    for (size_t i = 0; i < documents.size(); ++i)
        std::cout << (i > 0 ? ",\n" : "") << documents[i];
    std::cout << "]\n";
}

} // namespace korvant::cli
