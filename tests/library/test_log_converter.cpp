// The GPS log converter's engine: outputs beside the logs or merged into one track, file times
// from the track, no overwriting unless asked, cancelling, and never a half-written output.
#include "TestSupport.h"
#include "telemetry/GpsTestSupport.h"

#include "infra/Translate.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "library/LogConverter.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/MovingInfo.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// An NMEA log of `count` fixes a second apart, starting at the given UTC time.
void WriteLog(const fs::path& path, int hour, int minute, int count) {
    std::string log;
    for (int i = 0; i < count; ++i) {
        const int second = minute * 60 + i;
        char body[160];
        std::snprintf(body, sizeof body,
                      "GPRMC,%02d%02d%02d.000,A,5545.%04d,N,03736.%04d,E,19.44,10.00,120513,,", hour,
                      second / 60 % 60, second % 60, 1000 + i * 50, 6000 + i * 30);
        log += NmeaSentence(body) + "\r\n";
    }
    WriteFile(path, log);
}

double LocalTime(int hour, int minute, int second) {
    return EncodeDateTime({2013, 5, 12, hour, minute, second, 0}) + LocalTimeOffset();
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LogConverter : public ::testing::Test {
protected:
    LogConverter() : loader(GpsInfoManager()) {
        LoadLanguages(); // outputs' messages come from the tables
        formats = CreateExportFormats();
        gpx = FindExportFormat(formats, "gpx");
        kml = FindExportFormat(formats, "kml");
        options.Formats = {kml, gpx};
    }
    TTempDir dir{"log_converter"};
    TGpsInfoFormats formats;
    IGpsInfoFormat* gpx = nullptr;
    IGpsInfoFormat* kml = nullptr;
    TLogConvertOptions options;
    TGpsManagerLoader loader;
};

// In a child process whose files may not grow past 1000 bytes: 0 when replacing the file with
// 5000 bytes fails and leaves the old file whole and alone in its folder.
int ReplaceOnFullDisk(const fs::path& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string before = ReadFile(path);
    if (WriteFileAtomically(path, std::string(5000, 'x'), true, std::nullopt).Ok()) return 1;
    if (ReadFile(path) != before) return 2;
    return std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()) == 1 ? 0 : 3;
}

} // namespace

TEST_F(LogConverter, WritesEachLogBesideItWithTheTracksTimes) {
    WriteLog(dir / "a.log", 14, 5, 10);
    WriteLog(dir / "b.nmea", 15, 0, 5);
    WriteFile(dir / "empty.log", "no fixes here\r\n");
    std::vector<TLogConvertStage> stages;
    const auto result =
        ConvertLogs({(dir / "a.log").string(), (dir / "empty.log").string(), (dir / "b.nmea").string()},
                    options, loader, [&](const TLogConvertProgress& step) {
                        stages.push_back(step.Stage);
                        return true;
                    });
    EXPECT_FALSE(result.AllSucceeded()); // the empty log
    EXPECT_EQ(result.FilesRead, 2u);
    ASSERT_EQ(result.UnreadableFiles, std::vector<std::string>{(dir / "empty.log").string()});
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"a.gpx", "a.kml", "a.log", "b.gpx", "b.kml", "b.nmea", "empty.log"}));
    EXPECT_EQ(result.LastWritten, dir / "b.gpx");
    using S = TLogConvertStage;
    EXPECT_EQ(stages, (std::vector<S>{S::ReadingFile, S::FileRead, S::OutputWritten, S::OutputWritten,
                                      S::ReadingFile, S::FileUnreadable, S::ReadingFile, S::FileRead,
                                      S::OutputWritten, S::OutputWritten}));

    // Last write (and access) at the track's end; creation times cannot be set here.
    const auto times = GetFileTimes(dir / "a.kml");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->WriteNs, LocalDateTimeToFileTime(LocalTime(14, 5, 9)));
    EXPECT_EQ(times->AccessNs, times->WriteNs);
    const std::string text = ReadFile(dir / "a.gpx");
    EXPECT_NE(text.find("<name>Track 2013.05.12 "), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 10);

    // The KML reads back with its points ending at the file's last write.
    TTrackInfo back;
    back.Name = (dir / "a.kml").string();
    ASSERT_TRUE(GpsInfoManager().LoadFromText(ReadFile(dir / "a.kml"), back));
    ASSERT_EQ(back.Items.size(), 10u);
    EXPECT_NEAR((back.Items.back().Time - LocalTime(14, 5, 9)) * SecondsPerDay, 0, 0.001);
}

