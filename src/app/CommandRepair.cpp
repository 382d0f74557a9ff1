// korvant repair BROKEN --ref GOOD [--fast | -o OUT]: a recording whose writing was interrupted,
// restored with the help of an intact recording from the same recorder.
// korvant repair --undo FILE: the file as it was before its fast repair.
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "editing/repair/FileRecoverHeader.h"
#include "editing/repair/FileRecoverMD.h"
#include "infra/Translate.h"
#include "infra/UtilsFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace korvant::cli {

namespace {
// A size that is a whole number of 32 MiB often means a damaged file system on the card.
TResult DiskCheckWarning(const std::filesystem::path& file) {
    // If absolute() fails, ec is ignored and the empty path matches only a mount point that is
    // itself empty.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    // These defaults are used in the fsck hint when no mount point contains the file.
    std::string device = "the card's device", mountPoint;
    std::ifstream mounts("/proc/self/mountinfo");
    // Each mountinfo line lists the mount ID, parent ID, major:minor, root and mount point first.
    // After the " - " separator come the file-system type and the source device.
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        fields >> id >> parent >> numbers >> root >> point;
        const std::string text = full.string();
        // Only a mount point longer than the best one so far that prefixes the path is kept, so
        // the deepest one wins. For /media/card/a.mp4, /media/card beats /.
        if (point.size() <= mountPoint.size() || text.compare(0, point.size(), point) != 0) continue;
        // The prefix must end at a path boundary, so /media/card does not match
        // /media/cardB/a.mp4. "/" (size 1) matches every absolute path.
        if (point.size() > 1 && text.size() > point.size() && text[point.size()] != '/') continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        mountPoint = point;
        device = source;
    }
    // The first %cmd% in the translated text is replaced by the fsck hint. A translation without
    // %cmd% shows no command.
    std::string text = TranslateDef("Repair_PrepareWarning", "The file size suggests a damaged file system. "
                                                             "Check the card first: %cmd%");
    const std::string command = "fsck " + device + " (after unmounting " +
                                (mountPoint.empty() ? std::string("the card") : mountPoint) + ")";
    if (const size_t at = text.find("%cmd%"); at != std::string::npos) text.replace(at, 5, command);
    return TResult::Plain(file.string()).Blank().Text(text);
}

// All usage errors print the reason and both forms of the command, then exit with 2.
int Usage(const std::string& text) {
    std::cerr << "korvant repair: " << text
              << "\nUsage: korvant repair BROKEN --ref GOOD [--fast | -o OUT [--force]]\n"
                 "       korvant repair --undo FILE\n";
    return 2;
}

// Messages may follow a progress line.
TConsolePrompt RepairPrompt() {
    return TConsolePrompt("repair", {.AskOnTerminal = true, .FreshLine = true});
}

int RunUndo(const std::filesystem::path& file) {
    if (const TResult undone = UndoRepair(file); !undone) {
        RepairPrompt().ShowError(undone);
        return 1;
    }
    std::cout << Translate("Repair_Undone") << ": " << file.string() << "\n";
    return 0;
}
} // namespace

