/*
 * Opens a recording by trying each registered loader, picks a writer by the container's writer
 * class, and derives descriptions, frame types and timing figures from tracks. OpenSourceFile
 * accepts the first loader that yields tracks and a positive duration; FinishContainer then
 * numbers the tracks, normalises their codes and asks the loader for media types. The other
 * functions only read sample tables, except ComputeFrameTypes, which fills in frame types.
 * GetTrackPresentation turns edit values and composition offsets into seconds, and
 * GetPresentedDuration and the description use it.
 */
#include "media/Sources.h"

#include "infra/Time.h"
#include "infra/Translate.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "media/MOVWriter.h"
#include "media/SourceMOV.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvant {

const std::vector<std::unique_ptr<ISourceContainerLoader>>& SourceLoaders() {
    // Built once, on the first call, as a function-local static. The list holds only the MOV
    // loader.
    static const auto loaders = [] {
        std::vector<std::unique_ptr<ISourceContainerLoader>> list;
        list.push_back(std::make_unique<TSourceLoaderMOV>());
        return list;
    }();
    return loaders;
}

namespace {
template <class TWriter> std::unique_ptr<ISourceWriter> CreateWriterOver(TSourceContainerFile& container) {
    auto writer = std::make_unique<TWriter>();
    writer->Container = &container;
    writer->SourceStream = container.Stream.get();
    return writer;
}
} // namespace

const std::vector<TSourceWriterEntry>& SourceWriters() {
    static const std::vector<TSourceWriterEntry> writers = {
        {TSourceWriterClass::MOV, &CreateWriterOver<TMOVWriter>},
    };
    return writers;
}

std::unique_ptr<ISourceWriter> CreateContainerWriter(TSourceContainerFile& container) {
    for (const TSourceWriterEntry& entry : SourceWriters())
        if (entry.Class == container.WriterClass) return entry.Create(container);
    // No writer exists for a container whose class has no entry.
    return nullptr;
}

namespace {
bool IsH264Code(const std::string& codec) {
    return codec == "AVC1" || codec == "DAVC" || codec == "H264" || codec == "X264";
}

void FinishContainer(TSourceContainerFile& container, ISourceContainerLoader& loader) {
    if (!container.Stream) container.Stream = TFileStream::OpenRead(container.FileName);
    for (int32_t i = 0; i < container.TrackCount(); ++i) {
        ISourceTrack& track = container.Track(i);
        track.Index = i;
        track.SourceIndex = -1;
        // Codes are upper-cased so that IsH264Code and later comparisons match case-insensitively:
        // "avc1" becomes "AVC1".
        track.Codec = UpperCaseAscii(track.Codec);
        if (track.Kind == KindVideo) track.IsH264 = IsH264Code(track.Codec);
        try {
            loader.BuildMediaType(track);
        } catch (const std::exception&) {
            track.MediaType = TMediaType{}; // a track the pipeline cannot be told about still plays its part
        }
    }
}
} // namespace

std::unique_ptr<TSourceContainerFile> OpenSourceFile(const std::filesystem::path& fileName) {
    auto container = std::make_unique<TSourceContainerFile>(fileName);
    for (const auto& loader : SourceLoaders()) {
        bool loaded = false;
        try {
            loaded = loader->Load(*container);
        } catch (const std::exception&) {
            loaded = false; // a damaged file is simply not a recording
        }
        // A loader counts as successful only with at least one track and a positive duration.
        // Otherwise its tracks are dropped before the next loader tries.
        if (loaded && container->TrackCount() > 0 && container->DurationMs > 0) {
            FinishContainer(*container, *loader);
            return container;
        }
        container->SetTrackCount(0);
    }
    return nullptr;
}

ISourceTrack* FindVideoTrack(ISourceInterface& source) {
    for (auto& track : source.Tracks)
        if (track->Kind == KindVideo) return track.get();
    return nullptr;
}

// Seconds always get two digits, and minutes appear only from one minute on. 3725000 ms gives s =
// 3725 and prints "1h02m05s"; 42000 ms prints "42s".
std::string FormatDescriptionDuration(int64_t durationMs) {
    const int64_t s = durationMs / MsPerSecond;
    char part[32];
    std::snprintf(part, sizeof part, "%02lld", static_cast<long long>(s % 60));
    std::string text = std::string(part) + "s";
    if (s / 60 > 0) {
        std::snprintf(part, sizeof part, "%02lld", static_cast<long long>(s / 60 % 60));
        text = std::string(part) + "m" + text;
    }
    if (s / SecondsPerHour > 0) text = std::to_string(s / SecondsPerHour) + "h" + text;
    return text;
}

