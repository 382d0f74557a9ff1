// korvant play FILE... [--from SECONDS] [--speed X] [--frames N] [--null]: the recordings played
// as one group through the player's pipeline, without a window; what each stream decoded.
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "infra/UtilsStr.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"
#include "media/gst/PlaybackPipeline.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace korvant::cli {

namespace {

constexpr const char* PlayUsage =
    "usage: korvant play FILE... [--from SECONDS] [--speed X] [--frames N] [--null]\n";
// Playback that neither moves nor ends for this long has stalled.
constexpr auto StallLimit = std::chrono::seconds(30);

// "4", "0.25" or "1/4"; 0 when it does not read.
double ParseSpeed(const std::string& text) {
    // A "1/" prefix reads the rest as a divisor and returns its reciprocal, so "1/4" gives 0.25. A
    // divisor that is not above zero gives 0, which RunPlay refuses.
    if (text.starts_with("1/")) {
        const double d = StrToFloatAny(text.substr(2), -1);
        return d > 0 ? 1 / d : 0;
    }
    // A plain factor is used as written: "4" gives 4 and "0.25" gives 0.25. Anything not above
    // zero collapses to 0.
    const double v = StrToFloatAny(text, -1);
    return v > 0 ? v : 0;
}

// The command has always shown times cut to 100 ns, which keeps its figures as they were.
constexpr int64_t NsPerShownUnit = 100;

// Integer division drops the part below 100 ns before the time is turned into seconds. For
// example, 1,999,999,999 ns becomes 1,999,999,900 ns, which %.3f then prints as "2.000 s".
std::string Seconds(TMediaTime time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s",
                  MediaTimeToSeconds(TMediaTime(time.count() / NsPerShownUnit * NsPerShownUnit)));
    return text;
}

// Every failure after the arguments are accepted goes through the prompt and exits with 1.
// Argument errors exit with 2 instead.
int Fail(TConsolePrompt& prompt, const TResult& message) {
    prompt.ShowError(message);
    return 1;
}

// Prints one line per stream, with picture counts for video and sample figures for audio. The
// first/last range is added only when First is not negative.
void PrintStatistics(const TPlaybackPipeline& pipeline) {
    for (const TStreamStatistics& s : pipeline.Statistics()) {
        std::cout << (s.Video ? "video" : "audio") << ": " << s.Codec << ": ";
        if (s.Video)
            std::cout << s.Frames << " frames " << s.Width << "x" << s.Height;
        else
            std::cout << s.Samples << " samples " << s.Rate << " Hz " << s.Channels << " ch";
        if (s.First >= TMediaTime::zero())
            std::cout << ", first " << Seconds(s.First) << ", last " << Seconds(s.Last);
        std::cout << "\n";
    }
}

} // namespace

