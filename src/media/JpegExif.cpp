/*
 * Builds JPEG files that carry an EXIF block. The Set* calls collect tags into groups_, one group
 * per directory, kept in the order of first use. Each tag's bytes are stored low byte first and
 * sized to count times the type's unit. ExifBytes lays out the main group as the first directory
 * and every other group as a sub-directory, reached through a main-directory entry whose tag is
 * the group number. Encode adds tags for software, save time and size, compresses the pixels with
 * CompressJpeg and puts the block in front of the stream; tags stay set between calls, so a second
 * Encode replaces them in place.
 */
#include "media/JpegExif.h"

#include "infra/Utils.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace korvant {

namespace {

// Bytes per unit of a type; any type not listed counts one byte, as byte and ASCII data do.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
    case ExifShort:
        return 2;
    case ExifLong:
    case 9:
        return 4;
    case ExifRational:
    case 10:
        return 8;
    default:
        return 1;
    }
}

// Low byte first, as every number in the block is written.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> U32Bytes(uint32_t v) {
    std::vector<uint8_t> out(4);
    PutU32(out, 0, v);
    return out;
}

// Appends one directory at the end of `area` (offsets count from the TIFF header, which sits
// 8 bytes before the area); data longer than 4 bytes and sub-directories follow as they come.
void AppendDirectory(std::vector<uint8_t>& area, const std::vector<TExifTagItem>& tags,
                     const std::vector<TExifTagGroupItem>* subGroups) {
    // The entry count covers the tags plus one pointer entry per sub-directory. The layout is a
    // 2-byte count, 12 bytes per entry and a 4-byte next-directory offset left at 0; e.g. three
    // tags and one sub-group reserve 2 + 48 + 4 = 54 bytes.
    const size_t count = tags.size() + (subGroups ? subGroups->size() : 0);
    const size_t start = area.size();
    area.resize(start + 2 + 12 * count + 4, 0);
    PutU16(area, start, uint16_t(count));
    size_t entry = start + 2;
    // Entries are addressed by index, not by pointer, because the data and sub-directories
    // inserted below grow `area` and may move it.
    auto writeEntry = [&](uint16_t tag, uint16_t type, uint32_t n) {
        PutU16(area, entry, tag);
        PutU16(area, entry + 2, type);
        PutU32(area, entry + 4, n);
    };
    for (const TExifTagItem& tag : tags) {
        writeEntry(tag.Tag, tag.Type, tag.Count);
        // Values of up to 4 bytes sit in the entry's own value field, left-aligned and
        // zero-padded.
        if (tag.Data.size() <= 4) {
            for (size_t i = 0; i < tag.Data.size(); ++i)
                area[entry + 8 + i] = tag.Data[i];
        } else {
            // The offset is where the bytes land: the area's current end plus the 8 bytes before
            // the area. E.g. an area of 54 bytes puts the data at offset 62.
            PutU32(area, entry + 8, uint32_t(8 + area.size()));
            area.insert(area.end(), tag.Data.begin(), tag.Data.end());
        }
        entry += 12;
    }
    if (subGroups) {
        for (const TExifTagGroupItem& group : *subGroups) {
            writeEntry(group.Group, ExifLong, 1);
            // The sub-directory starts at the area's current end, after the data of all tags and
            // of earlier sub-directories.
            PutU32(area, entry + 8, uint32_t(8 + area.size()));
            const size_t keep = entry;
            AppendDirectory(area, group.Tags, nullptr);
            // The recursive call writes through its own index, so this one is restored to the next
            // pointer entry.
            entry = keep + 12;
        }
    }
}

// jpeg_error_mgr must be the first member: libjpeg hands back info->err, which JpegErrorExit casts
// to the whole struct to reach Jump.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// Replaces libjpeg's default exit with a jump back to the setjmp in CompressJpeg.
void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

} // namespace

void TJpegExif::SetTag(uint16_t group, uint16_t tag, uint16_t type, uint32_t count,
                       std::vector<uint8_t> data) {
    // Data is cut or zero-padded to count × unit size, so e.g. a rational tag with count 2 keeps
    // exactly 16 bytes.
    data.resize(size_t(count) * TypeSize(type), 0);
    TExifTagGroupItem* found = nullptr;
    // A linear search; a group not found is appended, and that append fixes the directory order.
    for (TExifTagGroupItem& g : groups_)
        if (g.Group == group) found = &g;
    if (!found) found = &groups_.emplace_back(TExifTagGroupItem{group, {}});
    for (TExifTagItem& item : found->Tags) {
        if (item.Tag == tag) {
            item.Type = type;
            item.Count = count;
            item.Data = std::move(data);
            return;
        }
    }
    found->Tags.push_back({tag, type, count, std::move(data)});
}

