#include "telemetry/GpsInfoManager.h"

#include "infra/ByteReader.h"
#include "infra/FilePath.h"
#include "infra/Reg.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"
#include "media/SourceInterface.h"
#include "media/Sources.h"
#include "telemetry/GpsFormatList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvant {

namespace {
constexpr double SixSeconds = 6 * OneSecond;
constexpr double TwoSeconds = 2 * OneSecond;

struct TTimeRange {
    double Start = 0;
    double End = 0;
};

// (created, modified) of a file; a range that cannot be a recording's becomes its last minute.
TTimeRange FileTimeRange(const std::string& path, TFileListCache& cache) {
    TDateTime created = 0, modified = 0;
    if (path.empty() || !cache.FindFile(path, &created, &modified) || modified == 0) return {};
    if (modified <= created || modified - created >= 4 * OneHour) created = modified - 60 * OneSecond;
    return {created, modified};
}

double Overlap(const TTimeRange& a, const TTimeRange& b) {
    return std::min(a.End, b.End) - std::max(a.Start, b.Start);
}

bool ExistsAsFile(const std::string& path, TFileListCache* cache, std::string& realPath) {
    if (cache != nullptr) {
        realPath = cache->FindFilePath(path);
        return !realPath.empty();
    }
    realPath = path;
    return FileExists(path);
}

// Where the line from `start` ends: its CR or LF, or the end of the text. Two searches for one
// byte each: the library's search for either of two bytes looks each byte up with a call of its own.
size_t LineEnd(std::string_view text, size_t start) {
    const char* const from = text.data() + start;
    const size_t left = text.size() - start;
    // The LF is looked for near by only, so that a log of CR-ended lines is not searched to its end
    // for every line.
    if (const auto* lf = static_cast<const char*>(std::memchr(from, '\n', std::min<size_t>(left, 512)))) {
        const auto span = static_cast<size_t>(lf - from);
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', span));
        return start + (cr != nullptr ? static_cast<size_t>(cr - from) : span);
    }
    size_t at = 0;
    while (at < left && from[at] != '\n' && from[at] != '\r')
        ++at;
    return start + at;
}

// How often `byte` occurs in `text`: eight bytes at a time, a long log's line breaks counted
// without a call per line.
size_t CountByte(std::string_view text, char byte) {
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(byte);
    size_t count = 0;
    size_t i = 0;
    while (i + 8 <= text.size()) {
        // Up to 255 words summed byte by byte before a byte of the sum could overflow.
        uint64_t sums = 0;
        for (int k = 0; k < 255 && i + 8 <= text.size(); ++k, i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            const uint64_t x = word ^ pattern; // a zero byte where the byte matches
            sums += (~(((x & Low7) + Low7) | x | Low7) >> 7) & 0x0101010101010101ULL;
        }
        // Eight byte sums of up to 255 each, added in 16-bit lanes.
        const uint64_t pairs = (sums & 0x00FF00FF00FF00FFULL) + ((sums >> 8) & 0x00FF00FF00FF00FFULL);
        count += static_cast<size_t>((pairs * 0x0001000100010001ULL) >> 48);
    }
    for (; i < text.size(); ++i)
        count += text[i] == byte;
    return count;
}

// Non-empty lines (at CR and LF) of a text, counting stops at `limit`.
size_t CountLines(std::string_view text, size_t limit) {
    size_t count = 0;
    for (size_t start = 0; start < text.size() && count < limit;) {
        const size_t end = LineEnd(text, start);
        count += end > start;
        start = end + 1;
    }
    return count;
}

// Once per load: the program's seen list is kept case-insensitively.
void NoteFormatMet(TTrackInfo& track, const std::string& name) {
    if (name.empty()) return;
    const std::string lower = LowerCaseAscii(name);
    for (const auto& met : track.FormatsMet)
        if (LowerCaseAscii(met) == lower) return;
    track.FormatsMet.push_back(name);
}

std::string UpperFirst(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}
} // namespace

