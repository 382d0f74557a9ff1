// Small drivers that feed raw records to telemetry formats the way the loader does, and
// builders for sentences with correct checksums.
#pragma once

#include "TestSupport.h"
#include "infra/Utils.h"
#include "media/Sources.h"
#include "telemetry/GpsFormat.h"
#include "telemetry/GpsFormatList.h"
#include "telemetry/GpsInfoManager.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace korvant::test {

// An NMEA log of RMC fixes one second apart from `fromSeconds` to `toSeconds` after the local
// time `base`, moving north-east at about 36 km/h.
inline std::string NmeaTrackText(TDateTime base, int fromSeconds, int toSeconds) {
    std::string log;
    for (int s = fromSeconds; s <= toSeconds; ++s) {
        const TDateTimeParts t = DecodeDateTime(base + s * OneSecond - LocalTimeOffset());
        char body[160];
        std::snprintf(body, sizeof body,
                      "GPRMC,%02d%02d%02d.000,A,5545.%04d,N,03736.%04d,E,19.44,45.00,%02d%02d%02d,,", t.Hour,
                      t.Minute, t.Second, 1000 + s * 5, 6000 + s * 5, t.Day, t.Month, t.Year % 100);
        log += NmeaSentence(body) + "\r\n";
    }
    return log;
}

struct TReadResult {
    bool Accepted = false;
    std::vector<TTrackItem> Items;
};

// One raw record through AcceptRawItem and ReadRawItem of one format.
inline TReadResult ReadRecord(IGpsInfoFormat& format, const std::string& text, TTrackInfo track = {}) {
    TGPSRawItems raw(1);
    raw[0].Text = text;
    TGPSLoadContext ctx(raw, track);
    track.Items.resize(20);
    ctx.SelectRawItem(0);
    format.BeginLoad(ctx);
    TReadResult result;
    result.Accepted = format.AcceptRawItem(ctx);
    if (result.Accepted) format.ReadRawItem(ctx);
    format.EndLoad(ctx);
    result.Items.assign(track.Items.begin(), track.Items.begin() + ctx.Count);
    return result;
}

// The loader's loop in miniature: split (formats first, else lines), detect, read every record
// with the last successful format tried first, then end the load.
inline TTrackInfo LoadText(TGpsInfoFormats& formats, const std::string& text, double endTime = 0) {
    TTrackInfo track;
    track.EndTime = endTime;
    track.StartTime = endTime;
    TGPSRawItems raw;
    bool split = false;
    for (auto& format : formats)
        if ((split = format->SplitRawItems(text, raw))) break;
    if (!split) {
        TArrayString lines;
        const int count = SplitFields(text, TCharSet("\r\n"), 0, lines);
        for (int i = 0; i < count; ++i)
            raw.push_back(TGPSRawItem{.Time = 0, .Text = lines[static_cast<size_t>(i)]});
    }
    TGPSLoadContext ctx(raw, track);
    ctx.Content = text;
    std::vector<IGpsInfoFormat*> candidates;
    for (auto& format : formats)
        if (format->DetectContent(ctx)) candidates.push_back(format.get());
    for (auto* format : candidates)
        format->BeginLoad(ctx);
    track.Items.resize(std::min<size_t>(raw.size(), 4000) + 16);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i].Text.size() <= 7) continue;
        if (track.Items.size() < static_cast<size_t>(ctx.Count) + 20)
            track.Items.resize(std::max<size_t>(64, track.Items.size() * 2));
        ctx.SelectRawItem(static_cast<int32_t>(i));
        const auto tryFormat = [&](IGpsInfoFormat* format) {
            if (!format->AcceptRawItem(ctx) || !format->ReadRawItem(ctx)) return false;
            ctx.Format = format;
            return true;
        };
        if (ctx.Format && tryFormat(ctx.Format)) continue;
        for (auto* format : candidates)
            if (format != ctx.Format && tryFormat(format)) break;
    }
    if (ctx.Format) track.FormatName = ctx.Format->ShortName;
    for (auto* format : candidates)
        format->EndLoad(ctx);
    track.Items.resize(static_cast<size_t>(ctx.Count));
    return track;
}

inline size_t CountKind(const std::vector<TTrackItem>& items, uint8_t kind) {
    size_t n = 0;
    for (const auto& item : items)
        n += item.Kind == kind;
    return n;
}

// Records through one format the way the manager drives a load of records that come straight
// from a container (no content test): the format tried on every record in order.
inline std::vector<TTrackItem> ReadRecords(IGpsInfoFormat& format, const TGPSRawItems& records) {
    TTrackInfo track;
    TGPSRawItems raw = records;
    TGPSLoadContext ctx(raw, track);
    track.Items.resize(64);
    format.BeginLoad(ctx);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (track.Items.size() < static_cast<size_t>(ctx.Count) + 20)
            track.Items.resize(track.Items.size() * 2);
        ctx.SelectRawItem(static_cast<int32_t>(i));
        if (format.AcceptRawItem(ctx)) format.ReadRawItem(ctx);
    }
    format.EndLoad(ctx);
    track.Items.resize(static_cast<size_t>(ctx.Count));
    return track.Items;
}

inline std::vector<TTrackItem> ReadRecords(IGpsInfoFormat& format, const std::vector<std::string>& texts) {
    TGPSRawItems raw;
    for (const auto& text : texts)
        raw.push_back(TGPSRawItem{.Time = 0, .Text = text});
    return ReadRecords(format, raw);
}

// A GPS fix at a time and position; the other fields keep the record's defaults.
inline TTrackItem GpsFix(double time, double lat, double lon) {
    TTrackItem item;
    item.Kind = TrackItemGps;
    item.Time = time;
    item.Lat = lat;
    item.Lon = lon;
    return item;
}

inline TTrackItem SensorSample(double time, double x, double y, double z) {
    TTrackItem item;
    item.Kind = TrackItemGSensor;
    item.Time = time;
    item.X = x;
    item.Y = y;
    item.Z = z;
    return item;
}

// Bytes of no format, the same for the same seed.
inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random() & 0xFF);
    return out;
}

// The telemetry the loader reads from a recording's own tracks.
struct TLoaded {
    bool Ok = false;
    TTrackInfo Track;
};
inline TLoaded LoadMovie(const std::filesystem::path& path, bool allSensorSamples = false) {
    TLoaded out;
    auto container = OpenSourceFile(path);
    if (!container) return out;
    out.Track.Name = path.string();
    out.Track.AllSensorSamples = allSensorSamples;
    out.Ok = GpsInfoManager().LoadFromContainerTracks(*container, out.Track);
    return out;
}

} // namespace korvant::test