void TJpegExif::SetLong(uint16_t group, uint16_t tag, uint32_t value) {
    SetTag(group, tag, ExifLong, 1, U32Bytes(value));
}

void TJpegExif::SetBytes(uint16_t group, uint16_t tag, const std::vector<uint8_t>& values) {
    SetTag(group, tag, ExifByte, uint32_t(values.size()), values);
}

void TJpegExif::SetAscii(uint16_t group, uint16_t tag, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // The terminating NUL is stored and counted, so "K" becomes 2 bytes and fits inline.
    data.push_back(0);
    const auto count = uint32_t(data.size());
    SetTag(group, tag, ExifAscii, count, std::move(data));
}

void TJpegExif::SetRationals(uint16_t group, uint16_t tag, const std::vector<TExifRational>& values) {
    std::vector<uint8_t> data;
    for (const auto& [num, den] : values) {
        const auto a = U32Bytes(num), b = U32Bytes(den);
        data.insert(data.end(), a.begin(), a.end());
        data.insert(data.end(), b.begin(), b.end());
    }
    const auto count = uint32_t(values.size());
    SetTag(group, tag, ExifRational, count, std::move(data));
}

void TJpegExif::SetDegrees(uint16_t group, uint16_t tag, double value) {
    // The sign is dropped. E.g. 12.5125 gives d 12, minutes 30.75, m 30 and s round(0.75 × 6000) =
    // 4500, written as 12/1, 30/1, 4500/100.
    const double v = std::fabs(value);
    const double d = std::floor(v);
    const double minutes = (v - d) * 60;
    const double m = std::floor(minutes);
    const double s = std::round((minutes - m) * 60 * 100);
    SetRationals(group, tag, {{uint32_t(d), 1}, {uint32_t(m), 1}, {uint32_t(s), 100}});
}

void TJpegExif::SetDateTime(uint16_t group, uint16_t tag, uint16_t subSecTag, TDateTime time) {
    // The pair names one instant: the second shown in the date-time text and no fraction past it.
    time = RoundToSecond(time);
    SetAscii(group, tag, ExifDateTimeText(time));
    char ms[8];
    std::snprintf(ms, sizeof ms, "%03d", DecodeDateTime(time).Millisecond);
    SetAscii(group, subSecTag, ms);
}

void TJpegExif::SetGps(const TExifGpsPoint& point, double utcOffset) {
    SetBytes(ExifGps, 0x0000, {2, 2, 0, 0});
    SetAscii(ExifGps, 0x0012, "WGS-84");
    // The local time minus utcOffset (both in days) gives the UTC parts, rounded to the second.
    const TDateTimeParts utc = DecodeDateTime(RoundToSecond(point.Time - utcOffset));
    char date[16];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d", utc.Year, utc.Month, utc.Day);
    SetAscii(ExifGps, 0x001D, date);
    SetRationals(ExifGps, 0x0007,
                 {{uint32_t(utc.Hour), 1}, {uint32_t(utc.Minute), 1}, {uint32_t(utc.Second), 1}});
    SetAscii(ExifGps, 0x0009, point.GoodFix ? "A" : "V");
    // A coordinate of exactly 0 is treated as unknown and written with neither letter nor value;
    // the sign goes into the letter, and SetDegrees gets the magnitude.
    if (point.Lat != 0) {
        SetAscii(ExifGps, 0x0001, point.Lat < 0 ? "S" : "N");
        SetDegrees(ExifGps, 0x0002, point.Lat);
    }
    if (point.Lon != 0) {
        SetAscii(ExifGps, 0x0003, point.Lon < 0 ? "W" : "E");
        SetDegrees(ExifGps, 0x0004, point.Lon);
    }
    if (point.Alt != 0) {
        SetBytes(ExifGps, 0x0005, {uint8_t(point.Alt < 0 ? 1 : 0)});
        // The byte is 1 below zero and 0 above; the magnitude is truncated to whole metres, e.g.
        // -12.7 gives 1 and 12/1.
        SetRationals(ExifGps, 0x0006, {{uint32_t(std::trunc(std::fabs(point.Alt))), 1}});
    }
    SetAscii(ExifGps, 0x000C, "K");
    // Speed is written in hundredths, and negatives are written as 0; e.g. 50.25 becomes 5025/100.
    SetRationals(ExifGps, 0x000D, {{uint32_t(std::lround(std::max(0.0, point.Speed) * 100)), 100}});
    // An unknown bearing writes no course rather than a made-up one.
    if (point.Course >= 0) {
        // Rounding can reach 360, which the modulo folds to 0, so 359.6 writes 0/1; the same value
        // goes into both rational tags.
        const uint32_t course = uint32_t(std::lround(point.Course)) % 360;
        SetAscii(ExifGps, 0x000E, "T");
        SetRationals(ExifGps, 0x000F, {{course, 1}});
        SetAscii(ExifGps, 0x0010, "T");
        SetRationals(ExifGps, 0x0011, {{course, 1}});
    }
}

