// korvant telemetry FILE… [--points] [--json]: the track of a recording or a log file;
// korvant telemetry FILE --to FORMAT [--all-points] [-o OUT]: that track in an exchange format.
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "infra/UtilsStr.h"
#include "library/LogConverter.h"
#include "telemetry/GpsFormatList.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"
#include "telemetry/RecordingTelemetry.h"

#include <filesystem>
#include <iostream>
#include <optional>

namespace korvant::cli {

namespace {
using TLoaded = TRecordingTelemetry;

// With allSensorSamples, every G-sensor sample a recording stores (an export of all points).
TLoaded LoadTelemetry(const std::string& path, bool allSensorSamples = false) {
    // Each message the loader raises is printed to stderr under its title. allSensorSamples goes
    // in last.
    return LoadRecordingTelemetry(
        path, false, 0, 0,
        [](const std::string& title, const TResult& message) {
            std::cerr << "korvant telemetry: " << title << ": " << ConsoleText(message) << "\n";
        },
        allSensorSamples);
}

// A message in the user's language; the tables are loaded only when there is one to say.
std::string Say(std::string_view key) {
    // The static local runs LoadLanguages only on the first call that has something to say. A run
    // with no problems never loads the tables.
    static const bool loadedLanguages = (LoadLanguages(), true);
    (void)loadedLanguages;
    return Translate(key);
}

// Why a file gives no track; empty when it gives one.
std::string Problem(const std::string& path, const TLoaded& loaded) {
    std::error_code error;
    // Checks run in order: a missing file first, then no track at all, then a receiver without a
    // fix.
    if (!std::filesystem::exists(path, error)) return Say("Mes_FileNotExists");
    // The wording depends on SideFilesSearched: with it, plain "no telemetry found"; without it,
    // the translated "not a GPS log" message.
    if (!loaded.Model) return loaded.SideFilesSearched ? "no telemetry found" : Say("Mes_NotGpsLog");
    // A receiver that never had a fix leaves only void fixes, which are no points.
    if (loaded.Model->FixQuality == 1 && loaded.Model->Samples.empty()) return Say("Mes_NoGpsFix");
    return {};
}

std::string Number(double value, int decimals) {
    return FormatFixed(value, decimals, false);
}

// A point's time; empty for a point read without one.
std::string PointTime(const TMovingPoint& p) {
    return IsTimed(p) ? FormatDateTimeIso(p.Time) : std::string();
}

std::string SummaryJson(const TMovingInfo& m) {
    return "{\"points\":" + std::to_string(m.PointCount()) +
           ",\"sensorSamples\":" + std::to_string(m.SensorCount()) +
           ",\"start\":" + JsonQuote(FormatDateTimeIso(m.StartTime)) +
           ",\"end\":" + JsonQuote(FormatDateTimeIso(m.EndTime)) + ",\"length\":" + Number(m.Length(), 1) +
           ",\"avgSpeed\":" + Number(m.AvgSpeed(), 2) + "}";
}

std::string PointsJson(const TMovingInfo& m) {
    std::string j = "[";
    // Points are read by index through GetPoint rather than from a stored list.
    for (int32_t i = 0; i < m.PointCount(); ++i) {
        const TMovingPoint p = m.GetPoint(i);
        if (i > 0) j += ",";
        // A point without a time gets JSON null rather than an empty string.
        j += "{\"time\":" + (IsTimed(p) ? JsonQuote(PointTime(p)) : "null") + ",\"lat\":" + Number(p.Lat, 7) +
             ",\"lon\":" + Number(p.Lon, 7) + ",\"alt\":" + Number(p.Alt, 2) +
             ",\"speed\":" + Number(p.Speed, 2) + ",\"course\":" + Number(p.Course, 1) +
             ",\"trip\":" + Number(static_cast<double>(p.Trip), 2) +
             ",\"fix\":" + std::to_string(p.FixStatus) + "}";
    }
    return j + "]";
}

std::string SamplesJson(const TMovingInfo& m) {
    std::string j = "[";
    for (size_t i = 0; i < m.Samples.size(); ++i) {
        const TMovingSample& s = m.Samples[i];
        if (i > 0) j += ",";
        // Each G-sensor sample gives its time and three axes, written to 4 decimals.
        j += "{\"time\":" + JsonQuote(FormatDateTimeIso(s.Time)) + ",\"gx\":" + Number(s.X, 4) +
             ",\"gy\":" + Number(s.Y, 4) + ",\"gz\":" + Number(s.Z, 4) + "}";
    }
    return j + "]";
}

void PrintText(const std::string& path, const TLoaded& t, bool points) {
    const TMovingInfo& m = *t.Model;
    std::cout << "file: " << path << "\n";
    // The telemetry file is named only when the track came from a different file than the one
    // given.
    if (t.Source != path) std::cout << "telemetry file: " << t.Source << "\n";
    std::cout << "format: " << t.Format << "\n"
              << "points: " << m.PointCount() << "\n"
              << "sensor samples: " << m.SensorCount() << "\n"
              << "start: " << FormatDateTimeIso(m.StartTime) << "\n"
              << "end: " << FormatDateTimeIso(m.EndTime) << "\n"
              << "length: " << Number(m.Length(), 1) << " m\n"
              << "average speed: " << Number(m.AvgSpeed(), 2) << " km/h\n";
    // Without --points, only the summary is printed. With it, a tab-separated header and one row
    // per point follow.
    if (!points) return;
    std::cout << "time\tlat\tlon\talt\tspeed\tcourse\ttrip\tfix\n";
    for (int32_t i = 0; i < m.PointCount(); ++i) {
        const TMovingPoint p = m.GetPoint(i);
        std::cout << PointTime(p) << "\t" << Number(p.Lat, 7) << "\t" << Number(p.Lon, 7) << "\t"
                  << Number(p.Alt, 2) << "\t" << Number(p.Speed, 2) << "\t" << Number(p.Course, 1) << "\t"
                  << Number(static_cast<double>(p.Trip), 2) << "\t" << static_cast<int>(p.FixStatus) << "\n";
    }
}
std::string ExportFormatNames() {
    std::string names;
    // The known format names are joined with ", " for the unknown-format error.
    for (const auto& format : ExportFormats())
        names += (names.empty() ? "" : ", ") + ExportFormatName(*format);
    return names;
}

// The track as the file list's "Export Track" writes it: to OUT with the track's times, or to
// standard output.
int ExportTrack(const TArguments& a) {
    // The format is checked first, so an unknown format exits with 2 even when other options are
    // also wrong.
    const std::string name = a.Values.at("--to");
    IGpsInfoFormat* format = FindExportFormat(ExportFormats(), name);
    if (format == nullptr) {
        std::cerr << "korvant telemetry: unknown export format \"" << name
                  << "\" (known: " << ExportFormatNames() << ")\n";
        return 2;
    }
    // An export takes exactly one file and refuses --json and --points.
    if (a.Positional.size() != 1 || a.Has("--json") || a.Has("--points")) {
        std::cerr << "korvant telemetry: --to exports the track of exactly one file\n";
        return 2;
    }
    const std::string& path = a.Positional.front();
    // --all-points is passed both to the loader, which then keeps every sensor sample, and to the
    // export below.
    TLoaded loaded = LoadTelemetry(path, a.Has("--all-points"));
    if (const std::string problem = Problem(path, loaded); !problem.empty()) {
        std::cerr << "korvant telemetry: " << path << ": " << problem << "\n";
        return 1;
    }
    if (ExportFormatName(*format) == "srt") LoadLanguages(); // the subtitle template's words
    TTrackInfo track;
    loaded.Model->ToTrackInfo(track);
    // loaded.Source is still used after the reset to guard the output target.
    loaded.Model.reset(); // the track holds all the export needs
    const std::string text = ExportTrackText(*format, track, {.AllPoints = a.Has("--all-points")});
    // Fixes without a time that the format leaves out are reported as a note; the export still
    // goes ahead.
    if (const size_t untimed = UntimedFixesLeftOut(*format, track); untimed > 0)
        std::cerr << "korvant telemetry: " << path << ": " << ConsoleText(UntimedLeftOutNote(untimed))
                  << "\n";
    const auto out = a.Values.find("-o");
    if (out == a.Values.end()) {
        std::cout << text;
        std::cout.flush();
        // The exit status is 1 when writing to standard output failed.
        return std::cout ? 0 : 1;
    }
    const std::filesystem::path target = out->second;
    std::error_code ignored;
    // The export must not replace either the file given or the telemetry file it was read from. A
    // target that does not exist yet compares as different.
    for (const std::string& source : {path, loaded.Source}) {
        if (std::filesystem::equivalent(source, target, ignored)) {
            std::cerr << "korvant telemetry: " << target.string()
                      << ": would replace the file it is made from\n";
            return 1;
        }
    }
    std::optional<int64_t> fileTime;
    // The output's file time is set only when the track has an end time above zero.
    if (track.EndTime > 0) fileTime = LocalDateTimeToFileTime(track.EndTime);
    if (const TResult written = WriteFileAtomically(target, text, true, fileTime); !written) {
        std::cerr << "korvant telemetry: " << target.string() << ": " << ConsoleText(written) << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int RunTelemetry(const std::vector<std::string>& args) {
    const TArguments a = ParseArguments(args, {"--json", "--points", "--all-points"}, {"--to", "-o"});
    if (!a.Unknown.empty()) {
        std::cerr << "korvant telemetry: unknown option " << a.Unknown.front() << "\n";
        return 2;
    }
    if (a.Positional.empty()) {
        std::cerr << "korvant telemetry: name at least one recording or log file\n";
        return 2;
    }
    // With --to, ExportTrack handles the whole command.
    if (a.Values.count("--to")) return ExportTrack(a);
    // -o and --all-points mean something only with --to. When both are given, --all-points is the
    // one named.
    if (a.Values.count("-o") || a.Has("--all-points")) {
        std::cerr << "korvant telemetry: " << (a.Has("--all-points") ? "--all-points" : "-o")
                  << " needs --to FORMAT\n";
        return 2;
    }
    const bool json = a.Has("--json"), points = a.Has("--points");
    std::vector<std::string> documents;
    // A file with a problem sets the status to 1, but the remaining files are still read.
    int status = 0;
    for (const std::string& path : a.Positional) {
        const TLoaded loaded = LoadTelemetry(path);
        if (const std::string problem = Problem(path, loaded); !problem.empty()) {
            std::cerr << "korvant telemetry: " << path << ": " << problem << "\n";
            // In JSON mode, a failed file still gets its own document, holding its error.
            if (json)
                documents.push_back("{\"file\":" + JsonQuote(path) + ",\"error\":" + JsonQuote(problem) +
                                    "}");
            status = 1;
            continue;
        }
        if (!json) {
            // In text mode, documents only counts the files printed so far, which gives a blank
            // line before every file but the first printed.
            if (!documents.empty()) std::cout << "\n";
            PrintText(path, loaded, points);
            documents.emplace_back();
            continue;
        }
        std::string j = "{\"file\":" + JsonQuote(path) + ",\"telemetryFile\":" + JsonQuote(loaded.Source) +
                        ",\"format\":" + JsonQuote(loaded.Format) +
                        ",\"summary\":" + SummaryJson(*loaded.Model);
        if (points)
            j += ",\"points\":" + PointsJson(*loaded.Model) + ",\"samples\":" + SamplesJson(*loaded.Model);
        documents.push_back(j + "}");
    }
    // All JSON documents are printed together at the end: a single one as it is, several as an
    // array.
    if (json) PrintJsonDocuments(documents);
    std::cout.flush();
    return status;
}

} // namespace korvant::cli
