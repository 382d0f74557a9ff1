// JPEG pictures with an EXIF block: the description of the shot, the recording's date and time
// and, when known, the GPS fix of that instant. Directories and tags are written in the order in
// which they were first set; the picture is compressed by libjpeg-turbo.
#pragma once

#include "infra/Time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvant {

enum : uint16_t {
    ExifMain = 0,
    ExifPrivate = 0x8769,
    ExifGps = 0x8825,
    ExifByte = 1,
    ExifAscii = 2,
    ExifShort = 3,
    ExifLong = 4,
    ExifRational = 5,
};

struct TExifTagItem {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Data;
};

struct TExifTagGroupItem {
    uint16_t Group = 0;
    std::vector<TExifTagItem> Tags;
};

// A fix as the telemetry gives it: local clock time in days, degrees, metres, km/h; a bearing
// below 0 is unknown.
struct TExifGpsPoint {
    TDateTime Time = 0;
    double Lon = 0, Lat = 0, Alt = 0;
    double Course = -1;
    double Speed = 0;
    bool GoodFix = true;
};

// A picture of 32-bit pixels in B, G, R, unused order (Qt's RGB32 on little-endian machines).
struct TExifPicture {
    int Width = 0, Height = 0, Stride = 0;
    const uint8_t* Pixels = nullptr;
};

using TExifRational = std::pair<uint32_t, uint32_t>;

class TJpegExif {
public:
    int Quality = 0; // applied when above 0

    // Replaces the type, count and data of a tag already set, in place.
    void SetTag(uint16_t group, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data);
    void SetLong(uint16_t group, uint16_t tag, uint32_t value);
    void SetBytes(uint16_t group, uint16_t tag, const std::vector<uint8_t>& values);
    void SetAscii(uint16_t group, uint16_t tag, const std::string& text);
    void SetRationals(uint16_t group, uint16_t tag, const std::vector<TExifRational>& values);
    // Degrees, minutes and seconds (hundredths) of |value|.
    void SetDegrees(uint16_t group, uint16_t tag, double value);
    // "YYYY:MM:DD hh:mm:ss" in `tag` and the 3-digit milliseconds in `subSecTag`.
    void SetDateTime(uint16_t group, uint16_t tag, uint16_t subSecTag, TDateTime time);
    // The GPS directory; `utcOffset` (days) is taken off the point's local time.
    void SetGps(const TExifGpsPoint& point, double utcOffset);

    // Software, the moment of saving and the picture's size, then the EXIF block followed by
    // the compressed picture. Empty when the picture cannot be compressed.
    std::vector<uint8_t> Encode(const TExifPicture& picture, TDateTime now, const std::string& software);
    // The EXIF block alone: start of image, APP1 and the TIFF directories.
    std::vector<uint8_t> ExifBytes() const;

    const std::vector<TExifTagGroupItem>& Groups() const { return groups_; }

private:
    std::vector<TExifTagGroupItem> groups_;
};

// Compresses BGRx pixels to a complete JPEG stream; empty on failure.
std::vector<uint8_t> CompressJpeg(const TExifPicture& picture, int quality);

// "YYYY:MM:DD hh:mm:ss".
std::string ExifDateTimeText(TDateTime time);

} // namespace korvant