TEST_F(LogConverter, MergesLogsIntoOneTrackNamedAfterItsStart) {
    fs::create_directories(dir / "late");
    fs::create_directories(dir / "early");
    WriteLog(dir / "late" / "c.log", 14, 20, 5);
    WriteLog(dir / "early" / "a.log", 14, 5, 5);
    WriteLog(dir / "early" / "b.log", 14, 10, 5);
    options.Join = true;
    const auto result = ConvertLogs({(dir / "late" / "c.log").string(), (dir / "early" / "a.log").string(),
                                     (dir / "early" / "b.log").string()},
                                    options, loader);
    EXPECT_TRUE(result.AllSucceeded());
    // Into the first log's folder, named after the earliest fix (times are local).
    const auto start = DecodeDateTime(LocalTime(14, 5, 0));
    char name[64];
    std::snprintf(name, sizeof name, "Track 2013.05.%02d %02d-%02d-00", start.Day, start.Hour, start.Minute);
    EXPECT_EQ(Names(dir / "late"),
              (std::vector<std::string>{std::string(name) + ".gpx", std::string(name) + ".kml", "c.log"}));
    EXPECT_EQ(result.LastWritten, dir / "late" / (std::string(name) + ".gpx"));
    const std::string text = ReadFile(result.LastWritten);
    EXPECT_NE(text.find("<name>" + std::string(name) + "</name>"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 15);

    // Into a chosen folder, created when missing; nothing readable gives nothing.
    options.OutputFolder = dir / "out" / "deeper";
    EXPECT_EQ(ConvertLogs({(dir / "early" / "a.log").string()}, options, loader).Outputs.size(), 2u);
    EXPECT_EQ(Names(options.OutputFolder).size(), 2u);
    // Into a folder of that name beside each log (the window's default).
    options.OutputFolder.clear();
    options.OutputSubfolder = "converted";
    options.Join = false;
    ConvertLogs({(dir / "early" / "a.log").string(), (dir / "late" / "c.log").string()}, options, loader);
    EXPECT_EQ(Names(dir / "early" / "converted"), (std::vector<std::string>{"a.gpx", "a.kml"}));
    EXPECT_EQ(Names(dir / "late" / "converted"), (std::vector<std::string>{"c.gpx", "c.kml"}));
    WriteFile(dir / "none.log", "nothing");
    const auto nothing = ConvertLogs({(dir / "none.log").string()}, options, loader);
    EXPECT_TRUE(nothing.Outputs.empty());
    EXPECT_FALSE(nothing.AllSucceeded());
}

TEST_F(LogConverter, LeavesExistingFilesAndInputsAlone) {
    WriteLog(dir / "a.log", 14, 5, 5);
    WriteFile(dir / "a.gpx", "mine");
    options.Overwrite = false;
    auto result = ConvertLogs({(dir / "a.log").string()}, options, loader);
    EXPECT_FALSE(result.AllSucceeded());
    ASSERT_EQ(result.Outputs.size(), 2u);
    EXPECT_TRUE(result.Outputs[0].Written); // a.kml
    EXPECT_EQ(RenderResult(result.Outputs[1].Result), "exists");
    EXPECT_EQ(ReadFile(dir / "a.gpx"), "mine");

    // Replacing is asked for, but a locked (read-only) file stays.
    options.Overwrite = true;
    ::chmod((dir / "a.gpx").c_str(), 0444);
    result = ConvertLogs({(dir / "a.log").string()}, options, loader);
    EXPECT_EQ(RenderResult(result.Outputs[1].Result), "is locked (read-only)");
    EXPECT_EQ(ReadFile(dir / "a.gpx"), "mine");
    ::chmod((dir / "a.gpx").c_str(), 0644);
    result = ConvertLogs({(dir / "a.log").string()}, options, loader);
    EXPECT_TRUE(result.AllSucceeded());
    EXPECT_NE(ReadFile(dir / "a.gpx"), "mine");

    // A GPX converted to GPX would replace itself; two logs named alike into one folder would
    // replace each other's outputs.
    fs::create_directories(dir / "other");
    WriteLog(dir / "other" / "a.log", 15, 0, 5);
    options.OutputFolder = dir / "out";
    TLogConvertOptions gpxOnly;
    gpxOnly.Formats = {gpx};
    result = ConvertLogs({(dir / "a.gpx").string()}, gpxOnly, loader);
    ASSERT_EQ(result.Outputs.size(), 1u);
    EXPECT_EQ(RenderResult(result.Outputs[0].Result), "would replace the log it is made from");
    result = ConvertLogs({(dir / "a.log").string(), (dir / "other" / "a.log").string()}, options, loader);
    ASSERT_EQ(result.Outputs.size(), 4u);
    EXPECT_EQ(RenderResult(result.Outputs[3].Result), "would replace an output written just before");
    // No temporary file is left behind.
    for (const auto& name : Names(dir.Path()))
        EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(LogConverter, StopsWhenCancelled) {
    for (const char* name : {"a.log", "b.log", "c.log"})
        WriteLog(dir / name, 14, 5, 5);
    int outputs = 0;
    const auto result =
        ConvertLogs({(dir / "a.log").string(), (dir / "b.log").string(), (dir / "c.log").string()}, options,
                    loader, [&](const TLogConvertProgress& step) {
                        if (step.Stage == TLogConvertStage::OutputWritten) ++outputs;
                        return outputs < 3; // stop after b.kml
                    });
    EXPECT_TRUE(result.Cancelled);
    EXPECT_FALSE(result.AllSucceeded());
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"a.gpx", "a.kml", "a.log", "b.kml", "b.log", "c.log"}));
}

