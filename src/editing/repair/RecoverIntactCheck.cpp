#include "editing/repair/RecoverIntactCheck.h"

#include "editing/repair/RecoverFileAccess.h"

#include "media/Sources.h"

#include <algorithm>
#include <vector>

namespace korvant {

namespace {

// What the top-level atoms tell: where the media data ends and whether whole movie fragments
// reach the end of the file.
struct TTopLevelLayout {
    int64_t MediaEnd = -1;       // end of the last "mdat" within the file, -1 without one
    bool HasFragments = false;   // a top-level "moof"
    bool ReachesEnd = false;     // every atom is whole, short of one cut off by the end of the file
    int64_t LargestFragment = 0; // bytes of the largest whole "moof" + "mdat" pair
};

TTopLevelLayout WalkTopLevel(const TRecoverFile& file) {
    TTopLevelLayout layout;
    const int64_t fileSize = file.Size();
    int64_t fragmentStart = -1;
    for (int64_t pos = 0; pos + 8 <= fileSize;) {
        const auto atom = ReadTopLevelAtom(file, pos, fileSize);
        if (!atom) return layout;
        const std::string_view type = atom->Type;
        const int64_t end = pos + atom->Size;
        if (type == "mdat") layout.MediaEnd = std::min(end, fileSize);
        if (end > fileSize) break;
        if (type == "moof") {
            layout.HasFragments = true;
            fragmentStart = pos;
        } else if (type == "mdat" && fragmentStart >= 0) {
            layout.LargestFragment = std::max(layout.LargestFragment, end - fragmentStart);
            fragmentStart = -1;
        }
        pos = end;
    }
    layout.ReachesEnd = true;
    return layout;
}

// The end of the furthest sample the index points at, 0 without samples.
int64_t IndexEnd(TSourceContainerFile& source) {
    int64_t end = 0;
    for (int32_t t = 0; t < source.TrackCount(); ++t) {
        ISourceTrack& track = source.Track(t);
        for (int32_t i = 0; i < track.GetCount(); ++i) {
            const TSourceSample& s = track.GetSample(i);
            end = std::max(end, s.Offset + s.Size);
        }
    }
    return end;
}

// The bytes of the file's longest GOP, from one key picture to the next in file order, so that
// the other tracks' samples lying between them count too. Without pictures, the largest sample.
int64_t LargestGopBytes(TSourceContainerFile& source, int64_t indexEnd) {
    ISourceTrack* video = FindVideoTrack(source);
    if (video == nullptr || video->GetCount() == 0) {
        int64_t largest = 0;
        for (int32_t t = 0; t < source.TrackCount(); ++t)
            for (int32_t i = 0; i < source.Track(t).GetCount(); ++i)
                largest = std::max<int64_t>(largest, source.Track(t).GetSample(i).Size);
        return largest;
    }
    std::vector<int64_t> keys;
    for (int32_t i = 0; i < video->GetCount(); ++i)
        if (video->GetSample(i).IsKey) keys.push_back(video->GetSample(i).Offset);
    std::sort(keys.begin(), keys.end());
    if (keys.size() < 2) return indexEnd - (keys.empty() ? video->GetSample(0).Offset : keys.front());
    int64_t largest = 0;
    for (size_t i = 1; i < keys.size(); ++i)
        largest = std::max(largest, keys[i] - keys[i - 1]);
    return largest;
}

} // namespace

bool OpensAsIntactRecording(const std::filesystem::path& file) {
    TTopLevelLayout layout;
    int64_t fileSize = 0;
    {
        const TRecoverFile stream(file, O_RDONLY);
        if (!stream.IsOpen()) return false;
        fileSize = stream.Size();
        layout = WalkTopLevel(stream);
    }
    // Fragments reach the end of the file, short of the one that was being written when it ended:
    // each fragment stands on its own, and a player plays all the whole ones.
    if (layout.HasFragments && layout.LargestFragment > 0 && layout.ReachesEnd) return true;

    const std::unique_ptr<TSourceContainerFile> source = OpenSourceFile(file);
    if (!source) return false;
    const int64_t indexEnd = IndexEnd(*source);
    // An index pointing beyond the end of the file belongs to a file that was cut off.
    if (indexEnd == 0 || indexEnd > fileSize) return false;
    const int64_t mediaEnd = layout.MediaEnd >= 0 ? layout.MediaEnd : fileSize;
    return mediaEnd - indexEnd <= LargestGopBytes(*source, indexEnd);
}

} // namespace korvant