int RunPlay(const std::vector<std::string>& args) {
    // --null takes no value. --from, --speed and --frames each take one, written either as
    // "--opt=V" or as "--opt V".
    const TArguments a = ParseArguments(args, {"--null"}, {"--from", "--speed", "--frames"});
    // An unknown option or a missing file is a usage error, and it exits with 2 before any file is
    // opened.
    if (!a.Unknown.empty() || a.Positional.empty()) {
        if (!a.Unknown.empty()) std::cerr << "korvant play: unknown option " << a.Unknown.front() << "\n";
        std::cerr << PlayUsage;
        return 2;
    }
    // -1 marks "not given" for from and frames. A speed of 1 means normal speed.
    double from = -1, speed = 1;
    int64_t frames = -1;
    if (a.Values.count("--from")) {
        // Negative or unreadable seconds are refused, so a given --from is always 0 or more from
        // here on.
        from = StrToFloatAny(a.Values.at("--from"), -1);
        if (from < 0) {
            std::cerr << "korvant play: --from takes seconds, not \"" << a.Values.at("--from") << "\"\n";
            return 2;
        }
    }
    if (a.Values.count("--speed")) {
        speed = ParseSpeed(a.Values.at("--speed"));
        // Writing !(speed > 0) also catches NaN. Only factors from 0.001 to 1000 are accepted.
        if (!(speed > 0) || speed > 1000 || speed < 0.001) {
            std::cerr << "korvant play: --speed takes a factor such as 4 or 1/4, not \""
                      << a.Values.at("--speed") << "\"\n";
            return 2;
        }
    }
    if (a.Values.count("--frames")) {
        // The count is read as a number and then truncated: "2.9" gives 2 frames, while "0.5"
        // truncates to 0 and is refused.
        frames = static_cast<int64_t>(StrToFloatAny(a.Values.at("--frames"), -1));
        if (frames <= 0) {
            std::cerr << "korvant play: --frames takes a number of pictures, not \""
                      << a.Values.at("--frames") << "\"\n";
            return 2;
        }
    }

    TConsolePrompt prompt("play", {});
    auto group = std::make_unique<TSourceGroup>();
    for (const std::string& file : a.Positional) {
        // Each file must exist as a regular file. The first bad one ends the command before any
        // later file is opened.
        if (!std::filesystem::is_regular_file(file))
            return Fail(prompt, TResult::Error("Mes_FileNotExists", "? " + file));
        auto source = OpenSourceFile(file);
        if (!source) return Fail(prompt, ComposeCannotOpenMessage(file, {{{"Mes_CannotOpen_Splitter", ""}}}));
        // A file the group reports as AddSourceMismatch against the sources already added is
        // refused, naming that file.
        if (group->AddSource(std::move(source), true, 0.0, 1.0, 1.0, true, true) == AddSourceMismatch)
            return Fail(prompt, TResult::Error("Cropping_FrameNotEqual").Text(file));
    }
    // The group's speed is changed only when --speed asked for something other than 1.
    if (speed != 1) group->SetSpeed(speed);

    // --null turns on NullOutput and turns off Sync together. Without --null, both settings are
    // the reverse.
    TPlaybackPipeline pipeline({.NullOutput = a.Has("--null"), .Sync = !a.Has("--null")});
    // Every later error is reported under the first file's name, even though it concerns the whole
    // group.
    const std::filesystem::path first = a.Positional.front();
    // The failure's own lines are copied into the message, so the user sees why the pipeline
    // refused the group.
    if (TResult opened = pipeline.OpenSource(std::move(group)); !opened) {
        std::vector<TMessageLine> lines;
        for (const TMessageLine& line : opened.Lines())
            lines.push_back(line);
        return Fail(prompt, ComposeCannotOpenMessage(first, lines));
    }
    // The frame limit is set only when --frames was given. It later arrives as a FrameLimit
    // message, which ends the loop like an end of stream.
    if (frames > 0) pipeline.LimitVideoFrames(frames);

    bool stalled = false;
    // Waits up to timeoutMs for the first message, then uses 0 for the rest, so it returns as soon
    // as the queue is empty. It only ever sets ended; it never clears it.
    auto drain = [&](int32_t timeoutMs, bool& ended) {
        while (auto m = pipeline.PollMessage(timeoutMs)) {
            timeoutMs = 0;
            if (m->Kind == TPlaybackMessageKind::EndOfStream || m->Kind == TPlaybackMessageKind::FrameLimit)
                ended = true;
        }
    };
    // The stall line is added only when the watch loop set stalled. Any other failure shows just
    // the pipeline's own problem lines.
    auto cannotPlay = [&] {
        std::vector<TMessageLine> lines = pipeline.ProblemLines();
        if (stalled) lines.push_back({{"Mes_PlaybackStalled", ""}});
        return Fail(prompt, ComposeCannotOpenMessage(first, lines));
    };

    bool ended = false;
    // Pausing first prerolls the pipeline. Its messages are then drained without waiting, so a
    // failed pause or any reported problem stops the command before a seek or Play is tried.
    const bool prerolled = pipeline.Pause();
    drain(0, ended);
    if (!prerolled || !pipeline.ProblemLines().empty()) return cannotPlay();

    if (from >= 0) {
        const auto started = std::chrono::steady_clock::now();
        TMediaTime landed{};
        // Seconds of the recording: a group replayed faster reaches them sooner.
        const TMediaTime asked(std::llround(from / speed * (NanosecondsPerSecond / NsPerShownUnit)) *
                               NsPerShownUnit);
        // On failure, pending messages are drained first so that ProblemLines() holds what the
        // seek reported.
        if (!pipeline.Seek(asked, &landed)) {
            drain(0, ended);
            return cannotPlay();
        }
        // The time measured covers the whole Seek call, from before it starts until it returns
        // with the landed position.
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::printf("seek: %s -> %s, first picture after %.1f ms\n", Seconds(asked).c_str(),
                    Seconds(landed).c_str(), ms);
        // The seek line is flushed so it comes out before playback starts, even when stdout is a
        // pipe.
        std::fflush(stdout);
    }

    // The guard is installed only here. Ctrl-C during opening, preroll or seeking therefore still
    // reaches the previous handlers.
    TInterruptGuard interrupt;
    // ended is cleared because an end or a frame limit drained during preroll or seeking must not
    // end playback before it starts.
    ended = false;
    if (!pipeline.Play()) {
        drain(0, ended);
        return cannotPlay();
    }
    auto lastChange = std::chrono::steady_clock::now();
    // These -1 starting values make the first pass always count as a change, which starts the
    // stall clock.
    TMediaTime lastPosition{-1};
    int64_t lastFrames = -1;
    // Playing in real time can take long: a terminal sees where it stands, on one line.
    const bool showProgress = ::isatty(STDERR_FILENO) != 0;
    auto lastShown = std::chrono::steady_clock::now();
    // Each pass waits up to 100 ms for messages. The loop ends on end of stream, on the frame
    // limit, or on Ctrl-C.
    while (!ended && !TInterruptGuard::Interrupted()) {
        drain(100, ended);
        // The progress line is rewritten at most once per second, and "\r" keeps it on a single
        // terminal line.
        if (showProgress && std::chrono::steady_clock::now() - lastShown > std::chrono::seconds(1)) {
            lastShown = std::chrono::steady_clock::now();
            std::fprintf(stderr, "\rplaying %s of %s ", Seconds(pipeline.Position()).c_str(),
                         Seconds(pipeline.Duration()).c_str());
        }
        if (!pipeline.ProblemLines().empty()) return cannotPlay();
        // Frames are summed over every stream. This sum, together with the position, shows whether
        // playback is still moving.
        int64_t decoded = 0;
        for (const auto& s : pipeline.Statistics())
            decoded += s.Frames;
        const TMediaTime position = pipeline.Position();
        // Progress means a change in either the position or the decoded count. Neither changing
        // for more than StallLimit (30 s) is reported as a stall.
        if (position != lastPosition || decoded != lastFrames) {
            lastPosition = position;
            lastFrames = decoded;
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange > StallLimit) {
            stalled = true;
            return cannotPlay();
        }
    }
    // Forty spaces overwrite the progress line, and the final "\r" puts the cursor back at its
    // start.
    if (showProgress) std::fprintf(stderr, "\r%40s\r", "");
    // The position and duration are read before Stop, while the pipeline still reports them.
    const TMediaTime position = pipeline.Position();
    const TMediaTime duration = pipeline.Duration();
    pipeline.Stop();
    PrintStatistics(pipeline);
    std::cout << "position: " << Seconds(position) << " of " << Seconds(duration) << "\n";
    // The exit status is 130 after Ctrl-C (the shell convention of 128 plus SIGINT) and 0
    // otherwise.
    return TInterruptGuard::Interrupted() ? 130 : 0;
}

} // namespace korvant::cli
