// korvant repair BROKEN --ref GOOD [--fast | -o OUT]: a recording whose writing was interrupted,
// restored with the help of an intact recording from the same recorder.
#include "app/CommandLine.h"
#include "editing/UnitFileRecoverHeader.h"
#include "infra/UnitTranslate.h"
#include "infra/UnitUserPrompt.h"
#include "infra/UnitUtilsFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

namespace korvant::cli {

namespace {
class TRepairPrompt : public IUserPrompt {
public:
    void ShowError(const std::string&, const std::string& text) override { Print("error", text); }
    void ShowWarning(const std::string&, const std::string& text) override { Print("warning", text); }
    // Asked on the terminal; no answer (or no terminal) is "No".
    bool AskYesNo(const std::string&, const std::string& text) override {
        Print("question", text + " [y/N]");
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        return answer == "y" || answer == "Y" || answer == "yes";
    }

private:
    static void Print(const char* kind, std::string text) {
        for (size_t i = 0; (i = text.find("\r\n", i)) != std::string::npos;)
            text.replace(i, 2, " ");
        std::cerr << "\nkorvant repair: " << kind << ": " << text << "\n";
    }
};

int Usage(const std::string& text) {
    std::cerr << "korvant repair: " << text
              << "\nUsage: korvant repair BROKEN --ref GOOD [--fast | -o OUT]\n";
    return 2;
}
} // namespace

int RunRepair(const std::vector<std::string>& args) {
    const TArguments a = ParseArguments(args, {"--fast"}, {"--ref", "-o"});
    if (!a.Unknown.empty()) return Usage("unknown option " + a.Unknown.front());
    if (a.Positional.size() != 1) return Usage("one broken recording is needed");
    if (a.Values.count("--ref") == 0) return Usage("--ref GOOD is needed");
    const std::filesystem::path broken = a.Positional.front();
    const std::filesystem::path reference = a.Values.at("--ref");
    const bool full = a.Values.count("-o") != 0;
    if (full && a.Has("--fast")) return Usage("--fast writes into the broken file; it takes no -o");

    LoadLanguages();
    TRepairPrompt prompt;
    if (!FileExists(broken)) {
        prompt.ShowError("", Translate("Mes_FileNotExists") + ":\r\n" + Translate("Repair_BrokenFile"));
        return 1;
    }
    if (!FileExists(reference)) {
        prompt.ShowError("", Translate("Mes_FileNotExists") + ":\r\n" + Translate("Repair_RefFile"));
        return 1;
    }
    std::error_code ec;
    if (std::filesystem::equivalent(broken, reference, ec)) {
        prompt.ShowError("", Translate("Repair_BrokenFile") + "   =   " + Translate("Repair_RefFile"));
        return 1;
    }
    if (FileSize(broken) == 0) {
        prompt.ShowError("", "File size: 0");
        return 1;
    }
    if (full) {
        prompt.ShowError("", "the full method (-o) is not available yet; use --fast");
        return 2;
    }

    const TInterruptGuard interrupt;
    TFileRecoverHeader repair(&prompt);
    repair.Start(broken, reference, {});
    int32_t percent = 0;
    int32_t frames = 0;
    bool cancelled = false;
    while (repair.Poll(percent, frames)) {
        if (TInterruptGuard::Interrupted() && !cancelled) {
            repair.Cancel();
            cancelled = true;
        }
        std::fprintf(stderr, "\rkorvant repair: %3d%%    %s: %d", percent,
                     Translate("Repair_FramesFound").c_str(), frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    repair.Poll(percent, frames);
    std::fprintf(stderr, "\n");
    if (cancelled) {
        std::cerr << "korvant repair: cancelled; the file is as it was\n";
        return 1;
    }
    if (frames < 1) {
        if (repair.ErrorText.empty()) prompt.ShowError("", Translate("Repair_Fail"));
        return 1;
    }
    std::cout << Translate("Repair_Ok") << "\n"
              << Translate("Repair_FramesFound") << ": " << frames << " (" << repair.Video.FrameTotal
              << " video, " << repair.Audio.FrameTotal << " audio)\n";
    return 0;
}

} // namespace korvant::cli