std::vector<uint8_t> TJpegExif::ExifBytes() const {
    // Offsets 4 and 5 hold the segment length, filled in below once the directories are built; the
    // last four bytes point the first directory to offset 8, right after this header.
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, 0,    0, 'E', 'x', 'i', 'f',
                                0,    0,    'I',  'I',  0x2A, 0, 8,   0,   0,   0};
    std::vector<uint8_t> area;
    std::vector<TExifTagItem> mainTags;
    std::vector<TExifTagGroupItem> subGroups;
    for (const TExifTagGroupItem& group : groups_) {
        // Only the ExifMain group becomes the first directory; every other group, whatever its
        // number, becomes a sub-directory of it.
        if (group.Group == ExifMain)
            mainTags = group.Tags;
        else
            subGroups.push_back(group);
    }
    AppendDirectory(area, mainTags, &subGroups);
    out.insert(out.end(), area.begin(), area.end());
    // The length counts two bytes past the block: the compressed stream's own start-of-image
    // marker, which follows, ends the segment and is skipped by readers.
    const size_t length = out.size() - 2;
    // Big-endian, unlike the directory contents.
    out[4] = uint8_t(length >> 8);
    out[5] = uint8_t(length);
    return out;
}

std::vector<uint8_t> TJpegExif::Encode(const TExifPicture& picture, TDateTime now,
                                       const std::string& software) {
    SetAscii(ExifMain, 0x0131, software);
    SetAscii(ExifMain, 0x0132, ExifDateTimeText(now));
    // The sub-second of the moment of saving belongs to the Exif directory.
    char ms[8];
    std::snprintf(ms, sizeof ms, "%03d", DecodeDateTime(now).Millisecond);
    SetAscii(ExifPrivate, 0x9290, ms);
    SetLong(ExifMain, 0x0100, uint32_t(picture.Width));
    SetLong(ExifMain, 0x0101, uint32_t(picture.Height));
    SetLong(ExifPrivate, 0xA002, uint32_t(picture.Width));
    SetLong(ExifPrivate, 0xA003, uint32_t(picture.Height));
    // A Quality of 0 or below falls back to 75.
    std::vector<uint8_t> stream = CompressJpeg(picture, Quality > 0 ? Quality : 75);
    // On failure, the tags set above stay in the object.
    if (stream.empty()) return {};
    std::vector<uint8_t> out = ExifBytes();
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::vector<uint8_t> CompressJpeg(const TExifPicture& picture, int quality) {
    // The rows must hold four bytes per pixel; a shorter stride, a missing buffer or an empty size
    // yields no stream.
    if (picture.Width <= 0 || picture.Height <= 0 || picture.Pixels == nullptr ||
        picture.Stride < picture.Width * 4)
        return {};
    jpeg_compress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A libjpeg error longjmps back here with a non-zero result; the partial output, allocated by
    // jpeg_mem_dest, is freed.
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width);
    info.image_height = JDIMENSION(picture.Height);
    info.input_components = 4;
    // JCS_EXT_BGRX is a libjpeg-turbo extension that reads the four-byte pixels directly and
    // ignores the fourth byte.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are taken Stride bytes apart, so padded rows work; libjpeg only reads through the
        // pointer despite the const_cast.
        JSAMPROW row = const_cast<JSAMPROW>(picture.Pixels + size_t(info.next_scanline) * picture.Stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The memory destination allocates with malloc, hence the copy out and then free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::string ExifDateTimeText(TDateTime time) {
    const TDateTimeParts p = DecodeDateTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    return text;
}

} // namespace korvant