int RunRepair(const std::vector<std::string>& args) {
    // --fast, --force and --undo take no value. --ref and -o take one each.
    const TArguments a = ParseArguments(args, {"--fast", "--force", "--undo"}, {"--ref", "-o"});
    if (!a.Unknown.empty()) return Usage("unknown option " + a.Unknown.front());
    // Exactly one file is needed, both for repairing and for --undo.
    if (a.Positional.size() != 1) return Usage("one broken recording is needed");
    if (a.Has("--undo")) {
        // --undo refuses --ref, -o and --fast. --force is not checked here.
        if (a.Values.count("--ref") != 0 || a.Values.count("-o") != 0 || a.Has("--fast"))
            return Usage("--undo takes the repaired file only");
        // Language tables are loaded only after the arguments pass, so usage errors are printed
        // untranslated.
        LoadLanguages();
        return RunUndo(a.Positional.front());
    }
    if (a.Values.count("--ref") == 0) return Usage("--ref GOOD is needed");
    const std::filesystem::path broken = a.Positional.front();
    const std::filesystem::path reference = a.Values.at("--ref");
    // Giving -o selects the full method, which writes a new file. Without it, the fast method
    // changes the broken file itself.
    const bool full = a.Values.count("-o") != 0;
    if (full && a.Has("--fast")) return Usage("--fast writes into the broken file; it takes no -o");

    LoadLanguages();
    TConsolePrompt prompt = RepairPrompt();
    if (!FileExists(broken)) {
        prompt.ShowError(TResult::Error("Mes_FileNotExists", ":").Line("Repair_BrokenFile"));
        return 1;
    }
    if (!FileExists(reference)) {
        prompt.ShowError(TResult::Error("Mes_FileNotExists", ":").Line("Repair_RefFile"));
        return 1;
    }
    std::error_code ec;
    // With an error code, a failed comparison (for example, a missing path) counts as "not the
    // same file" instead of throwing.
    if (std::filesystem::equivalent(broken, reference, ec)) {
        prompt.ShowError(TResult::Error("Repair_BrokenFile", "   =   ").Append("Repair_RefFile"));
        return 1;
    }
    // An empty file is refused before the size check below. Since 0 is a multiple of 32 MiB, it
    // would otherwise always trigger the warning.
    if (FileSize(broken) == 0) {
        prompt.ShowError(TResult::Error("Repair_EmptyFile"));
        return 1;
    }
    const int64_t brokenSize = FileSize(broken);
    // 33554432 is 32 MiB, so a 67,108,864-byte file gets the warning. This is only a warning; the
    // repair still goes ahead.
    if (brokenSize % 33554432 == 0) prompt.ShowWarning(DiskCheckWarning(broken));
    std::filesystem::path output;
    if (full) {
        output = a.Values.at("-o");
        // An output that does not exist yet compares as different without raising an error.
        if (std::filesystem::equivalent(output, broken, ec)) {
            prompt.ShowError(TResult::Error("Repair_FullOutputFile", "   =   ").Append("Repair_BrokenFile"));
            return 1;
        }
        if (std::filesystem::equivalent(output, reference, ec)) {
            prompt.ShowError(TResult::Error("Repair_FullOutputFile", "   =   ").Append("Repair_RefFile"));
            return 1;
        }
        // An existing output is replaced only with --force.
        if (FileExists(output) && !a.Has("--force")) {
            prompt.ShowError(
                TResult::Error("Mes_FileExists", ": " + output.string() + " (--force replaces it)"));
            return 1;
        }
    }

    // The guard is installed before Start, so Ctrl-C while the repair runs reaches Cancel below
    // instead of the previous handlers.
    const TInterruptGuard interrupt;
    TFileRecoverHeader fast(&prompt);
    TFileRecoverMD complete;
    // Both repairers are built, but only the chosen one is started and polled through repair. The
    // fast one reports through the prompt.
    TFileRecover& repair = full ? static_cast<TFileRecover&>(complete) : fast;
    // For the fast method, output stays empty.
    repair.Start(broken, reference, output);
    // The full method can fail as soon as it starts. The fast method's result is read only after
    // polling ends.
    if (full && !complete.Result) {
        prompt.ShowError(complete.Result);
        return 1;
    }
    int32_t percent = 0;
    int32_t frames = 0;
    bool cancelled = false;
    const auto showProgress = [&] {
        std::fprintf(stderr, "\rkorvant repair: %3d%%    %s: %d", percent,
                     Translate("Repair_FramesFound").c_str(), frames);
    };
    // Poll keeps returning true while the work runs and updates percent and frames each time. With
    // 50 ms sleeps, the line is redrawn about 20 times a second.
    while (repair.Poll(percent, frames)) {
        // Cancel is called only once, however long the repair takes to stop afterwards.
        if (TInterruptGuard::Interrupted() && !cancelled) {
            repair.Cancel();
            cancelled = true;
        }
        showProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The fast repair's outcome, where it ended (a progress line is open).
    if (!full) {
        // Only PartlyRecovered is shown as a warning. Every other outcome is handed to ShowError
        // with the result as it is.
        if (fast.Outcome == TRecoverOutcome::PartlyRecovered)
            prompt.ShowWarning(fast.Result);
        else
            prompt.ShowError(fast.Result);
    }
    // One last Poll after the loop picks up the final percent and frame count for the closing
    // progress line.
    repair.Poll(percent, frames);
    showProgress();
    std::fprintf(stderr, "\n");
    // A cancelled run exits with 1, whatever was found before the cancel.
    if (cancelled) {
        std::cerr << "korvant repair: cancelled; "
                  << (full ? "no output was written" : "the file is as it was") << "\n";
        return 1;
    }
    // The new file is given the broken file's times.
    if (full && FileExists(output)) CopyFileTimes(broken, output);
    // Failure means no frame was found, or the full method left no output. The general failure
    // message is added only when there is no error of its own to show already.
    if (frames < 1 || (full && !FileExists(output))) {
        if (full || fast.Result.Ok()) prompt.ShowError(TResult::Error("Repair_Fail"));
        // The fast method knows pictures by their delimiters only; the full one reads more.
        if (!full && fast.Outcome == TRecoverOutcome::Failed)
            std::cerr << "korvant repair: the full method may restore it: korvant repair " << broken.string()
                      << " --ref " << reference.string() << " -o OUT\n";
        return 1;
    }
    // A partial fast repair gets no Repair_Ok line and exits with 3.
    const bool partly = !full && fast.Outcome == TRecoverOutcome::PartlyRecovered;
    // A repaired file is not whole without the kinds it lacks: no success then.
    if (!partly) std::cout << Translate("Repair_Ok") << "\n";
    std::cout << Translate("Repair_FramesFound") << ": " << frames;
    // Only the fast method reports the video and audio totals separately.
    if (!full) std::cout << " (" << fast.Video.FrameTotal << " video, " << fast.Audio.FrameTotal << " audio)";
    std::cout << "\n";
    // The fast method keeps what it changed beside the file.
    if (!full)
        std::cerr << "korvant repair: " << Translate("Repair_Undo") << ": korvant repair --undo "
                  << broken.string() << "\n";
    // The exit statuses are 0 for a whole repair, 3 for a partial one, 1 for failure or cancel,
    // and 2 for usage errors.
    return partly ? 3 : 0;
}

} // namespace korvant::cli
