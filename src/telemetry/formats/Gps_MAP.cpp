/*
 * Reads fixed-size binary records that start with a doubled marker byte, either plain or with
 * every byte XOR-masked by one key. SplitRawItems first finds a marker pair followed by fourteen
 * clock digits. It then steps from record to record: 251 bytes, or 235 when no marker pair follows
 * the long end. ReadRawItem unmasks each record and writes one GPS fix and a run of G-sensor
 * samples straight into ctx.Track.Items at ctx.Count. clockOffset_ is reset by BeginLoad and kept
 * across records, and it moves fixes timed only by the recorder clock onto GPS time.
 */
#include "telemetry/formats/Gps_MAP.h"

#include "infra/Utils.h"

#include <algorithm>

namespace korvant {

namespace {
constexpr unsigned char Marker = 0xFE;
constexpr unsigned char Mask = 0xAA; // the masked recorders' XOR byte
constexpr size_t RecordSize = 251;
constexpr size_t ShortRecordSize = 235;
constexpr size_t FixEnd = 51; // just after the longitude digits
constexpr size_t SensorStart = 60;
constexpr size_t SensorTripleSize = 12;
} // namespace

TGpsFormat_MAP::TGpsFormat_MAP()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "MAP", .Extension = "map", .ShortName = "map800"}) {
    const auto add = [](TCharSet& set, unsigned char c) {
        set.Add(std::string_view(reinterpret_cast<const char*>(&c), 1));
    };
    add(markers_, Marker);
    // Both sets hold the plain and the masked byte, so records can be found before they are
    // unmasked.
    add(markers_, Marker ^ Mask);
    for (unsigned char c = '0'; c <= '9'; ++c) {
        add(digits_, c);
        add(digits_, c ^ Mask);
    }
}

TArrayString TGpsFormat_MAP::GetExtensions() {
    return {"map", "gmap"};
}

bool TGpsFormat_MAP::DetectContent(TGPSLoadContext& ctx) {
    // Only the first 512 bytes are scanned, and any adjacent equal pair of marker bytes there is
    // enough.
    const std::string_view head = std::string_view(ctx.Content).substr(0, 512);
    for (size_t i = 0; i + 1 < head.size(); ++i)
        if (head[i] == head[i + 1] && IsMarker(head[i])) return true;
    return false;
}

// A doubled marker byte followed by a digit.
bool TGpsFormat_MAP::IsRecordStart(std::string_view data, size_t at) const {
    return at + 2 < data.size() && data[at] == data[at + 1] && IsMarker(data[at]) && IsDigit(data[at + 2]);
}

bool TGpsFormat_MAP::SplitRawItems(const std::string& data, TGPSRawItems& rawItems) {
    const size_t length = data.size();
    // The search below reads up to byte 62 (start 46 plus 16), and this minimum keeps it inside
    // the data.
    if (length < 101) return false;
    // The first record: a marker pair, fourteen clock digits, then something else.
    size_t start = std::string::npos;
    // A start must lie within the first 47 bytes. Bytes s+2 to s+15 must be digits and byte s+16
    // must not be, e.g. a marker pair, "20230415123000", then a non-digit.
    for (size_t s = 0; s < 47 && start == std::string::npos; ++s) {
        if (data[s] != data[s + 1] || !IsMarker(data[s])) continue;
        bool digits = true;
        for (size_t k = s + 2; k < s + 16 && digits; ++k)
            digits = IsDigit(data[k]);
        if (digits && !IsDigit(data[s + 16])) start = s;
    }
    if (start == std::string::npos) return false;
    TGPSRawItems items;
    items.reserve(length / ShortRecordSize + 1);
    size_t p = start;
    // When no record starts at the expected place, the scan moves on byte by byte, but at most 16
    // bytes, and then stops.
    size_t limit = start + 16; // how far a record may start after the previous one's end
    while (p + 5 < length && p <= limit) {
        if (!IsRecordStart(data, p)) {
            ++p;
            continue;
        }
        // Near the end of the data substr gives fewer than 251 bytes; ReadRawItem copes with short
        // records.
        items.push_back(TGPSRawItem{.Time = 0, .Text = data.substr(p, RecordSize)});
        size_t next = p + RecordSize;
        limit = p + RecordSize + 16;
        if (next + 5 > length) break;
        // Some recorders write short records: no record starts at the long record's end. (The last
        // short record of a file must not be lost for want of room after the long end.)
        if (!(data[next] == data[next + 1] && IsMarker(data[next])) && p + ShortRecordSize + 5 <= length)
            next = p + ShortRecordSize;
        p = next;
    }
    if (items.empty()) return false;
    rawItems = std::move(items);
    return true;
}

bool TGpsFormat_MAP::AcceptRawItem(TGPSLoadContext& ctx) {
    return IsRecordStart(ctx.RawItem->Text, 0);
}

void TGpsFormat_MAP::BeginLoad(TGPSLoadContext& /*ctx*/) {
    clockOffset_ = -1;
}