TEST(LogConverterFiles, FailedWriteLeavesNothingUnderTheName) {
    LoadLanguages();
    TTempDir dir("atomic_write");
    TResult error = WriteFileAtomically(dir / "sub" / "x.gpx", "hello", false, std::nullopt);
    ASSERT_TRUE(error.Ok()) << RenderResult(error);
    EXPECT_EQ(ReadFile(dir / "sub" / "x.gpx"), "hello");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "sub" / "x.gpx").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRGRP, 0u); // not the private mode of a temporary file
    EXPECT_FALSE(WriteFileAtomically(dir / "sub" / "x.gpx" / "y.gpx", "x", true, std::nullopt).Ok());
    error = WriteFileAtomically(dir / "sub", "x", true, std::nullopt);
    EXPECT_FALSE(error.Ok());
    EXPECT_EQ(RenderResult(error), "is a folder");

    // A disk that fills up halfway: the old file stays whole and no partial file remains.
    EXPECT_EXIT(std::exit(ReplaceOnFullDisk(dir / "sub" / "x.gpx")), ::testing::ExitedWithCode(0), "");
}

TEST(LogConverterFiles, NamesOfTheExportFormats) {
    const auto formats = CreateExportFormats();
    for (const char* name : {"kml", "plt", "gpx", "csv", "csv-gps", "csv-gsensor", "srt"}) {
        const IGpsInfoFormat* format = FindExportFormat(formats, name);
        ASSERT_NE(format, nullptr) << name;
        EXPECT_EQ(ExportFormatName(*format), name);
    }
    EXPECT_EQ(FindExportFormat(formats, "CSV-GPS")->Description, "Comma Separated Values: GPS");
    EXPECT_EQ(FindExportFormat(formats, "nmea"), nullptr);

    EXPECT_EQ(SafeOutputFileName("a\"b*c<d>e?f|g:h"), "a_b_c_d_e_f_g_h");
    EXPECT_EQ(OutputFileName("/logs/drive.2013.log", "gpx"), fs::path("/logs/drive.2013.gpx"));
    EXPECT_EQ(OutputFileName("/logs.d/drive", "kml"), fs::path("/logs.d/drive.kml"));
    TTrackInfo track;
    track.Name = "Track 2013.05.12 14:05:00";
    EXPECT_EQ(JoinedBaseName("/logs", track), fs::path("/logs/Track 2013.05.12 14-05-00.log"));
}
