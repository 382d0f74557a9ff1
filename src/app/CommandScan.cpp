// korvant scan PATH…: the library as the file list shows it, for the given folders and files only.
#include "app/CommandLine.h"
#include "infra/MainThread.h"
#include "infra/UtilsStr.h"
#include "library/FileManager.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

namespace korvant::cli {

namespace {

// Builds one entry as a JSON object. Locked, State, Width and Height are written as plain numbers;
// names and paths are quoted.
std::string EntryJson(const TFileItem& item) {
    const TVideoFileItem& s = item.Summary.Video;
    std::ostringstream out;
    out << "{\"Name\":" << JsonQuote(s.Name) << ",\"DateText\":" << JsonQuote(item.DateText)
        << ",\"DurationText\":" << JsonQuote(item.DurationText)
        << ",\"SizeText\":" << JsonQuote(item.SizeText)
        << ",\"DistanceText\":" << JsonQuote(item.DistanceText)
        << ",\"SpeedText\":" << JsonQuote(item.SpeedText)
        << ",\"ResolutionText\":" << JsonQuote(item.ResolutionText) << ",\"Location\":" << JsonQuote(s.Path)
        << ",\"Locked\":" << static_cast<int>(s.Locked) << ",\"Files\":[";
    // A comma goes before every element except the first, so an entry with no files gives
    // "Files":[].
    for (size_t k = 0; k < item.Files.size(); ++k) {
        const TFileItemSubitem& f = item.Files[k];
        out << (k ? "," : "") << "{\"Path\":" << JsonQuote(f.Video.Path)
            << ",\"DurationMs\":" << f.Video.DurationMs << ",\"State\":" << static_cast<int>(f.Video.State)
            << ",\"Locked\":" << static_cast<int>(f.Video.Locked) << ",\"Width\":" << f.Video.Width
            << ",\"Height\":" << f.Video.Height << ",\"Track\":" << JsonQuote(f.Track.Path)
            << ",\"Log\":" << JsonQuote(f.Log.Path) << "}";
    }
    out << "]}";
    return out.str();
}

void PrintEntryText(const TFileItem& item) {
    const TVideoFileItem& s = item.Summary.Video;
    // Locked 1 prints "locked" and 2 prints "partly locked". Any other value prints "unlocked".
    const char* lock = s.Locked == 1 ? "locked" : (s.Locked == 2 ? "partly locked" : "unlocked");
    std::cout << s.Name << "\n"
              << "  Date and Time: " << item.DateText << "\n"
              << "  Duration: " << item.DurationText << "\n"
              << "  Mb: " << item.SizeText << "\n"
              << "  km: " << item.DistanceText << "\n"
              << "  km/h: " << item.SpeedText << "\n"
              << "  Resolution: " << item.ResolutionText << "\n"
              << "  File Location: " << s.Path << "\n"
              << "  Lock: " << lock << "\n";
    for (const TFileItemSubitem& f : item.Files) {
        std::cout << "  - " << f.Video.Path << " (" << f.Video.DurationMs << " ms, state "
                  << static_cast<int>(f.Video.State) << (f.Video.Locked ? ", locked" : "") << ")\n";
        // The track and log lines appear only when the file has such a path.
        if (!f.Track.Path.empty()) std::cout << "    track: " << f.Track.Path << "\n";
        if (!f.Log.Path.empty()) std::cout << "    log: " << f.Log.Path << "\n";
    }
}

} // namespace

int RunScan(const std::vector<std::string>& args) {
    // Both options are flags; scan takes no valued options.
    const TArguments parsed = ParseArguments(args, {"--json", "--no-telemetry"}, {});
    if (!parsed.Unknown.empty()) {
        std::cerr << "korvant scan: unknown option " << parsed.Unknown.front() << "\n";
        return 2;
    }
    if (parsed.Positional.empty()) {
        std::cerr << "korvant scan: no folder or file given\n";
        return 2;
    }
    // Every path is checked before any scanning starts, and the first missing one exits with 1.
    // The error code makes exists() return false instead of throwing.
    for (const std::string& path : parsed.Positional) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            std::cerr << "korvant scan: " << path << ": no such file or folder\n";
            return 1;
        }
    }
    TDirectMainThread mainThread;
    // Telemetry is read during the scan unless --no-telemetry is given.
    TFileManager manager(false, !parsed.Has("--no-telemetry"), {}, mainThread);
    for (const std::string& path : parsed.Positional)
        manager.AddPath(path);
    TInterruptGuard interrupt;
    // Waits in 200 ms steps until the manager is idle, checking for Ctrl-C between steps. An
    // interrupt exits with 130 and prints no entries.
    while (!manager.WaitIdle(false, 200))
        if (TInterruptGuard::Interrupted()) {
            std::cerr << "korvant scan: interrupted\n";
            return 130;
        }
    // The manager is terminated before its items are read, so the list no longer changes while it
    // is copied.
    manager.Terminate();
    const int count = manager.ItemCount();
    std::vector<TFileItem> items;
    for (int k = 0; k < count; ++k) {
        TFileItem item;
        manager.GetItem(k, item);
        // Items with no files are dropped, so both outputs and the final count cover only the kept
        // entries.
        if (!item.Files.empty()) items.push_back(std::move(item));
    }
    if (parsed.Has("--json")) {
        std::cout << "{\"entries\":[";
        for (size_t k = 0; k < items.size(); ++k)
            std::cout << (k ? "," : "") << EntryJson(items[k]);
        std::cout << "]}\n";
    } else {
        for (const TFileItem& item : items)
            PrintEntryText(item);
        // One item gives "1 entry"; any other count, including 0, gives "N entries".
        std::cout << items.size() << (items.size() == 1 ? " entry\n" : " entries\n");
    }
    return 0;
}

} // namespace korvant::cli
