// Telemetry records shared by every format reader and writer, the moving info and the loader.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
    // Read as a recording's telemetry (a side file beside it): a recorder's habits are mended
    // even when the file is in an exchange format.
    bool RecorderLog = false;
    // Asked for by the loader's caller: every G-sensor sample a recording stores, not only the
    // rate the views and exports use (GSensorSamplesPerSecond).
    bool AllSensorSamples = false;
    // Names the loader met (formats, recorder models), for the program's list of seen formats.
    std::vector<std::string> FormatsMet;
};

// One raw record before parsing: a text line or a binary record carried in a string.
struct TGPSRawItem {
    double Time = -1; // offset from the start of the video in days; -1 = no time
    std::string Text;
    int32_t ItemCount = 0;  // samples this record produced
    int32_t FirstItem = -1; // index in Items of its first GPS fix, -1 if none
};

using TGPSRawItems = std::vector<TGPSRawItem>;
using TArrayString = std::vector<std::string>;

class IGpsInfoFormat;
class TSourceContainerFile;
class TStringBuffer;
struct TTrackSaveInfo; // the product's own embedded records, written by its own format

// A set of bytes, used for the cheap character tests of format detection.
class TCharSet {
public:
    TCharSet() = default;
    explicit TCharSet(std::string_view chars) { Add(chars); }
    static TCharSet Range(unsigned char first, unsigned char last) {
        return TCharSet().AddRange(first, last);
    }
    // Every byte except the given ones.
    static TCharSet AllExcept(const TCharSet& allowed) { return TCharSet(~allowed.bits_); }

    TCharSet& Add(std::string_view chars) {
        for (const char c : chars)
            bits_.set(static_cast<unsigned char>(c));
        return *this;
    }
    TCharSet& Add(const TCharSet& other) {
        bits_ |= other.bits_;
        return *this;
    }
    TCharSet& AddRange(unsigned char first, unsigned char last) {
        for (unsigned c = first; c <= last; ++c)
            bits_.set(c);
        return *this;
    }
    TCharSet& Remove(std::string_view chars) {
        for (const char c : chars)
            bits_.reset(static_cast<unsigned char>(c));
        return *this;
    }
    bool Contains(char c) const { return bits_[static_cast<unsigned char>(c)]; }
    bool Empty() const { return bits_.none(); }
    // Some byte of `other` is in the set too.
    bool Intersects(const TCharSet& other) const { return (bits_ & other.bits_).any(); }
    // Every byte of `other` is in the set too.
    bool Includes(const TCharSet& other) const { return (other.bits_ & ~bits_).none(); }
    size_t Count() const { return bits_.count(); }

private:
    explicit TCharSet(const std::bitset<256>& bits) : bits_(bits) {}
    std::bitset<256> bits_;
};

// The state of one load, handed to every format operation.
struct TGPSLoadContext {
    TGPSLoadContext(TGPSRawItems& rawItems, TTrackInfo& track) : RawItems(rawItems), Track(track) {}
    TGPSLoadContext(const TGPSLoadContext&) = delete;
    TGPSLoadContext& operator=(const TGPSLoadContext&) = delete;

    // The bytes of Content, trailing NUL bytes left out: a long log is looked through once for
    // the character tests of every format's detection, not once per format.
    const TCharSet& ContentChars();

    // Makes raw record `index` the current one.
    void SelectRawItem(int32_t index) {
        RawIndex = index;
        RawItem = &RawItems[static_cast<size_t>(index)];
    }

    int32_t RawIndex = -1;
    TGPSRawItem* RawItem = nullptr; // the record being read
    TGPSRawItems& RawItems;
    double Duration = 0; // video duration in days; <= 0 unknown
    double BaseTime = 0; // local date-time of video time 0
    std::string Content; // whole file text; empty when the records come from a container
    TArrayString Fields; // scratch list reused for split fields
    TTrackInfo& Track;
    int32_t Count = 0;                // samples written to Track.Items so far
    IGpsInfoFormat* Format = nullptr; // the format that read the last record; tried first

private:
    TCharSet contentChars_;
    // What ContentChars was worked out for; the text only ever loses its first byte in between.
    const char* contentCharsData_ = nullptr;
    size_t contentCharsSize_ = 0;
    bool contentCharsKnown_ = false;
};

// The G-sensor rate the views and exports use; faster sensors are kept at it unless every sample
// is asked for.
constexpr int GSensorSamplesPerSecond = 10;

// How a track is handed to a writer.
struct TExportOptions {
    // Every fix instead of one per second, with per-point times where the format can carry them.
    bool AllPoints = false;
};

// What a format's constructor sets; the base applies the defaults (lower-case keywords,
// ShortName from Extension, then from Description).
struct TGpsFormatSetup {
    std::string Description{};
    std::string Extension{};
    std::string ShortName{};
    TCharSet RequiredItemChars{};
    TCharSet RequiredContentChars{};
    TCharSet ForbiddenChars{};
    TArrayString Keywords{};
    std::string ContentPrefix{};
    std::string ItemPrefix{};
    bool Exchange = false;
};

// One telemetry format. Instances keep per-load state in their own fields, reset by BeginLoad, so
// one instance serves one load at a time: the loader makes fresh ones for each load.
class IGpsInfoFormat {
public:
    virtual ~IGpsInfoFormat() = default;
    IGpsInfoFormat(const IGpsInfoFormat&) = delete;
    IGpsInfoFormat& operator=(const IGpsInfoFormat&) = delete;

