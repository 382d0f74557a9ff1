// The cutting list: fragments of recordings joined into one new file without re-encoding,
// each with its own range and speed, with the fragments' telemetry embedded and as subtitles.
#pragma once

#include "infra/Result.h"
#include "infra/UserPrompt.h"
#include "telemetry/GpsFormat.h"
#include "telemetry/MovingInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

struct TCropItem {
    std::string FileName;
    int64_t DurationMs = 0;
    long double StartPos = 0; // fraction 0…1 of the recording
    long double FinishPos = 1;
    double StartDateTime = 0; // local date-time at which the recording began
    long double Speed = 1;    // 4 = four times faster, 0.25 = four times slower
    bool BigFps = true;       // keep all frames (else key frames only above speed 1)
    double Fps = 30;
    std::shared_ptr<TMovingInfo> Telemetry; // may be none
    std::string FramePattern;
    int32_t Width = 0;
    int32_t Height = 0;

    // Local date-times of the fragment's start and finish.
    double StartTime() const;
    double FinishTime() const;
    // Seconds of output this fragment gives.
    double OutputSeconds() const;
};

using TCropItems = std::vector<TCropItem>;

// Opens the file and appends an entry; refuses a file without video (the error is returned) and
// warns through `prompt` when the picture size differs from an earlier entry's. `title` heads
// the warning.
TResult AddCropItem(TCropItems& items, const std::string& fileName, std::shared_ptr<TMovingInfo> telemetry,
                    double startDateTime, double startPos, double finishPos, IUserPrompt& prompt,
                    const std::string& title);

// The list's speed column: "(fps) 4x", "(key) 4x", "1x", "1/4x".
std::string CropSpeedText(const TCropItem& item);
// The speed box: "1/N" gives 1/N for a positive whole N (else the whole number read), any other
// text a whole number; -1 when nothing can be read.
double ParseCropSpeed(std::string_view text);
// The speed choices the entry dialog offers for a frame pattern and the key-frame period shown.
std::vector<double> CropSpeedChoices(const std::string& framePattern, int& keyFramePeriod);

// Shortens every entry that runs into the next one's start; entries left empty are removed.
void RemoveIntersections(TCropItems& items);

// The subtitle file beside an output: up to and including the last "." + "srt".
std::string SubtitleFileName(const std::string& output);

// Telemetry of the fragments joined on the output timeline.
class TCropTelemetryJoiner {
public:
    // Appends one fragment's telemetry `part` (its StartTime/EndTime are the fragment's span).
    void Append(const TTrackInfo& part, double speed);
    // Keeps a positioned fix at most every 0.24 s and a G-sensor sample every 0.09 s.
    void Thin();
    TTrackInfo Joined;
};

struct TCropWriteOptions {
    std::string Output;
    bool Video = true;
    bool Audio = true;
    bool Meta = true;
    bool Subtitles = false;
    bool Force = false; // replace an existing output without asking
};

// Seconds written on the output timeline, fraction 0…1 of the job, the entry being written;
// returns false to cancel.
using TCropProgress = std::function<bool(double seconds, double fraction, int32_t entry)>;

// What a write gave besides the movie.
struct TCropWritten {
    std::string SubtitleFile; // written, when asked and there were cues
    // The output's folder (absolute) once an output was named, also when the write then stops; the
    // window stores it with RememberCopyFolder.
    std::string OutputFolder;
    TResult Subtitles; // why the asked subtitle file is missing; the movie stands
};

// Where an output named into the remembered copy folder goes when that folder does not exist
// (the desktop's Videos folder on a fresh system): the folder is made on first use, or the home
// folder takes the file when it cannot be. An output named into any other folder stays as it is.
struct TOutputPlace {
    enum TWay { AsNamed, FolderCreated, InHomeFolder };
    std::string Output;
    TWay Way = AsNamed;
};
TOutputPlace PlaceOutput(const std::string& output, const std::string& copyFolder,
                         const std::string& homeFolder);

// The whole write: checks, the group, the joined telemetry as an embedded track and as SRT
// cues, the output's file times. Nothing is left behind when it fails or is cancelled; a
// declined replacement is a cancellation. `prompt` asks before replacing an existing output.
TResult WriteCropItems(const TCropItems& items, const TCropWriteOptions& options, IUserPrompt& prompt,
                       const TCropProgress& progress, TCropWritten* written = nullptr);

} // namespace korvant
