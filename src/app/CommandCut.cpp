// korvant cut IN[@START-END][xSPEED]… -o OUT: fragments joined into one file without re-encoding.
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "editing/Cropping.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "media/Sources.h"
#include "telemetry/RecordingTelemetry.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace korvant::cli {

namespace {
// Seconds as "75", "75.5", "1:15" or "0:01:15"; negative when it does not read.
double ParseSeconds(std::string_view text) {
    // Each colon-separated part is read as a non-negative number and folded in as total * 60 +
    // value, so "1:15" gives 60 + 15 = 75 and "0:01:15" gives (0 * 60 + 1) * 60 + 15 = 75.
    if (text.empty()) return -1;
    double total = 0;
    size_t start = 0;
    int parts = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        const std::string_view part =
            text.substr(start, colon == std::string_view::npos ? text.npos : colon - start);
        const double value = StrToFloatAny(part, -1);
        // A negative or unreadable part, or a fourth part, makes the whole text fail.
        if (value < 0 || ++parts > 3) return -1;
        total = total * 60 + value;
        if (colon == std::string_view::npos) return total;
        start = colon + 1;
    }
}

// One positional argument of the cut command split into its file, an optional range in seconds and
// a speed factor.
struct TFragmentSpec {
    std::string File;
    double StartSeconds = -1; // -1: from the start
    double EndSeconds = -1;   // -1: to the end
    double Speed = 1;
};

// "IN", "IN@10-20", "IN@1:00-1:30x4", "INx1/4"; an argument that names an existing file is taken whole.
bool ParseFragment(const std::string& arg, TFragmentSpec& spec, std::string& error) {
    // Reset first, so that nothing from an earlier parse is left in spec when this one fails.
    spec = TFragmentSpec{};
    spec.File = arg;
    // An existing file is taken whole before any suffix is looked for, so a file name that holds
    // 'x' or '@' is never split.
    if (FileExists(arg)) return true;
    std::string rest = arg;
    // The last 'x' marks a speed only when the text after it reads as a positive number and holds
    // nothing but digits, '/' and '.'; in "clip_x.mp4" the suffix holds letters, so the name stays
    // whole. A "1/N" suffix is read by ParseCropSpeed.
    const size_t x = rest.find_last_of('x');
    if (x != std::string::npos && x > 0) {
        const std::string speedText = rest.substr(x + 1);
        const double speed =
            speedText.starts_with("1/") ? ParseCropSpeed(speedText) : StrToFloatAny(speedText, -1);
        if (speed > 0 && speedText.find_first_not_of("0123456789/.") == std::string::npos) {
            spec.Speed = speed;
            rest.resize(x);
        }
    }
    // The speed is stripped first, so in "IN@1:00-1:30x4" the range is "1:00-1:30". Either side of
    // the dash may be empty: "IN@-20" runs from the start to 20 s.
    const size_t at = rest.find_last_of('@');
    if (at != std::string::npos) {
        const std::string range = rest.substr(at + 1);
        const size_t dash = range.find('-');
        if (dash == std::string::npos) {
            error = "a range is START-END";
            return false;
        }
        const std::string a = range.substr(0, dash), b = range.substr(dash + 1);
        spec.StartSeconds = a.empty() ? -1 : ParseSeconds(a);
        spec.EndSeconds = b.empty() ? -1 : ParseSeconds(b);
        if ((!a.empty() && spec.StartSeconds < 0) || (!b.empty() && spec.EndSeconds < 0)) {
            error = "cannot read the range \"" + range + "\"";
            return false;
        }
        rest.resize(at);
    }
    // Whatever is left after the suffixes are stripped has to name an existing file.
    spec.File = rest;
    if (!FileExists(rest)) {
        error = "no such file";
        return false;
    }
    return true;
}
} // namespace

