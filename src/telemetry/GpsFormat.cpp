/*
 * Default behaviour shared by GPS track formats, plus the text, file and export helpers they use.
 * Detection tests, in order, a fixed content prefix, then all keywords within the first 4096
 * lowercased bytes, then forbidden and required characters against a character set cached on the
 * load context. Each accepted raw item is parsed by ParseRawItemPair into as many as two track
 * items. These are validated, repaired where possible and appended at ctx.Count. Export either
 * writes the whole track or first drops dated fixes that repeat a second already written.
 */
#include "telemetry/GpsFormat.h"

#include "infra/StringBuffer.h"
#include "infra/Time.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace korvant {

// --- the format base ---

IGpsInfoFormat::IGpsInfoFormat(TGpsFormatSetup setup)
    : Description(std::move(setup.Description)), Extension(std::move(setup.Extension)),
      ShortName(std::move(setup.ShortName)), RequiredItemChars(setup.RequiredItemChars),
      RequiredContentChars(setup.RequiredContentChars), ForbiddenChars(setup.ForbiddenChars),
      Keywords(std::move(setup.Keywords)), ContentPrefix(std::move(setup.ContentPrefix)),
      ItemPrefix(std::move(setup.ItemPrefix)), Exchange(setup.Exchange) {
    // Keywords are lowercased once here because DetectContent searches a lowercased copy of the
    // content.
    for (auto& keyword : Keywords)
        keyword = LowerCaseAscii(keyword);
    // A missing short name falls back to the extension, then to the description.
    if (ShortName.empty()) ShortName = Extension;
    if (ShortName.empty()) ShortName = Description;
}

TArrayString IGpsInfoFormat::GetExtensions() {
    // A format without an extension offers no file pattern.
    if (Extension.empty()) return {};
    return {Extension};
}

bool IGpsInfoFormat::SplitRawItems(const std::string& /*data*/, TGPSRawItems& /*rawItems*/) {
    return false;
}

bool IGpsInfoFormat::ReadContainerRawItems(TSourceContainerFile& /*container*/, TGPSRawItems& /*rawItems*/) {
    return false;
}

void IGpsInfoFormat::BeginLoad(TGPSLoadContext& /*ctx*/) {}

void IGpsInfoFormat::EndLoad(TGPSLoadContext& /*ctx*/) {}

bool IGpsInfoFormat::HasContainerData(TSourceContainerFile& /*container*/) {
    return false;
}

bool IGpsInfoFormat::DetectContent(TGPSLoadContext& ctx) {
    const std::string& content = ctx.Content;
    if (!ContentPrefix.empty() && !content.starts_with(ContentPrefix)) return false;
    if (!Keywords.empty()) {
        // Only the first 4096 bytes are searched, so a keyword found only beyond them fails
        // detection.
        const std::string head = LowerCaseAscii(std::string_view(content).substr(0, 4096));
        for (const auto& keyword : Keywords)
            if (head.find(keyword) == std::string::npos) return false;
    }
    // With no character rules, building the content's character set is skipped.
    if (ForbiddenChars.Empty() && RequiredContentChars.Empty()) return true;
    return CheckCharSet(*this, ctx.ContentChars(), RequiredContentChars);
}

bool IGpsInfoFormat::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    if (!ItemPrefix.empty() && !text.starts_with(ItemPrefix)) return false;
    return CheckChars(*this, text, RequiredItemChars);
}

bool IGpsInfoFormat::ReadRawItem(TGPSLoadContext& ctx) {
    auto& items = ctx.Track.Items;
    // Count is the number of items already filled; the parser writes into slots Count and Count+1.
    const auto count = static_cast<size_t>(ctx.Count);
    // The loader keeps free slots ahead; a caller that did not still gets two.
    if (items.size() < count + 2) items.resize(count + 2);
    // Copied from an empty item: a handful of plain stores, where clearing a temporary is a
    // string instruction with a slow start, twice for every record of a log.
    static const TTrackItem empty{};
    items[count] = empty;
    items[count + 1] = empty;
    bool okA = false;
    bool okB = false;
    ParseRawItemPair(ctx, items[count], items[count + 1], okA, okB);
    if (!okA && !okB) return false;
    // Both items are validated here whatever the parser did, since validation also shifts wrapped
    // dates and marks zero coordinates.
    okA = okA && IsValidTrackItem(items[count]);
    okB = okB && IsValidTrackItem(items[count + 1]);
    // A lone valid second item moves into the first slot so kept items stay contiguous. For
    // example, with Count 10, an invalid A and a valid B, item 11 is copied to 10 and Count
    // becomes 11; with both valid, Count becomes 12.
    if (okB && !okA) items[count] = items[count + 1];
    ctx.Count += static_cast<int32_t>(okA) + static_cast<int32_t>(okB);
    return okA || okB;
}

bool IGpsInfoFormat::NeedsPostProcessing() {
    return true;
}

