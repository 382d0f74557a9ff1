// Telemetry records shared by every format reader and writer, the moving info and the loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvant {

enum TTrackItemKind : uint8_t { TrackItemEmpty = 0, TrackItemGps = 1, TrackItemGSensor = 2 };

// One parsed sample: a GPS fix or a G-sensor reading, so that a format can emit both into one
// array in file order. X/Y/Z and Lon/Lat/Alt name the same three values.
struct TTrackItem {
    uint8_t Kind = TrackItemEmpty; // TTrackItemKind
    double Time = 0;               // local date-time; -1 = no time (GPS fixes only)
    union {
        double X = 0; // G-sensor: X acceleration in g
        double Lon;   // GPS: degrees, east positive
    };
    union {
        double Y = 0; // G-sensor: Y acceleration in g
        double Lat;   // GPS: degrees, north positive
    };
    union {
        double Z = 0; // G-sensor: Z acceleration in g
        double Alt;   // GPS: metres
    };
    double Course = 0;     // degrees clockwise from north; -1 unknown
    double Speed = 0;      // km/h; -1 unknown
    long double Trip = 0;  // metres from the first fix; filled by the moving info
    uint8_t FixStatus = 0; // 0 valid fix, 2 void fix; lower is better
};

// One loaded track. Readers fill Name, FormatName, Items and NoPostProcessing; the summary
// fields are filled when a track is saved or shown.
struct TTrackInfo {
    std::string Name;
    std::string Description;
    std::string FormatName;
    std::vector<TTrackItem> Items;
    double MinLon = 1000;
    double MaxLat = -1000;
    double MaxLon = -1000;
    double MinLat = 1000;
    double CenterLon = 0;
    double CenterLat = 0;
    double WidthM = 0;
    double HeightM = 0;
    double StartTime = 0;
    double EndTime = 0;
    double Length = 0;
    double AvgSpeed = 0;
    bool NoPostProcessing = false;
};

// One raw record before parsing: a text line or a binary record carried in a string.
struct TGPSRawItem {
    double Time = -1; // offset from the start of the video in days; -1 = no time
    std::string Text;
    int32_t ItemCount = 0;  // samples this record produced
    int32_t FirstItem = -1; // index in Items of its first GPS fix, -1 if none
};

using TGPSRawItems = std::vector<TGPSRawItem>;

} // namespace korvant