std::string NeighbourName(std::string_view name, int delta, bool mustExist, TFileListCache* cache) {
    size_t end = name.size();
    // A short extension with digits (".mp4", ".3gp") is not where the clip number stands.
    const size_t dot = ExtensionDot(name);
    if (dot != std::string_view::npos) {
        const std::string_view ext = name.substr(dot + 1);
        const bool digits = std::any_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool letters = std::any_of(ext.begin(), ext.end(),
                                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        if (digits && letters && ext.size() <= 4) end = dot;
    }
    size_t last = end;
    while (last > 0 && !(name[last - 1] >= '0' && name[last - 1] <= '9'))
        --last;
    if (last == 0) return {};
    size_t first = last;
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9')
        --first;
    const std::string_view digits = name.substr(first, last - first);
    long long number = 0;
    for (const char c : digits.substr(digits.size() > 18 ? digits.size() - 18 : 0))
        number = number * 10 + (c - '0');
    number += delta;
    std::string text = std::to_string(number < 0 ? -number : number);
    if (text.size() < digits.size()) text.insert(0, digits.size() - text.size(), '0');
    if (number < 0) text.insert(0, "-");
    std::string result = std::string(name.substr(0, first)) + text + std::string(name.substr(last));
    if (!mustExist) return result;
    std::string real;
    return ExistsAsFile(result, cache, real) ? real : std::string();
}

TGpsInfoManager::TGpsInfoManager(std::span<const TGpsFormatRegistration> registrations) {
    const auto addNew = [](TArrayString& list, const std::string& ext) {
        if (std::find(list.begin(), list.end(), ext) == list.end()) list.push_back(ext);
    };
    TArrayString exchange;
    for (const auto& registration : registrations) {
        if (!registration.Create) continue;
        factories_.push_back(registration.Create);
        // A recorder's own log always wins over a track some program wrote beside it (our
        // converter included): every device format, in every folder, before any exchange format.
        const auto format = registration.Create();
        for (const auto& ext : format->GetExtensions()) {
            addNew(Extensions, ext);
            addNew(format->Exchange ? exchange : SideFileExtensions, ext);
        }
    }
    deviceExtensionCount_ = SideFileExtensions.size();
    for (const auto& ext : exchange)
        addNew(SideFileExtensions, ext);
}

TGpsInfoManager& GpsInfoManager() {
    static TGpsInfoManager manager(GpsFormatRegistrations());
    return manager;
}

TGpsInfoFormats TGpsInfoManager::CreateFormats() const {
    TGpsInfoFormats formats;
    formats.reserve(factories_.size());
    for (const TGpsFormatFactory create : factories_)
        formats.push_back(create());
    return formats;
}

std::string TGpsInfoManager::SearchSideFile(const std::string& base, bool sameFolderOnly,
                                            TFileListCache& cache, const std::string& ext) {
    if (sameFolderOnly) {
        std::string found = cache.FindFilePath(base + "." + ext);
        if (!found.empty()) return found;
    }
    const std::string dir = FolderOf(base);
    std::vector<std::string> folders;
    if (sameFolderOnly) {
        folders = {dir};
    } else {
        const std::string parent = FolderOf(dir), grandparent = FolderOf(parent);
        folders = {JoinPath(dir, "GPS"), JoinPath(parent, "INFO"), JoinPath(grandparent, "gps")};
    }
    const std::string f = FileNameOf(base);
    std::vector<std::string> names = {f, f + "."};
    if (f.size() >= 4) names.push_back("gps" + f.substr(4));
    if (!f.empty()) names.push_back(f.substr(0, f.size() - 1));
    for (const auto& folder : folders) {
        const TFileListCacheFolder& listing = cache.FindFolder(folder.empty() ? "/" : folder);
        for (const auto& name : names) {
            if (const TFileListCacheFile* file = TFileListCache::Lookup(listing, name + "." + ext))
                return listing.RealFolder + file->RealName;
        }
    }
    return {};
}

std::string TGpsInfoManager::FindSideFile(const std::string& video, bool sameFolderOnly,
                                          TFileListCache& cache, const std::string& ext) {
    const std::string base = WithoutExtension(video);
    std::string a = SearchSideFile(base, sameFolderOnly, cache, ext);
    // Recorders often name a log after the clip before it.
    const std::string t = !a.empty()
                              ? NeighbourName(a, -1, true, &cache)
                              : SearchSideFile(NeighbourName(base, -1, false), sameFolderOnly, cache, ext);
    const TTimeRange videoRange = FileTimeRange(video, cache);
    if (!a.empty()) {
        const std::string next = NeighbourName(video, +1, true, &cache);
        if (!next.empty()) {
            const TTimeRange logRange = FileTimeRange(a, cache);
            if (Overlap(videoRange, logRange) < TwoSeconds &&
                Overlap(logRange, FileTimeRange(next, cache)) > TwoSeconds)
                a.clear(); // it belongs to the next clip
        }
    }
    if (t.empty()) return a;
    const double withT = Overlap(videoRange, FileTimeRange(t, cache));
    const double withA = Overlap(videoRange, FileTimeRange(a, cache));
    return withT > 0 && withT > withA ? t : a;
}

TArrayString TGpsInfoManager::FindTelemetryFiles(const std::string& video, TFileListCache& cache) {
    TArrayString files;
    const auto device = std::span(SideFileExtensions).first(deviceExtensionCount_);
    const auto exchange = std::span(SideFileExtensions).subspan(deviceExtensionCount_);
    for (const auto extensions : {device, exchange}) {
        for (const bool sameFolderOnly : {true, false}) {
            for (const auto& ext : extensions) {
                const std::string found = FindSideFile(video, sameFolderOnly, cache, ext);
                if (!found.empty() && FileExists(found)) files.push_back(found);
            }
        }
    }
    return files;
}

void TGpsInfoManager::SplitIntoRawItems(const TGpsInfoFormats& formats, const std::string& data,
                                        TGPSRawItems& rawItems) {
    for (const auto& format : formats)
        if (format->SplitRawItems(data, rawItems)) return;
    size_t start = 0;
    while (start < data.size()) {
        const size_t end = LineEnd(data, start);
        if (end > start) {
            TGPSRawItem item;
            item.Time = 0;
            item.Text = data.substr(start, end - start);
            rawItems.push_back(std::move(item));
        }
        start = end + 1;
    }
}

bool TGpsInfoManager::LoadFromText(std::string text, TTrackInfo& track) {
    if (text.empty()) return false;
    // Some programs save logs as UTF-16; the formats read them as the text they are.
    if (std::string decoded; DecodeUtf16WithBom(text, decoded)) return LoadFromText(decoded, track);
    const TGpsInfoFormats formats = CreateFormats();
    TGPSRawItems raw;
    for (const auto& format : formats)
        if (format->SplitRawItems(text, raw)) return Load(formats, std::move(text), raw, track, -1, "");
    // A plain log is read line by line straight from the text: a long log never exists twice.
    return Load(formats, std::move(text), raw, track, -1, "", true);
}

bool TGpsInfoManager::LoadFromUserData(TSourceContainerFile& container, TTrackInfo& track) {
    if (container.UserData.size() < 11) return false;
    const TGpsInfoFormats formats = CreateFormats();
    TGPSRawItems raw;
    SplitIntoRawItems(formats, container.UserData, raw);
    return Load(formats, container.UserData, raw, track, -1, "udat");
}

bool TGpsInfoManager::LoadFromContainerTracks(TSourceContainerFile& container, TTrackInfo& track) {
    const TGpsInfoFormats formats = CreateFormats();
    TGPSRawItems raw;
    bool hidden = false;
    for (const auto& format : formats) {
        if (format->ReadContainerRawItems(container, raw)) {
            NoteFormatMet(track, "mov" + format->ShortName);
            hidden = true;
            break;
        }
    }
    if (!hidden) {
        raw.clear();
        for (auto& trackPtr : container.Tracks) {
            ISourceTrack& text = *trackPtr;
            if (text.Kind != KindText || text.TimeScale <= 0) continue;
            for (int32_t i = 0, n = text.GetCount(); i < n; ++i) {
                TGPSRawItem item;
                item.Time = TicksToDays(text.GetSample(i).Time, text.TimeScale);
                text.ReadSample(i, item.Text);
                std::string& s = item.Text;
                // Text samples carry a two-byte big-endian length before the text.
                if (s.size() > 2 && s.size() == static_cast<size_t>(TByteReader(s).U16BE()) + 2)
                    s.erase(0, 2);
                while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
                    s.pop_back();
                raw.push_back(std::move(item));
            }
        }
    }
    if (raw.empty()) return false;
    // The track ends where the recording's presentation ends (its movie header), not where the
    // longest media runs on past its edit.
    return Load(formats, "", raw, track, SecondsToDays(GetPresentedDuration(container)), "mov");
}

bool TGpsInfoManager::HasTelemetry(TSourceContainerFile& container) {
    for (auto& track : container.Tracks)
        if (track->Kind == KindText) return true;
    for (const auto& format : CreateFormats())
        if (format->HasContainerData(container)) return true;
    return false;
}

bool TGpsInfoManager::IsTelemetryFile(std::string_view name) const {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = LowerCaseAscii(name.substr(dot + 1));
    return std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end();
}

std::string TGpsInfoManager::FilterText() const {
    std::string p, q;
    for (const auto& e : Extensions) {
        p += "*." + e + ";";
        q += "." + e + "|*." + e + "|";
    }
    std::string spaced = p;
    std::replace(spaced.begin(), spaced.end(), ';', ' ');
    std::replace(spaced.begin(), spaced.end(), '*', ' ');
    return "All files|*.*|All supported formats  ( " + spaced + ")|" + p + "|" + q;
}

bool TGpsInfoManager::Load(const TGpsInfoFormats& formats, std::string content, TGPSRawItems& raw,
                           TTrackInfo& track, double duration, std::string_view tag, bool byLines) {
    try {
        if (const auto times = GetFileTimes(track.Name)) {
            track.StartTime = FileTimeToLocalDateTime(times->CreationNs);
            track.EndTime = FileTimeToLocalDateTime(times->WriteNs);
        }
        if (duration > 0) track.StartTime = track.EndTime - duration;
        const size_t records = byLines ? CountLines(content, 4000) : raw.size();
        // Room for a sample per line from the start: the array is never moved (and briefly held
        // twice) while a long log is read; room that no sample fills is never touched. A line that
        // gives a sample has more than 7 characters and its line break.
        if (byLines) {
            const size_t breaks = CountByte(content, '\n');
            track.Items.reserve(std::min(breaks, content.size() / 9) + 64);
        }
        track.Items.assign(std::min<size_t>(records, 4000) + 16, TTrackItem{});
        // Line by line, one record is refilled with each line in turn.
        if (byLines) raw.assign(1, TGPSRawItem{});

        TGPSLoadContext ctx(raw, track);
        ctx.Content = std::move(content);
        ctx.Duration = duration;
        double latest = 0;
        for (const auto& item : raw)
            latest = std::max(latest, item.Time);
        if (latest <= 0) {
            for (auto& item : raw)
                item.Time = -1;
        } else {
            ctx.BaseTime = track.EndTime - std::max(duration, latest);
        }

        ReadLoop(formats, ctx, byLines);
        std::string().swap(ctx.Content); // read through: a long log's text is let go before the steps after

        if (ctx.Count > 0) {
            // Only recorders repeat their last fix; a log kept by a person ends where it ends.
            const bool recorderLog =
                track.RecorderLog || !tag.empty() || ctx.Format == nullptr || !ctx.Format->Exchange;
            if (!track.NoPostProcessing && recorderLog) TrimTrailingFixes(track, ctx.Count);
            if (latest > 0) AlignTimes(ctx);
            if (!track.FormatName.empty()) {
                if (!tag.empty()) track.FormatName = std::string(tag) + UpperFirst(track.FormatName);
                NoteFormatMet(track, track.FormatName);
            }
            if (formats.size() > 1) MergeSensorFile(track, ctx.Count);
        }
        track.Items.resize(static_cast<size_t>(std::max(0, ctx.Count)));
        if (ctx.Count <= 0) return false;
        ApplyCoordinateCorrections(track);
        return true;
    } catch (const std::exception&) {
        return false; // a format that breaks on a file gives no track; the caller says so
    }
}

void TGpsInfoManager::ReadLoop(const TGpsInfoFormats& formats, TGPSLoadContext& ctx, bool byLines) {
    std::vector<IGpsInfoFormat*> candidates;
    bool readWhole = false;
    // The only change a format makes to the content while detecting is dropping its first
    // character; the lines are those of the text as it was read.
    const size_t sizeBefore = ctx.Content.size();
    const char firstBefore = ctx.Content.empty() ? '\0' : ctx.Content.front();
    if (!ctx.Content.empty()) {
        for (const auto& format : formats) {
            if (!format->DetectContent(ctx)) continue;
            candidates.push_back(format.get());
            if (ctx.Format != nullptr) {
                // It read the whole content itself.
                ctx.Count = static_cast<int32_t>(ctx.Track.Items.size());
                readWhole = true;
                break;
            }
        }
    } else {
        for (const auto& format : formats)
            candidates.push_back(format.get());
    }
    for (auto& item : ctx.RawItems) {
        item.ItemCount = 0;
        item.FirstItem = -1;
    }
    for (IGpsInfoFormat* format : candidates)
        format->BeginLoad(ctx);

    const int32_t limit = ctx.Content.empty() ? 99000 : 1000;
    // Reads the record ctx.RawItem (number `index`); false once nothing is expected any more.
    const auto readRecord = [&](int32_t index) {
        if (ctx.Count == 0 && index > limit) return false; // nothing this loader knows
        if (ctx.RawItem->Text.size() <= 7) return true;
        ReadRecord(ctx, candidates);
        return true;
    };
    if (readWhole) {
        // Nothing left to read.
    } else if (byLines) {
        ctx.RawIndex = -1;
        ctx.RawItem = &ctx.RawItems.front();
        const std::string_view text = ctx.Content;
        std::string_view restored; // the dropped first character, given back to the first line
        if (ctx.Content.size() + 1 == sizeBefore && firstBefore != '\r' && firstBefore != '\n')
            restored = std::string_view(&firstBefore, 1);
        for (size_t start = 0; start < text.size();) {
            const size_t end = LineEnd(text, start);
            if (end > start || (start == 0 && !restored.empty())) {
                std::string& line = ctx.RawItem->Text;
                line.assign(start == 0 ? restored : std::string_view());
                line.append(text.substr(start, end - start));
                ctx.RawItem->Time = -1;
                if (!readRecord(++ctx.RawIndex)) break;
            }
            start = end + 1;
        }
    } else {
        for (int32_t i = 0; i < static_cast<int32_t>(ctx.RawItems.size()); ++i) {
            ctx.SelectRawItem(i);
            if (!readRecord(i)) break;
        }
    }
    if (ctx.Format != nullptr) ctx.Track.FormatName = ctx.Format->ShortName;
    for (IGpsInfoFormat* format : candidates)
        format->EndLoad(ctx);
    ctx.Track.NoPostProcessing = ctx.Format != nullptr && !ctx.Format->NeedsPostProcessing();
}

void TGpsInfoManager::ReadRecord(TGPSLoadContext& ctx, const std::vector<IGpsInfoFormat*>& candidates) {
    auto& items = ctx.Track.Items;
    // At least 20 free slots. The room doubles, but the length only follows the count: the slots of
    // a long log are not all filled in before any sample needs them.
    const size_t needed = static_cast<size_t>(ctx.Count) + 20;
    if (items.size() < needed) {
        if (items.capacity() < needed) items.reserve(std::max<size_t>(64, items.capacity() * 2));
        items.resize(std::min(items.capacity(), needed + 1024));
    }
    const int32_t before = ctx.Count;
    const auto tries = [&](IGpsInfoFormat* format) {
        return format->AcceptRawItem(ctx) && format->ReadRawItem(ctx);
    };
    IGpsInfoFormat* reader = nullptr;
    if (ctx.Format != nullptr &&
        std::find(candidates.begin(), candidates.end(), ctx.Format) != candidates.end() &&
        tries(ctx.Format)) {
        reader = ctx.Format;
    } else {
        for (IGpsInfoFormat* format : candidates) {
            if (format != ctx.Format && tries(format)) {
                reader = format;
                break;
            }
        }
    }
    if (reader != nullptr) ctx.Format = reader;
    TGPSRawItem& raw = *ctx.RawItem;
    raw.ItemCount = ctx.Count - before;
    raw.FirstItem = -1;
    if (raw.ItemCount == 1) {
        raw.FirstItem = before;
    } else {
        for (int32_t k = before; k < ctx.Count; ++k) {
            if (items[static_cast<size_t>(k)].Kind == TrackItemGps) {
                raw.FirstItem = k;
                break;
            }
        }
    }
}

void TrimTrailingFixes(const TTrackInfo& track, int32_t& count) {
    int32_t found[3] = {-1, -1, -1}; // last, second-last, third-last
    int n = 0;
    for (int32_t i = count - 1; i >= 1 && n < 3; --i) {
        const TTrackItem& item = track.Items[static_cast<size_t>(i)];
        if (item.Kind == TrackItemGps && HasDate(item.Time)) found[n++] = i;
    }
    if (n < 3) return;
    const double tb = track.Items[static_cast<size_t>(found[0])].Time;
    const double ta = track.Items[static_cast<size_t>(found[1])].Time;
    const double tc = track.Items[static_cast<size_t>(found[2])].Time;
    if (std::fabs(ta - tb) <= SixSeconds && std::fabs(tc - ta) >= SixSeconds)
        count = found[1];
    else if (std::fabs(ta - tb) >= SixSeconds && std::fabs(tc - ta) <= SixSeconds)
        count = found[0];
}

void AlignTimes(TGPSLoadContext& ctx) {
    auto& items = ctx.Track.Items;
    std::vector<double> offsets;
    for (int quality = 0; quality <= 2 && offsets.empty(); ++quality) {
        for (const auto& raw : ctx.RawItems) {
            if (raw.FirstItem < 0 || raw.Time < 0 || raw.FirstItem >= ctx.Count) continue;
            const TTrackItem& fix = items[static_cast<size_t>(raw.FirstItem)];
            if (HasDate(fix.Time) && fix.FixStatus <= quality)
                offsets.push_back(fix.Time - ctx.BaseTime - raw.Time);
        }
    }
    if (!offsets.empty()) {
        const auto middle = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
        std::nth_element(offsets.begin(), middle, offsets.end());
        ctx.BaseTime += *middle;
    }
    for (const auto& raw : ctx.RawItems)
        if (raw.FirstItem >= 0 && raw.Time >= 0 && raw.FirstItem < ctx.Count)
            items[static_cast<size_t>(raw.FirstItem)].Time = ctx.BaseTime + raw.Time;
    if (ctx.Duration > 0 && !ctx.RawItems.empty()) {
        // Position-less fixes mark where the video starts and ends.
        items.resize(static_cast<size_t>(ctx.Count));
        if (ctx.RawItems.back().Time < ctx.Duration) {
            TTrackItem end;
            end.Kind = TrackItemGps;
            end.Time = ctx.BaseTime + ctx.Duration;
            items.push_back(end);
        }
        if (ctx.RawItems.front().Time > 0.1 * OneSecond) {
            TTrackItem start;
            start.Kind = TrackItemGps;
            start.Time = ctx.BaseTime;
            items.insert(items.begin(), start);
        }
        ctx.Count = static_cast<int32_t>(items.size());
    }
}

void MergeSensorFile(TTrackInfo& track, int32_t& count) {
    const size_t dot = track.Name.find_last_of('.');
    if (dot == std::string::npos) return;
    const std::string name = track.Name.substr(0, dot + 1) + "3gf";
    const std::string data = ReadFileToString(name, 0);
    const size_t records = data.size() / 10;
    if (records == 0) return;
    auto& items = track.Items;
    items.resize(static_cast<size_t>(count));
    std::erase_if(items, [](const TTrackItem& item) { return item.Kind == TrackItemGSensor; });
    double anchor = 0;
    if (!items.empty()) {
        anchor = items.back().Time;
    } else if (const auto times = GetFileTimes(name)) {
        anchor = FileTimeToLocalDateTime(times->WriteNs);
    }
    TByteReader r(data);
    const size_t first = items.size();
    uint32_t lastMs = 0;
    for (size_t i = 0; i < records; ++i) {
        lastMs = r.U32BE();
        const int16_t a = r.I16BE(), b = r.I16BE(), c = r.I16BE();
        TTrackItem sample;
        sample.Kind = TrackItemGSensor;
        sample.Time = MsToDays(lastMs);
        sample.X = b / 128.0;
        sample.Y = c / 128.0;
        sample.Z = a / 128.0;
        items.push_back(sample);
    }
    const double shift = anchor - MsToDays(lastMs);
    for (size_t i = first; i < items.size(); ++i)
        items[i].Time += shift;
    count = static_cast<int32_t>(items.size());
}

void TGpsInfoManager::ApplyCoordinateCorrections(TTrackInfo& track) const {
    const bool flipX = flips_ != nullptr && flips_->FlipLongitude();
    const bool flipY = flips_ != nullptr && flips_->FlipLatitude();
    const double shiftX = StrToFloatAny(ReadSetting("gm_shiftX", "0"), 0);
    const double shiftY = StrToFloatAny(ReadSetting("gm_shiftY", "0"), 0);
    if (!flipX && !flipY && shiftX == 0 && shiftY == 0) return;
    for (auto& item : track.Items) {
        if (item.Kind != TrackItemGps) continue;
        if (flipX) item.Lon = -item.Lon;
        if (flipY) item.Lat = -item.Lat;
        if (shiftX != 0 || shiftY != 0) {
            item.Lon += shiftX;
            item.Lat += shiftY;
        }
    }
}

} // namespace korvant