void IGpsInfoFormat::WriteTrack(const TTrackInfo& /*track*/, TStringBuffer& /*out*/,
                                const TExportOptions& /*options*/) {}

void IGpsInfoFormat::WriteTrackRecords(const TTrackInfo& /*track*/, TTrackSaveInfo& /*saveInfo*/) {}

void IGpsInfoFormat::ParseRawItemPair(TGPSLoadContext& ctx, TTrackItem& itemA, TTrackItem& /*itemB*/,
                                      bool& okA, bool& /*okB*/) {
    // Only the first item is parsed; okB keeps the false the caller gave it.
    okA = ParseRawItem(ctx, itemA) && IsValidTrackItem(itemA);
}

bool IGpsInfoFormat::ParseRawItem(TGPSLoadContext& /*ctx*/, TTrackItem& /*item*/) {
    return false;
}

// --- detection and validity ---

bool CheckChars(const IGpsInfoFormat& format, std::string_view text, const TCharSet& required) {
    size_t n = text.size();
    // Trailing NUL bytes are padding and take no part in the test.
    while (n > 0 && text[n - 1] == '\0')
        --n;
    text = text.substr(0, n);
    if (!format.ForbiddenChars.Empty()) {
        for (const char c : text)
            if (format.ForbiddenChars.Contains(c)) return false;
    }
    if (!required.Empty()) {
        // Each required character is crossed off once, and the scan stops as soon as none is left.
        // With required {A,B} and the text "xAyB", the count goes 2, 1, 0 and the scan stops at B.
        TCharSet missing = required;
        size_t left = missing.Count();
        for (const char c : text) {
            if (missing.Contains(c)) {
                missing.Remove(std::string_view(&c, 1));
                if (--left == 0) break;
            }
        }
        if (left != 0) return false;
    }
    return true;
}

bool CheckCharSet(const IGpsInfoFormat& format, const TCharSet& present, const TCharSet& required) {
    // The content may hold no forbidden character and must hold every required one.
    return !present.Intersects(format.ForbiddenChars) && present.Includes(required);
}

TCharSet CharsOf(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == '\0')
        --n;
    // Four tables so that neighbouring bytes never wait on each other's store.
    uint8_t seen[4][256] = {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        seen[0][bytes[i]] = 1;
        seen[1][bytes[i + 1]] = 1;
        seen[2][bytes[i + 2]] = 1;
        seen[3][bytes[i + 3]] = 1;
    }
    // The last zero to three bytes go into the first table.
    for (; i < n; ++i)
        seen[0][bytes[i]] = 1;
    TCharSet chars;
    // A byte seen in any of the four tables joins the set.
    for (unsigned c = 0; c < 256; ++c)
        if (seen[0][c] | seen[1][c] | seen[2][c] | seen[3][c])
            chars.AddRange(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
    return chars;
}

const TCharSet& TGPSLoadContext::ContentChars() {
    // The cache is keyed on the content's buffer address and size, so reassigning Content rebuilds
    // the set.
    if (!contentCharsKnown_ || contentCharsData_ != Content.data() || contentCharsSize_ != Content.size()) {
        contentChars_ = CharsOf(Content);
        contentCharsData_ = Content.data();
        contentCharsSize_ = Content.size();
        contentCharsKnown_ = true;
    }
    return contentChars_;
}

bool IsValidTrackItem(TTrackItem& item) {
    switch (item.Kind) {
    case TrackItemGps:
        // A receiver that lost its date reports 1970; its week counter wrapped 14640 days ago.
        if (item.Time > UnixEpochDays && item.Time < UnixEpochDays + 365) item.Time += 14640;
        // Only times strictly between 35000 and 70000 days, or exactly -1 for untimed, pass.
        if (!((item.Time > 35000 && item.Time < 70000) || item.Time == -1)) return false;
        if (!(std::fabs(item.Lon) <= 180 && std::fabs(item.Lat) <= 90)) return false;
        // A zero longitude or latitude keeps the item but sets its fix status to 2.
        if (item.Lon == 0 || item.Lat == 0) item.FixStatus = 2;
        return true;
    case TrackItemGSensor:
        // An all-zero reading is rejected, and each axis must stay below 10 in magnitude.
        if (item.X == 0 && item.Y == 0 && item.Z == 0) return false;
        return std::fabs(item.X) < 10 && std::fabs(item.Y) < 10 && std::fabs(item.Z) < 10;
    default:
        return false;
    }
}

// --- text helpers ---

