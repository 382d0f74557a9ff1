/*
 * Stores per-track sample records in pages and reads each sample's bytes, either from the
 * container's file stream or from strings kept in memory. A track type gives its bytes through
 * ReadSampleData or ReadSample. TSourceTrackDataMap keeps the records in fixed-size pages, so
 * growing a track never moves records already handed out. TSourceContainerFile owns the stream and
 * its tracks, and its tracks read from that stream at each sample's Offset. TSourceMemoryTrack
 * keeps one byte string per record, resized along with the count.
 */
#include "media/SourceInterface.h"

#include "infra/UtilsFile.h"

#include <algorithm>
#include <cstring>

namespace korvant {

namespace {
// The record handed out for any index outside a track; callers may write to it, so it is
// cleared again before every hand-out.
TSourceSample& ZeroSample() {
    // Each thread has its own record, so a caller writing to it does not disturb another thread's
    // hand-out.
    thread_local TSourceSample zero;
    zero = TSourceSample{};
    return zero;
}
} // namespace

// The buffer is sized from the record's Size (a negative Size counts as 0), then cut back to the
// bytes actually read, so a short read leaves no stale tail.
void ISourceTrack::ReadSample(int32_t index, std::string& data) {
    const int32_t size = std::max<int32_t>(0, GetSample(index).Size);
    data.resize(static_cast<size_t>(size));
    const int32_t read = size > 0 ? ReadSampleData(index, data.data(), size) : 0;
    data.resize(static_cast<size_t>(std::clamp(read, 0, size)));
}

// The base ReadSample and ReadSampleData each call the other, so a track type overrides at least
// one of them. A negative maxLen copies the whole sample.
int32_t ISourceTrack::ReadSampleData(int32_t index, void* buffer, int32_t maxLen) {
    std::string data;
    ReadSample(index, data);
    const size_t n = maxLen < 0 ? data.size() : std::min<size_t>(data.size(), static_cast<size_t>(maxLen));
    if (n > 0) std::memcpy(buffer, data.data(), n);
    return static_cast<int32_t>(n);
}

bool ISourceTrack::GetSampleLocation(int32_t, const TFileStream*&, int64_t&) {
    return false;
}

int32_t ISourceTrack::GetMaxSampleSize() {
    // Starting at 1 keeps the result positive even for an empty track or one with zero sizes.
    int32_t largest = 1;
    for (int32_t i = 0, n = GetCount(); i < n; ++i)
        largest = std::max(largest, GetSample(i).Size);
    return largest;
}

// Gives the smallest shift whose page holds more records than the budget fits. Example: 64 records
// fit, 1<<6 = 64 is still ≤ 64, so the shift is 7 and pages hold 128 records. A budget below one
// record gives shift 0, a page of one record.
int32_t TSourceTrackDataMap::PageShiftForBudget(int32_t budgetBytes) {
    const int32_t records = budgetBytes / static_cast<int32_t>(sizeof(TSourceSample));
    int32_t shift = 0;
    while ((1 << shift) <= records)
        ++shift;
    return shift;
}

TSourceTrackDataMap::TSourceTrackDataMap(ISourceInterface* owner, int32_t pageBudgetBytes)
    : ISourceTrack(owner), pageShift_(PageShiftForBudget(pageBudgetBytes)) {}

int32_t TSourceTrackDataMap::SetCount(int32_t count) {
    count = std::max(0, count);
    const size_t pageSize = size_t{1} << pageShift_;
    // Rounds up. With pages of 128, a count of 300 needs 3 pages.
    const size_t pagesNeeded = (static_cast<size_t>(count) + pageSize - 1) >> pageShift_;
    if (count < count_) {
        // Records beyond the new count must read as zero if the track grows again.
        pages_.resize(pagesNeeded);
        // The slots used on the last kept page. When it is 0, that page is full and nothing is
        // cleared.
        const size_t used = static_cast<size_t>(count) & (pageSize - 1);
        if (used != 0) std::fill(pages_.back().get() + used, pages_.back().get() + pageSize, TSourceSample{});
    }
    while (pages_.size() < pagesNeeded)
        pages_.push_back(std::make_unique<TSourceSample[]>(pageSize));
    count_ = count;
    return count_;
}

TSourceSample& TSourceTrackDataMap::GetSample(int32_t index) {
    // Any index outside the count, negative included, gets the scratch record rather than page
    // memory.
    if (index < 0 || index >= count_) return ZeroSample();
    // The high bits of the index pick the page and the low bits pick the slot within it.
    return pages_[static_cast<size_t>(index) >> pageShift_]
                 [static_cast<size_t>(index) & ((1u << pageShift_) - 1)];
}

TSourceContainerFileTrack::TSourceContainerFileTrack(TSourceContainerFile* owner)
    : TSourceTrackDataMap(owner, FileTrackPageBudget) {}

void TSourceContainerFileTrack::ReadSample(int32_t index, std::string& data) {
    // A damaged size (up to 2 GiB) must not make one read claim that much memory.
    const TSourceSample& sample = GetSample(index);
    const auto* container = static_cast<TSourceContainerFile*>(Owner);
    int64_t size = std::max<int32_t>(0, sample.Size);
    if (container == nullptr || !container->Stream || sample.Offset < 0) size = 0;
    // Never asks for more than the stream holds past the offset.
    if (size > 0) size = std::min(size, std::max<int64_t>(0, container->Stream->Size() - sample.Offset));
    data.resize(static_cast<size_t>(size));
    const int32_t read = size > 0 ? ReadSampleData(index, data.data(), static_cast<int32_t>(size)) : 0;
    data.resize(static_cast<size_t>(std::clamp<int64_t>(read, 0, size)));
}

bool TSourceContainerFileTrack::GetSampleLocation(int32_t index, const TFileStream*& stream,
                                                  int64_t& offset) {
    auto* container = static_cast<TSourceContainerFile*>(Owner);
    if (index < 0 || index >= GetCount() || container == nullptr || !container->Stream) return false;
    stream = container->Stream.get();
    offset = GetSample(index).Offset;
    return true;
}

int32_t TSourceContainerFileTrack::ReadSampleData(int32_t index, void* buffer, int32_t maxLen) {
    if (index < 0 || index >= GetCount()) return 0;
    auto* container = static_cast<TSourceContainerFile*>(Owner);
    if (container == nullptr || !container->Stream) return 0;
    const TSourceSample& sample = GetSample(index);
    int32_t length = std::max<int32_t>(0, sample.Size);
    // A negative maxLen reads the full Size.
    if (maxLen >= 0 && maxLen < length) length = maxLen;
    return static_cast<int32_t>(container->Stream->ReadAt(sample.Offset, buffer, length));
}

TSourceMemoryTrack::TSourceMemoryTrack(ISourceInterface* owner)
    : TSourceTrackDataMap(owner, GroupTrackPageBudget) {}

int32_t TSourceMemoryTrack::SetCount(int32_t count) {
    const int32_t n = TSourceTrackDataMap::SetCount(count);
    // Keeps one string per record, so shrinking the count drops the bytes of the removed samples.
    Data.resize(static_cast<size_t>(n));
    return n;
}

int32_t TSourceMemoryTrack::ReadSampleData(int32_t index, void* buffer, int32_t maxLen) {
    if (index < 0 || index >= GetCount()) return 0;
    const std::string& data = Data[static_cast<size_t>(index)];
    const size_t n = maxLen < 0 ? data.size() : std::min<size_t>(data.size(), static_cast<size_t>(maxLen));
    if (n > 0) std::memcpy(buffer, data.data(), n);
    return static_cast<int32_t>(n);
}

std::unique_ptr<ISourceWriter> ISourceInterface::CreateWriter() {
    return nullptr;
}

TSourceContainerFile::TSourceContainerFile(std::filesystem::path fileName) {
    FileName = std::move(fileName);
}

TSourceContainerFile::~TSourceContainerFile() = default;

// Shrinking destroys the trailing tracks. Each added track gets an Index equal to its position in
// Tracks.
void TSourceContainerFile::SetTrackCount(int32_t count) {
    count = std::max(0, count);
    if (static_cast<size_t>(count) < Tracks.size()) Tracks.resize(static_cast<size_t>(count));
    while (Tracks.size() < static_cast<size_t>(count)) {
        Tracks.push_back(std::make_unique<TSourceContainerFileTrack>(this));
        Tracks.back()->Index = static_cast<int32_t>(Tracks.size()) - 1;
    }
}

void TSourceContainerFile::TakeStream(std::unique_ptr<TFileStream>& stream) {
    Stream = std::move(stream);
}

std::unique_ptr<ISourceWriter> TSourceContainerFile::CreateWriter() {
    return CreateContainerWriter(*this);
}

} // namespace korvant