int RunCut(const std::vector<std::string>& args) {
    const TArguments a = ParseArguments(
        args, {"--keyframes", "--all-frames", "--no-audio", "--no-video", "--meta", "--srt", "--force"},
        {"-o", "--output"});
    if (!a.Unknown.empty()) {
        std::cerr << "korvant cut: unknown option " << a.Unknown.front() << "\n";
        return 2;
    }
    // When both -o and --output are given, -o wins.
    const auto output = a.Values.count("-o")         ? a.Values.at("-o")
                        : a.Values.count("--output") ? a.Values.at("--output")
                                                     : "";
    if (a.Positional.empty() || output.empty()) {
        std::cerr << "korvant cut: name the recordings and the output (-o OUT)\n";
        return 2;
    }
    if (a.Has("--no-audio") && a.Has("--no-video")) {
        std::cerr << "korvant cut: nothing left to write without audio and video\n";
        return 2;
    }
    // Refuses an output that is one of its own inputs before anything is opened. An argument that
    // does not parse is skipped here and reported by the loop below. The error_code overload of
    // equivalent reports a failure without throwing when the output does not exist yet.
    for (const std::string& arg : a.Positional) {
        TFragmentSpec spec;
        std::string error;
        std::error_code sameError;
        if (ParseFragment(arg, spec, error) && std::filesystem::equivalent(spec.File, output, sameError)) {
            std::cerr << "korvant cut: " << output << " is one of the recordings being cut\n";
            return 1;
        }
    }
    LoadLanguages();
    TCropWriteOptions options;
    options.Output = output;
    options.Video = !a.Has("--no-video");
    options.Audio = !a.Has("--no-audio");
    options.Meta = a.Has("--meta");
    options.Subtitles = a.Has("--srt");
    options.Force = a.Has("--force");
    const bool keyFramesOnly = a.Has("--keyframes");
    // Telemetry is loaded only when metadata or subtitles are asked for.
    const bool withTelemetry = options.Meta || options.Subtitles;

    TConsolePrompt prompt("cut", {});
    TCropItems items;
    for (const std::string& arg : a.Positional) {
        TFragmentSpec spec;
        std::string error;
        if (!ParseFragment(arg, spec, error)) {
            std::cerr << "korvant cut: " << arg << ": " << error << "\n";
            return 1;
        }
        // Both values are in days. The item is placed to start at the file's write time minus its
        // duration, so a recording is taken to end when its file was last written.
        double end = 0, duration = 0;
        if (auto source = OpenSourceFile(spec.File)) {
            duration = MsToDays(static_cast<double>(source->DurationMs));
            if (const auto times = GetFileTimes(spec.File)) end = FileTimeToLocalDateTime(times->WriteNs);
        }
        std::shared_ptr<TMovingInfo> telemetry;
        // With a zero duration (the source did not open) no telemetry is loaded, and AddCropItem
        // reports the file.
        if (withTelemetry && duration > 0)
            telemetry = LoadRecordingTelemetry(spec.File, false, end, duration).Model;
        if (const TResult added =
                AddCropItem(items, spec.File, telemetry, end - duration, 0, 1, prompt, "korvant cut");
            !added) {
            prompt.ShowError(added);
            return 1;
        }
        // The range becomes fractions of the item's length: a 120 s item given @30-90 gets
        // StartPos 0.25 and FinishPos 0.75, and a time past the end clamps to 1.
        TCropItem& item = items.back();
        const double seconds = MsToSeconds(static_cast<double>(item.DurationMs));
        if (spec.StartSeconds >= 0) item.StartPos = std::clamp(spec.StartSeconds / seconds, 0.0, 1.0);
        if (spec.EndSeconds >= 0) item.FinishPos = std::clamp(spec.EndSeconds / seconds, 0.0, 1.0);
        // Catches reversed ranges such as @90-30, and a start past the end, where both ends clamp
        // to 1.
        if (item.FinishPos <= item.StartPos) {
            std::cerr << "korvant cut: " << arg << ": the range is empty\n";
            return 1;
        }
        item.Speed = spec.Speed;
        // Every frame is kept unless --keyframes limits the cut to key frames.
        item.BigFps = !keyFramesOnly;
    }

    const TInterruptGuard interrupt;
    // Set a second back, so the first progress call prints at once. After that the line is redrawn
    // at most every 200 ms, and always at 100%.
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    TCropWritten written;
    const TResult result = WriteCropItems(
        items, options, prompt,
        [&](double, double fraction, int32_t) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown >= std::chrono::milliseconds(200) || fraction >= 1) {
                std::fprintf(stderr, "\rkorvant cut: %3.0f%%", fraction * 100);
                lastShown = now;
            }
            // Returning false asks the write to stop; the result then comes back as cancelled.
            return !TInterruptGuard::Interrupted();
        },
        &written);
    // Only real errors land here; a cancellation is told apart below.
    if (!result.Ok() && !result.Cancelled()) {
        prompt.ShowError(result); // on the progress line, as the write reports it
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::fprintf(stderr, "\n");
    if (result.Ok()) {
        std::cout << output << "\n";
        if (!written.SubtitleFile.empty()) std::cout << written.SubtitleFile << "\n";
        prompt.ShowWarning(written.Subtitles);
        return 0;
    }
    // Cancelled: by Ctrl-C, or the output exists and was not to be replaced.
    std::cerr << "korvant cut: "
              << (TInterruptGuard::Interrupted() ? "cancelled; nothing was written"
                                                 : output + " exists (use --force to replace it)")
              << "\n";
    return 1;
}

} // namespace korvant::cli