    std::string Description;
    std::string Extension; // without the dot; empty for formats found only by content
    std::string ShortName; // stored in Track.FormatName
    TCharSet RequiredItemChars;
    TCharSet RequiredContentChars;
    TCharSet ForbiddenChars;
    TArrayString Keywords; // lower case; all must occur in the first 4096 characters
    std::string ContentPrefix;
    std::string ItemPrefix;
    // A format tracks travel in between programs (GPX, KML, PLT, CSV, SRT), not a recorder's own
    // log: tried after the recorders' formats, and its tracks are taken as they are written.
    bool Exchange = false;

    virtual TArrayString GetExtensions();
    virtual bool SplitRawItems(const std::string& data, TGPSRawItems& rawItems);
    virtual bool ReadContainerRawItems(TSourceContainerFile& container, TGPSRawItems& rawItems);
    virtual void BeginLoad(TGPSLoadContext& ctx);
    virtual void EndLoad(TGPSLoadContext& ctx);
    virtual bool HasContainerData(TSourceContainerFile& container);
    virtual bool DetectContent(TGPSLoadContext& ctx);
    virtual bool AcceptRawItem(TGPSLoadContext& ctx);
    virtual bool ReadRawItem(TGPSLoadContext& ctx);
    virtual bool NeedsPostProcessing();
    virtual void WriteTrack(const TTrackInfo& track, TStringBuffer& out, const TExportOptions& options = {});
    virtual void WriteTrackRecords(const TTrackInfo& track, TTrackSaveInfo& saveInfo);
    virtual void ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& itemB, bool& okA,
                                  bool& okB);
    virtual bool ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item);

protected:
    explicit IGpsInfoFormat(TGpsFormatSetup setup);
};

// The formats in the order they are tried; owned by whoever holds the list.
using TGpsInfoFormats = std::vector<std::unique_ptr<IGpsInfoFormat>>;

// --- shared helpers ---

// Forbidden and required character test over `text` (trailing NUL bytes ignored).
bool CheckChars(const IGpsInfoFormat& format, std::string_view text, const TCharSet& required);
// The same test over a text whose bytes are `present`.
bool CheckCharSet(const IGpsInfoFormat& format, const TCharSet& present, const TCharSet& required);
// The bytes of `text`, trailing NUL bytes left out.
TCharSet CharsOf(std::string_view text);

// The validity rule every parsed sample passes; may repair the item (1970 dates, void fixes).
bool IsValidTrackItem(TTrackItem& item);

enum TSplitFlags : unsigned {
    SplitKeepEmpty = 1,        // keep empty fields (else empty fields and leading delimiters are skipped)
    SplitLeadingDelimiter = 2, // a field starts with the delimiter that precedes it
    SplitTrailingDelimiter = 4 // a field ends with the delimiter that ends it
};
// Splits at every delimiter into `list`, reusing its strings; elements past the returned count
// are cleared, never removed, so callers use the count, not the list's size.
int SplitFields(std::string_view text, const TCharSet& delimiters, unsigned flags, TArrayString& list);
// The first `count` fields of a split.
inline std::span<const std::string> FieldsOf(const TArrayString& list, int count) {
    return {list.data(), static_cast<size_t>(count < 0 ? 0 : count)};
}

// A whole decimal number with optional sign and surrounding spaces; anything else gives `def`.
int64_t StrToIntDef(std::string_view text, int64_t def);
// Text without leading and trailing spaces and control characters.
std::string_view TrimText(std::string_view text);

// ddmm.mmmm (or dddmm.mmmm) to degrees; the sign is kept.
double NmeaCoordToDegrees(std::string_view text, double def);
double NmeaCoordValueToDegrees(double value);
void ApplyLatHemisphere(double& value, std::string_view letter);
void ApplyLonHemisphere(double& value, std::string_view letter);
// XOR checksum of a sentence split at commas (the first field begins with "$").
bool NmeaChecksumOk(std::span<const std::string> fields);
// ddmmyy and hhmmss[.fraction] in UTC to a local date-time; 0 when malformed.
double NmeaDateTime(std::string_view date, std::string_view time);
// hhmmss[.fraction] as a part of a day; -1 when malformed.
double NmeaTimeOfDay(std::string_view time);
// Knots to km/h, the factor the recorders' logs are read with.
constexpr double KnotsToKmh = 1.85325;
bool ParseRmcFields(std::span<const std::string> fields, TTrackItem& item, bool checkChecksum);

// At most `maximum` bytes (all when <= 0) from `offset`; empty on any error.
std::string ReadFileToString(const std::filesystem::path& name, int64_t maximum, int64_t offset = 0);
// Largest text file handed to the loader: far above any recorder's log, below what would exhaust
// the memory of a desktop.
constexpr int64_t MaxTelemetryTextSize = int64_t{1} << 30;

// The track written through the format, GPS fixes thinned to one per second unless all points
// are asked for.
std::string ExportTrackText(IGpsInfoFormat& format, const TTrackInfo& track,
                            const TExportOptions& options = {});
// GPS fixes the export through `format` leaves out for want of a time: subtitle cues need one.
size_t UntimedFixesLeftOut(const IGpsInfoFormat& format, const TTrackInfo& track);
std::string FormatDescription(const IGpsInfoFormat& format);
// One "description|pattern|" pair of a file dialog filter; empty for a format without extension.
std::string FormatFilterEntry(const IGpsInfoFormat& format);

} // namespace korvant
