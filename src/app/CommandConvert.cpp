// korvant convert LOG… --to gpx,kml,… [--join] [--all-points] [-o DIR] [--force]: GPS logs (or
// recordings) written in exchange formats, one output per log and format, or all merged into
// one track; one fix per second unless every fix is asked for.
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "infra/Translate.h"
#include "library/LogConverter.h"
#include "telemetry/GpsFormatList.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"

#include <algorithm>
#include <iostream>

namespace korvant::cli {

namespace {

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// The chosen formats in the order of the export list; empty after a reported error.
std::vector<IGpsInfoFormat*> ChosenFormats(const std::string& list) {
    const TGpsInfoFormats& all = ExportFormats();
    std::vector<IGpsInfoFormat*> chosen;
    for (const std::string& name : SplitList(list)) {
        IGpsInfoFormat* format = FindExportFormat(all, name);
        if (format == nullptr) {
            std::string known;
            for (const auto& f : all)
                known += (known.empty() ? "" : ", ") + ExportFormatName(*f);
            std::cerr << "korvant convert: unknown format \"" << name << "\" (known: " << known << ")\n";
            return {};
        }
        if (std::find(chosen.begin(), chosen.end(), format) == chosen.end()) chosen.push_back(format);
    }
    std::sort(chosen.begin(), chosen.end(), [&](IGpsInfoFormat* a, IGpsInfoFormat* b) {
        const auto position = [&](IGpsInfoFormat* f) {
            return std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.get() == f; }) -
                   all.begin();
        };
        return position(a) < position(b);
    });
    // Two formats with one extension would write the same file.
    for (size_t i = 0; i < chosen.size(); ++i)
        for (size_t k = i + 1; k < chosen.size(); ++k)
            if (chosen[i]->Extension == chosen[k]->Extension) {
                std::cerr << "korvant convert: " << ExportFormatName(*chosen[i]) << " and "
                          << ExportFormatName(*chosen[k]) << " both write ." << chosen[i]->Extension
                          << " files; choose one\n";
                return {};
            }
    if (chosen.empty()) std::cerr << "korvant convert: --to names no format\n";
    return chosen;
}
} // namespace

int RunConvert(const std::vector<std::string>& args) {
    const TArguments a = ParseArguments(args, {"--join", "--force", "--all-points"}, {"--to", "-o"});
    if (!a.Unknown.empty()) {
        std::cerr << "korvant convert: unknown option " << a.Unknown.front() << "\n";
        return 2;
    }
    if (a.Positional.empty() || !a.Values.count("--to")) {
        std::cerr << "korvant convert: usage: korvant convert LOG... --to FORMAT[,FORMAT...] [--join] "
                     "[--all-points] "
                     "[-o DIR] [--force]\n";
        return 2;
    }
    TLogConvertOptions options;
    options.Formats = ChosenFormats(a.Values.at("--to"));
    if (options.Formats.empty()) return 2;
    for (const IGpsInfoFormat* format : options.Formats)
        if (ExportFormatName(*format) == "srt") LoadLanguages(); // the subtitle template's words
    options.Join = a.Has("--join");
    options.AllPoints = a.Has("--all-points");
    options.Overwrite = a.Has("--force");
    if (const auto out = a.Values.find("-o"); out != a.Values.end()) options.OutputFolder = out->second;

    TGpsManagerLoader loader(GpsInfoManager(), [](const std::string& title, const TResult& message) {
        std::cerr << "korvant convert: " << title << ": " << ConsoleText(message) << "\n";
    });
    // Ctrl+C stops after the output being written; every finished output stays complete.
    const TInterruptGuard interrupt;
    // In name order, as the converter window lists them: recorders name their logs by time, so
    // a merged track runs forwards.
    std::vector<std::string> logs = a.Positional;
    std::sort(logs.begin(), logs.end());
    const TLogConvertResult result = ConvertLogs(logs, options, loader, [](const TLogConvertProgress& step) {
        switch (step.Stage) {
        case TLogConvertStage::FileUnreadable:
            std::cerr << "korvant convert: " << step.File << ": no GPS track found\n";
            break;
        case TLogConvertStage::OutputWritten:
            std::cout << step.Output.string() << "\n";
            if (step.UntimedLeftOut > 0)
                std::cerr << "korvant convert: " << step.Output.string() << ": "
                          << ConsoleText(UntimedLeftOutNote(step.UntimedLeftOut)) << "\n";
            break;
        case TLogConvertStage::OutputFailed:
            std::cerr << "korvant convert: " << step.Output.string() << ": " << ConsoleText(step.Result)
                      << (step.Result.Key() == "GPSLog_OutputExists" ? " (--force replaces it)" : "") << "\n";
            break;
        default:
            break;
        }
        return !TInterruptGuard::Interrupted();
    });
    std::cout.flush();

    if (result.Cancelled) {
        std::cerr << "korvant convert: interrupted\n";
        return 130;
    }
    if (options.Join && result.FilesRead > 0 && result.Outputs.empty()) {
        std::cerr << "korvant convert: the logs hold no GPS samples to merge\n";
        return 1;
    }
    return result.AllSucceeded() ? 0 : 1;
}

} // namespace korvant::cli
