// korvant copy ENTRY_PATH... -o DIR [--force]: the files of recordings (videos with their track
// files and matched logs, as the library groups them) copied into DIR with their times and lock.
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "infra/MainThread.h"
#include "library/FileCopy.h"
#include "library/FileManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

namespace korvant::cli {

namespace {

namespace fs = std::filesystem;

// Replaces only with --force; without it an existing different target is kept and named.
class TCopyPrompt : public TConsolePrompt {
public:
    explicit TCopyPrompt(bool force) : TConsolePrompt("copy", {.FreshLine = true}), force_(force) {}
    bool AskYesNo(const std::string&, const TResult& question) override {
        if (force_) return true;
        // The question's lines: the "exists" text, the path, a blank and the question.
        const auto& lines = question.Lines();
        const std::string path = lines.size() > 1 && !lines[1].empty() ? lines[1].front().Text : "";
        std::cerr << "\nkorvant copy: " << path << ": exists and differs; kept (--force replaces it)\n";
        return false;
    }

private:
    bool force_;
};

bool IsBelow(const fs::path& file, const fs::path& folder) {
    const std::string f = file.lexically_normal().string();
    std::string d = folder.lexically_normal().string();
    if (!d.empty() && d.back() != '/') d += '/';
    return f.compare(0, d.size(), d) == 0;
}

// The recordings named (a clip, or every clip below a folder) with their own side files.
TFileItem ChosenFiles(TFileManager& manager, const std::vector<fs::path>& wanted) {
    TFileItem chosen;
    std::set<std::string> taken;
    for (const fs::path& want : wanted)
        for (int k = 0; k < manager.ItemCount(); ++k) {
            TFileItem item;
            manager.GetItem(k, item);
            for (const TFileItemSubitem& f : item.Files) {
                const fs::path video = fs::absolute(f.Video.Path).lexically_normal();
                const bool match = fs::is_directory(want) ? IsBelow(video, want) : video == want;
                if (match && taken.insert(video.string()).second) chosen.Files.push_back(f);
            }
        }
    return chosen;
}

} // namespace

int RunCopy(const std::vector<std::string>& args) {
    const TArguments a = ParseArguments(args, {"--force"}, {"-o"});
    if (!a.Unknown.empty()) {
        std::cerr << "korvant copy: unknown option " << a.Unknown.front() << "\n";
        return 2;
    }
    if (a.Positional.empty() || !a.Values.count("-o")) {
        std::cerr << "korvant copy: usage: korvant copy ENTRY_PATH... -o DIR [--force]\n";
        return 2;
    }
    std::vector<fs::path> wanted;
    TDirectMainThread mainThread;
    TFileManager manager(false, true, {}, mainThread);
    for (const std::string& path : a.Positional) {
        std::error_code error;
        if (!fs::exists(path, error)) {
            std::cerr << "korvant copy: " << path << ": no such file or folder\n";
            return 1;
        }
        const fs::path absolute = fs::absolute(path).lexically_normal();
        wanted.push_back(absolute);
        // The clip's folder, so that its track files and logs are matched to it.
        manager.AddPath(fs::is_directory(absolute) ? absolute.string() : absolute.parent_path().string());
    }
    const TInterruptGuard interrupt;
    while (!manager.WaitIdle(false, 200))
        if (TInterruptGuard::Interrupted()) {
            std::cerr << "korvant copy: interrupted\n";
            return 130;
        }
    manager.Terminate();
    const TFileItem chosen = ChosenFiles(manager, wanted);
    if (chosen.Files.empty()) {
        std::cerr << "korvant copy: no recording found in the paths given\n";
        return 1;
    }

    TCopyPrompt prompt(a.Has("--force"));
    TFormCopyThread copy(chosen, a.Values.at("-o"), prompt);
    copy.Start();
    const bool tty = ::isatty(2);
    while (!copy.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (TInterruptGuard::Interrupted()) copy.Terminate();
        if (tty) {
            const int64_t percent = copy.CopiedBytes() * 100 / std::max<int64_t>(1, copy.TotalBytes());
            std::fprintf(stderr, "\rkorvant copy: %d / %d  %3d%%  %lld Mb",
                         std::min(copy.CurrentIndex() + 1, copy.FileCount()), copy.FileCount(),
                         static_cast<int>(std::min<int64_t>(percent, 100)),
                         static_cast<long long>(copy.CopiedBytes() / 1024 / 1024));
        }
    }
    copy.Wait();
    if (tty) std::fprintf(stderr, "\n");
    if (copy.Terminated()) {
        std::cerr << "korvant copy: interrupted; " << copy.CopiedCount()
                  << " files copied, the file being copied was removed\n";
        return 130;
    }
    std::cout << copy.CopiedCount() << " copied, " << copy.SkippedCount() << " skipped, "
              << copy.FailedCount() << " failed\n";
    return copy.FailedCount() == 0 ? 0 : 1;
}

} // namespace korvant::cli