double TGpsFormat_MAP::ParseMapTime(std::string_view text, size_t at, int minYear, int maxYear) {
    if (at + 14 > text.size()) return 0;
    const auto number = [&](size_t from, size_t width) {
        int value = 0;
        for (size_t i = at + from; i < at + from + width; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    TDateTimeParts parts;
    parts.Year = number(0, 4);
    parts.Month = number(4, 2);
    parts.Day = number(6, 2);
    parts.Hour = number(8, 2);
    parts.Minute = number(10, 2);
    parts.Second = number(12, 2);
    if (parts.Year < minYear || parts.Year > maxYear) return 0;
    return EncodeDateTime(parts);
}

bool TGpsFormat_MAP::ReadRawItem(TGPSLoadContext& ctx) {
    // Copied, because masked records are unmasked in place.
    std::string record = ctx.RawItem->Text;
    if (record.empty()) return false;
    // A plain marker means "gmap". Otherwise the key is byte 0 XOR Marker, so XOR-ing every byte
    // restores the marker; a first byte of 0xFE^0xAA gives key 0xAA.
    if (static_cast<unsigned char>(record[0]) == Marker) {
        ShortName = "gmap";
    } else {
        ShortName = "map800";
        const char key = static_cast<char>(record[0] ^ static_cast<char>(Marker));
        for (char& c : record)
            c = static_cast<char>(c ^ key);
    }
    auto& items = ctx.Track.Items;
    // Groups of 12 bytes after byte 60: 15 for a 251-byte record, 14 for a 235-byte one.
    const size_t triples = record.size() > SensorStart ? (record.size() - SensorStart) / SensorTripleSize : 0;
    // Makes room for one fix and every triple after ctx.Count.
    if (items.size() < static_cast<size_t>(ctx.Count) + triples + 2)
        items.resize(static_cast<size_t>(ctx.Count) + triples + 2);

    // GPS time is at byte 17 and the recorder clock at byte 2, right after the marker pair.
    const double gpsTime = ParseMapTime(record, 17, 2011, 2049);
    const double clockTime = ParseMapTime(record, 2, 2011, 2049);
    if (HasDate(gpsTime) && HasDate(clockTime)) {
        // The first record with both clocks tells how far the recorder's clock is off: move the
        // fixes timed by that clock so far onto GPS time.
        if (clockOffset_ == -1) {
            // Fixes dated earlier in this load used the raw clock, so they are shifted once, when
            // the offset first becomes known.
            for (int32_t i = 0; i < ctx.Count; ++i)
                if (HasDate(items[static_cast<size_t>(i)].Time))
                    items[static_cast<size_t>(i)].Time -= clockTime - gpsTime;
        }
        // Recomputed from every record that has both clocks.
        clockOffset_ = clockTime - gpsTime;
    }
    bool read = false;
    TTrackItem& fix = items[static_cast<size_t>(ctx.Count)];
    fix = TTrackItem{};
    fix.Kind = TrackItemGps;
    if (HasDate(gpsTime)) {
        fix.Time = gpsTime;
        fix.FixStatus = 0;
    } else if (HasDate(clockTime)) {
        // A clock-only fix keeps status 2.
        fix.Time = clockOffset_ != -1 ? clockTime - clockOffset_ : clockTime;
        fix.FixStatus = 2;
    }
    // A record cut off before the end of its position gives no fix.
    if (HasDate(fix.Time) && record.size() >= FixEnd) {
        fix.Time += LocalTimeOffset();
        const auto coordinate = [&](size_t hemisphere, size_t at, size_t width, bool latitude) {
            const std::string_view digits =
                at < record.size() ? std::string_view(record).substr(at, width) : std::string_view();
            // Digits over 10000 give NMEA ddmm.mmmm: "51301234" becomes 5130.1234.
            double value = NmeaCoordValueToDegrees(static_cast<double>(StrToIntDef(digits, 0)) / 10000);
            char letter = record.size() > hemisphere ? record[hemisphere] : '\0';
            if (static_cast<unsigned char>(letter) == ('N' ^ Mask)) letter = 'N';
            if (latitude)
                ApplyLatHemisphere(value, std::string_view(&letter, 1));
            else
                ApplyLonHemisphere(value, std::string_view(&letter, 1));
            return value;
        };
        fix.Lat = coordinate(32, 33, 8, true);
        fix.Lon = coordinate(41, 42, 9, false);
        fix.Alt = 0;
        fix.Speed = -1;
        fix.Course = -1;
        // Byte 31 must hold the value 3, not the character '3'.
        if (record.size() <= 31 || record[31] != 3) fix.FixStatus = 2;
        // When no fix is counted, the first sample below overwrites the fix slot.
        ++ctx.Count;
        read = true;
    }

    // G-sensor triples: "+123-045+098" is X, Z and minus Y in hundredths of g.
    const auto value = [&](size_t at, double& out) {
        const char sign = record[at];
        if (sign != '+' && sign != '-') return false;
        int v = 0;
        for (size_t i = at + 1; i < at + 4; ++i) {
            if (record[i] < '0' || record[i] > '9') return false;
            v = v * 10 + (record[i] - '0');
        }
        // For example, "-045" gives -0.45.
        out = (sign == '-' ? -v : v) / 100.0;
        return true;
    };
    // Trailing all-zero triples are dropped, but zero triples between non-zero ones are kept. For
    // example, (1,0,0),(0,0,0),(0,0,0) keeps only the first.
    int32_t end = ctx.Count; // just after the last non-zero triple
    int32_t count = ctx.Count;
    for (size_t t = 0; t < triples; ++t) {
        const size_t at = SensorStart + t * SensorTripleSize;
        double x = 0, z = 0, minusY = 0;
        // The first malformed triple ends the run.
        if (!value(at, x) || !value(at + 4, z) || !value(at + 8, minusY)) break;
        TTrackItem& sample = items[static_cast<size_t>(count++)];
        sample = TTrackItem{};
        sample.Kind = TrackItemGSensor;
        sample.Time = 0;
        sample.X = x;
        sample.Z = z;
        sample.Y = -minusY;
        if (x != 0 || z != 0 || minusY != 0) end = count;
    }
    // A record counts as read if it gave a fix or at least one non-zero sample.
    read = read || end > ctx.Count;
    ctx.Count = end;
    return read;
}

} // namespace korvant