int SplitFields(std::string_view text, const TCharSet& delimiters, unsigned flags, TArrayString& list) {
    const bool keepEmpty = (flags & SplitKeepEmpty) != 0;
    const bool leading = (flags & SplitLeadingDelimiter) != 0;
    const bool trailing = (flags & SplitTrailingDelimiter) != 0;
    size_t count = 0;
    // Leading and trailing widen a field by the delimiter before and after it. The list is reused,
    // so it grows by doubling from at least 4, and it shrinks only by clearing entries. With ","
    // as the delimiter, "a,,b" gives "a","b", or "a","","b" with SplitKeepEmpty.
    const auto emit = [&](size_t start, size_t end, bool endsAtDelimiter) {
        if (start == end && !keepEmpty) return;
        if (leading && start > 0) --start;
        if (trailing && endsAtDelimiter) ++end;
        if (count == list.size()) list.resize(std::max<size_t>(4, list.size() * 2));
        list[count++].assign(text.substr(start, end - start));
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!delimiters.Contains(text[i])) continue;
        emit(start, i, true);
        start = i + 1;
    }
    // A text ending in a delimiter yields no final empty field, even with SplitKeepEmpty.
    if (start < text.size()) emit(start, text.size(), false);
    // Entries past count are emptied but kept, so list.size() can exceed the returned count.
    for (size_t i = count; i < list.size(); ++i)
        list[i].clear();
    return static_cast<int>(count);
}

int64_t StrToIntDef(std::string_view text, int64_t def) {
    // Only spaces are trimmed. " -42 " gives -42, while "12a", "", "-" and anything longer than 18
    // digits give def. The limit of 18 digits keeps value*10 from overflowing.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18) return def;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return def;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string_view TrimText(std::string_view text) {
    // Every byte up to and including space counts as blank, which covers tabs, line ends and NULs.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// --- files and export ---

std::string ReadFileToString(const std::filesystem::path& name, int64_t maximum, int64_t offset) {
    const auto stream = TFileStream::OpenRead(name);
    if (!stream) return {};
    const int64_t size = stream->Size();
    // A negative offset reads from the start, and a maximum of zero or less reads to the end. For
    // a file of 100 bytes, offset 40 and maximum 10 read 10 bytes. The string is cut to what
    // ReadAt actually returned.
    if (offset < 0) offset = 0;
    if (offset >= size) return {};
    int64_t length = size - offset;
    if (maximum > 0) length = std::min(length, maximum);
    std::string data(static_cast<size_t>(length), '\0');
    data.resize(static_cast<size_t>(stream->ReadAt(offset, data.data(), length)));
    return data;
}

namespace {
// Whole seconds since midnight; the small bias keeps 10:00:01 from reading as 10:00:00.999.
int64_t SecondOfDay(double time) {
    // Half a day, 0.5, gives 43200.
    const double fraction = time - std::floor(time);
    return static_cast<int64_t>(std::floor(DaysToSeconds(fraction) + 1e-6));
}
} // namespace

std::string ExportTrackText(IGpsInfoFormat& format, const TTrackInfo& track, const TExportOptions& options) {
    TStringBuffer buffer(1000);
    try {
        if (options.AllPoints) {
            format.WriteTrack(track, buffer, options);
            return buffer.Take();
        }
        // Whether a fix goes: untimed points all stay, and a jump back of more than a minute is a
        // new day, not a repeated second.
        const auto thinned = [](const TTrackItem& item, int64_t& last) {
            if (item.Kind != TrackItemGps || !HasDate(item.Time)) return false;
            const int64_t second = SecondOfDay(item.Time);
            if (!(second > last || second < last - 60)) return true;
            last = second;
            return false;
        };
        int64_t last = -1;
        // This first pass only asks whether anything would be dropped. Both passes start with last
        // at -1, so they make the same choices.
        if (std::none_of(track.Items.begin(), track.Items.end(),
                         [&](const TTrackItem& item) { return thinned(item, last); })) {
            format.WriteTrack(track, buffer, options); // a fix a second already: no copy of a long track
            return buffer.Take();
        }
        TTrackInfo copy = track;
        size_t kept = 0;
        last = -1;
        // The copy is compacted in place and then cut to the kept count.
        for (const auto& item : copy.Items) {
            if (thinned(item, last)) continue;
            copy.Items[kept++] = item;
        }
        copy.Items.resize(kept);
        format.WriteTrack(copy, buffer, options);
    } catch (const std::exception&) {
        // An export gives whatever was written before the failure.
    }
    return buffer.Take();
}

size_t UntimedFixesLeftOut(const IGpsInfoFormat& format, const TTrackInfo& track) {
    // Only the srt format counts them: GPS items with fix status 0 and no date.
    if (format.Extension != "srt") return 0;
    return static_cast<size_t>(
        std::count_if(track.Items.begin(), track.Items.end(), [](const TTrackItem& item) {
            return item.Kind == TrackItemGps && item.FixStatus == 0 && !HasDate(item.Time);
        }));
}

std::string FormatDescription(const IGpsInfoFormat& format) {
    // For example, a description "Log" with the extension "txt" gives "Log (.txt)".
    return format.Description + " (." + format.Extension + ")";
}

std::string FormatFilterEntry(const IGpsInfoFormat& format) {
    if (format.Extension.empty()) return {};
    // This is an entry of a file filter, "Log (.txt)|*.txt|"; a format without an extension gives
    // an empty string.
    return FormatDescription(format) + "|*." + format.Extension + "|";
}

} // namespace korvant
