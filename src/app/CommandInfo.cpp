// korvant info FILE… [--json]: what a recording holds.
#include "app/CommandLine.h"
#include "infra/Time.h"
#include "infra/UtilsStr.h"
#include "media/Sources.h"

#include <cmath>
#include <iostream>

namespace korvant::cli {

namespace {
// Kind codes outside video, audio and text are all reported as "other".
const char* KindName(uint8_t kind) {
    switch (kind) {
    case KindVideo:
        return "video";
    case KindAudio:
        return "audio";
    case KindText:
        return "text";
    default:
        return "other";
    }
}

// Seconds as ffprobe prints them.
std::string Seconds(double seconds) {
    // Fixed at six decimals, so every time in the JSON has the same precision.
    return FormatFixed(seconds, 6);
}

// Key frames are counted by visiting every sample, so the cost grows with the sample count. The
// duration is given both in raw time-scale units and as presented seconds, and durationMs is the
// presented seconds rounded to whole milliseconds.
std::string TrackJson(ISourceTrack& track) {
    const TTrackPresentation presented = GetTrackPresentation(track);
    int32_t keys = 0;
    for (int32_t i = 0, n = track.GetCount(); i < n; ++i)
        keys += track.GetSample(i).IsKey ? 1 : 0;
    std::string j =
        "{\"id\":" + std::to_string(track.TrackId) + ",\"kind\":\"" + KindName(track.Kind) +
        "\",\"codec\":" + JsonQuote(track.Codec) + ",\"handlerType\":" + JsonQuote(track.HandlerType) +
        ",\"handlerName\":" + JsonQuote(track.HandlerName) +
        ",\"timeScale\":" + std::to_string(track.TimeScale) +
        ",\"duration\":" + std::to_string(track.Duration) +
        ",\"durationMs\":" + std::to_string(std::llround(SecondsToMs(presented.Duration))) +
        ",\"seconds\":" + Seconds(presented.Duration) + ",\"startSeconds\":" + Seconds(presented.Start) +
        ",\"editMediaStart\":" + std::to_string(track.EditMediaStart) +
        ",\"sampleCount\":" + std::to_string(track.SampleCount) + ",\"keyFrames\":" + std::to_string(keys) +
        ",\"totalBytes\":" + std::to_string(track.TotalBytes);
    // The field is left out for an undamaged track rather than written as false.
    if (track.Damaged) j += ",\"damaged\":true";
    // Size and GOP length are added only for video, and channel layout and rate only for audio.
    if (track.Kind == KindVideo) {
        j += ",\"width\":" + std::to_string(track.Width) + ",\"height\":" + std::to_string(track.Height) +
             ",\"gop\":" + std::to_string(GetGopLength(track));
    } else if (track.Kind == KindAudio) {
        j += ",\"channels\":" + std::to_string(track.Channels) +
             ",\"bitsPerSample\":" + std::to_string(track.BitsPerSample) +
             ",\"sampleRate\":" + std::to_string(track.SampleRate);
    }
    return j + "}";
}

// Tracks are written in index order, joined by commas, inside the file's object.
std::string SourceJson(const std::string& path, TSourceContainerFile& source) {
    const double seconds = GetPresentedDuration(source);
    std::string j = "{\"file\":" + JsonQuote(path) +
                    ",\"durationMs\":" + std::to_string(std::llround(SecondsToMs(seconds))) +
                    ",\"seconds\":" + Seconds(seconds) +
                    ",\"timeScale\":" + std::to_string(source.TimeScale) +
                    ",\"userDataSize\":" + std::to_string(source.UserData.size()) + ",\"tracks\":[";
    for (int32_t i = 0; i < source.TrackCount(); ++i) {
        if (i > 0) j += ",";
        j += TrackJson(source.Track(i));
    }
    return j + "]}";
}
} // namespace

int RunInfo(const std::vector<std::string>& args) {
    const TArguments a = ParseArguments(args, {"--json"}, {});
    if (!a.Unknown.empty()) {
        std::cerr << "korvant info: unknown option " << a.Unknown.front() << "\n";
        return 2;
    }
    if (a.Positional.empty()) {
        std::cerr << "korvant info: name at least one recording\n";
        return 2;
    }
    const bool json = a.Has("--json");
    // A file's path is printed as a header in text mode only when more than one file is named.
    const bool several = a.Positional.size() > 1;
    // Becomes 1 as soon as any file fails, but the remaining files are still processed.
    int status = 0;
    std::vector<std::string> documents;
    for (const std::string& path : a.Positional) {
        auto source = OpenSourceFile(path);
        if (!source) {
            const char* const problem = "cannot be opened or is not a recording";
            std::cerr << "korvant info: " << path << ": " << problem << "\n";
            // A script reading the output still learns which file failed and why.
            if (json)
                documents.push_back("{\"file\":" + JsonQuote(path) + ",\"error\":" + JsonQuote(problem) +
                                    "}");
            status = 1;
            continue;
        }
        // A damaged sample table is reported and fails the file, as a reader that plays it would.
        for (const auto& track : source->Tracks) {
            if (!track->Damaged) continue;
            std::cerr << "korvant info: " << path << ": track " << track->TrackId
                      << ": damaged sample table (a sample larger than the file)\n";
            status = 1;
        }
        // In JSON mode the documents are collected and printed together at the end. Every path
        // adds one document, either its description or an error, so the list is never empty here.
        if (json) {
            documents.push_back(SourceJson(path, *source));
            continue;
        }
        if (several) std::cout << path << "\n";
        for (const auto& line : GetDescriptionLines(*source))
            std::cout << line << "\n";
    }
    // A single document is printed bare; several are wrapped in one array.
    if (json) PrintJsonDocuments(documents);
    std::cout.flush();
    return status;
}

} // namespace korvant::cli