namespace {
std::string KindWord(uint8_t kind) {
    switch (kind) {
    case KindVideo:
        return Translate("Video");
    case KindAudio:
        return Translate("Audio");
    case KindText:
        return Translate("Text");
    default:
        return Translate("Other");
    }
}

// Ties go to the even neighbour, as every "rounded" figure of the product does.
long long RoundEven(double value) {
    return std::llrint(value);
}
} // namespace

TArrayString GetDescriptionLines(ISourceInterface& source) {
    TArrayString lines;
    int64_t durationMs = 0;
    // A movie-header duration wins, through GetPresentedDuration. Otherwise the container's
    // DurationMs is used, and a source that is not a container shows 0.
    if (auto* container = dynamic_cast<TSourceContainer*>(&source))
        durationMs = container->MovieDuration > 0 ? std::llround(SecondsToMs(GetPresentedDuration(source)))
                                                  : container->DurationMs;
    lines.push_back("MOV / MP4 / 3GPP2   " + FormatDescriptionDuration(durationMs));
    for (auto& trackPtr : source.Tracks) {
        ISourceTrack& track = *trackPtr;
        std::string line = "  " + std::to_string(track.TrackId) + ": " + KindWord(track.Kind) + ": " +
                           track.Codec + ", " + std::to_string(RoundEven(GetTrackKbps(track))) + "kbps, " +
                           FormatFixed(GetTrackFps(track), 1) + "fps";
        if (track.Kind == KindVideo)
            line += ", " + std::to_string(track.Width) + "x" + std::to_string(track.Height) + ", gop" +
                    std::to_string(GetGopLength(track));
        line += " - " + track.HandlerName + " " + track.HandlerType;
        // Codes and handler names may hold NUL bytes, and these become spaces in the text.
        std::replace(line.begin(), line.end(), '\0', ' ');
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string GetDescription(ISourceInterface& source) {
    std::string text;
    for (const auto& line : GetDescriptionLines(source))
        text += line + "\r\n";
    return text;
}

// One character per sample of the first GOP after its key frame, from the access-unit
// delimiter that opens each H.264 sample.
std::string GetFramePattern(ISourceTrack& track) {
    std::string pattern;
    if (!track.IsH264) return pattern;
    const int32_t count = track.GetCount();
    unsigned char head[6];
    // The scan starts after sample 0 and stops at the next key frame or after 1000 characters. A
    // sample whose first six bytes do not match the delimiter layout gets '.'.
    for (int32_t j = 1; j < count && pattern.size() < 1000 && !track.GetSample(j).IsKey; ++j) {
        const int32_t n = track.ReadSampleData(j, head, sizeof head);
        if (n == 6 && head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 2 && head[4] == 9) {
            pattern += head[5] == 0x10 ? 'I' : head[5] == 0x30 ? 'P' : head[5] == 0x50 ? 'B' : '?';
        } else {
            pattern += '.';
        }
    }
    return pattern;
}

void ComputeFrameTypes(ISourceInterface& source) {
    for (auto& trackPtr : source.Tracks) {
        ISourceTrack& track = *trackPtr;
        const int32_t count = track.GetCount();
        // Empty tracks, and tracks whose first sample already has a frame type, are left
        // untouched.
        if (count == 0 || track.GetSample(0).FrameType != FrameUnknown) continue;
        if (track.Kind == KindAudio) {
            for (int32_t j = 0; j < count; ++j) {
                auto& s = track.GetSample(j);
                s.IsKey = 1;
                s.FrameType = FrameI;
            }
        } else if (track.Kind == KindVideo) {
            const std::string pattern = GetFramePattern(track);
            int32_t gopStart = 0;
            for (int32_t j = 0; j < count; ++j) {
                auto& s = track.GetSample(j);
                if (s.IsKey) {
                    s.FrameType = FrameI;
                    gopStart = j;
                } else if (j == gopStart || static_cast<size_t>(j - gopStart) > pattern.size()) {
                    // (A track that does not open with a key frame has no pattern position for it.)
                    s.FrameType = FrameP;
                } else {
                    const char c = pattern[static_cast<size_t>(j - gopStart) - 1];
                    s.FrameType = c == 'I' ? FrameI : c == 'B' ? FrameB : FrameP;
                }
            }
        }
    }
}

int32_t FindSampleAtTime(ISourceTrack& track, double& time, bool keyRewind) {
    const int32_t count = track.GetCount();
    // Tracks with fewer than two samples give -1 and leave time unchanged.
    if (count < 2) return -1;
    const int32_t last = count - 1;
    int32_t result;
    if (time <= track.GetSample(0).Time) {
        result = 0;
    } else if (time >= track.GetSample(last).Time) {
        result = last;
    } else {
        // The search compares sample times rounded to whole ticks and keeps lo as the last sample
        // starting before time. For starts 0, 100 and 200 and a time of 150, lo becomes 1. An
        // exact match stops at that sample.
        int32_t lo = 0, hi = last;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            const double m = static_cast<double>(std::llround(track.GetSample(mid).Time));
            if (m < time) {
                lo = mid;
            } else if (m > time) {
                hi = mid;
            } else {
                lo = mid;
                hi = mid + 1;
            }
        }
        result = lo;
    }
    // With keyRewind, the search steps back to the nearest earlier key frame, or to sample 0 if
    // there is none.
    if (keyRewind && result > 0 && !track.GetSample(result).IsKey) {
        while (result > 0 && !track.GetSample(result).IsKey)
            --result;
    }
    // time is moved to the chosen sample's rounded start, in track ticks.
    time = static_cast<double>(std::llround(track.GetSample(result).Time));
    return result;
}

TTrackPresentation GetTrackPresentation(const ISourceTrack& track) {
    TTrackPresentation p;
    if (track.TimeScale <= 0) return p;
    const double scale = track.TimeScale;
    // The media presents from its first picture to its end, both moved by the decoder delay of
    // a B-frame encoder (the first sample's composition offset); the edit shows a window of it.
    double firstShown = 0, delay = 0, firstTime = 0;
    if (track.GetCount() > 0) {
        const TSourceSample& first = track.GetSample(0);
        firstShown = first.Time + first.CompositionOffset;
        delay = first.CompositionOffset;
        firstTime = first.Time; // not 0 in a stream cut from a live recording's fragments
    }
    const double mediaStart = static_cast<double>(std::max<int64_t>(0, track.EditMediaStart));
    const double mediaEnd = firstTime + static_cast<double>(std::max<int64_t>(0, track.Duration)) + delay;
    const double from = std::max(firstShown, mediaStart);
    double to = mediaEnd;
    // A negative EditDuration puts no limit on the end. Example at scale 1000: first sample at 0
    // with offset 200, Duration 10000, EditMediaStart 200, EditDuration 10000 and EditDelay 0 give
    // from 200 and to 10200, so Shift is -0.2, Start is 0 and Duration is 10 s.
    if (track.EditDuration >= 0) to = std::min(to, mediaStart + static_cast<double>(track.EditDuration));
    p.Shift = (static_cast<double>(track.EditDelay) - mediaStart) / scale;
    p.Start = (static_cast<double>(track.EditDelay) + from - mediaStart) / scale;
    p.Duration = std::max(0.0, to - from) / scale;
    return p;
}

double GetPresentedDuration(const ISourceInterface& source) {
    if (const auto* c = dynamic_cast<const TSourceContainer*>(&source);
        c && c->MovieDuration > 0 && c->TimeScale > 0)
        return static_cast<double>(c->MovieDuration) / c->TimeScale;
    // Without a movie-header duration, the result is the span from the earliest track start to the
    // latest track end. Tracks without a time scale are skipped, and the result is 0 if none
    // remain.
    double first = 0, last = 0;
    bool any = false;
    for (const auto& track : source.Tracks) {
        if (track->TimeScale <= 0) continue;
        const TTrackPresentation p = GetTrackPresentation(*track);
        first = any ? std::min(first, p.Start) : p.Start;
        last = any ? std::max(last, p.Start + p.Duration) : p.Start + p.Duration;
        any = true;
    }
    return std::max(0.0, last - first);
}

int32_t GetGopLength(ISourceTrack& track) {
    // The result is the index of the first key frame after sample 0, or 0 when no later key frame
    // exists.
    for (int32_t j = 1, n = track.GetCount(); j < n; ++j)
        if (track.GetSample(j).IsKey) return j;
    return 0;
}

double GetTrackFps(const ISourceTrack& track) {
    if (track.DurationMs <= 0) return 0;
    // 300 samples over 10000 ms give 30 fps.
    return track.SampleCount / MsToSeconds(track.DurationMs);
}

double GetTrackKbps(const ISourceTrack& track) {
    if (track.DurationMs <= 0) return 0;
    // 1,250,000 bytes over 10 s give 1000 kbps. Results below 0.001 are shown as 0.
    const double kbps = track.TotalBytes / MsToSeconds(track.DurationMs) / 1000.0 * 8.0;
    return kbps < 0.001 ? 0 : kbps;
}

std::string DescribePinMediaTypes(const std::vector<TMediaType>& pinMediaTypes) {
    std::string text;
    for (const auto& mt : pinMediaTypes) {
        bool nullMajor = false;
        // Types that describe to an empty string are left out. nullMajor is not used.
        const std::string one = DescribeMediaType(&mt, nullMajor);
        if (one.empty()) continue;
        if (!text.empty()) text += ", ";
        text += one;
    }
    return text;
}

} // namespace korvant
