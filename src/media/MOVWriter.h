// The MOV/MP4 writer: the header is rebuilt from the first recording's own movie atom with
// every sample table regenerated from the source's sample index, and the sample data is copied
// byte for byte into media-data blocks.
#pragma once

#include "media/SourceWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

class TMOVWriter : public TSourceWriter {
public:
    // The largest payload whose "mdat" size, with its 8-byte header, still fits a signed 32-bit number.
    static constexpr int64_t MaxGroupBytes = 2147483639;
    static constexpr int64_t DefaultStagingBytes = int64_t{10} * 1024 * 1024;

    // How much sample data is gathered before one write; a tuning value only.
    int64_t StagingBytes = DefaultStagingBytes;

    int32_t MovieTimeScale = 0;
    std::vector<int64_t> OffsetTablePos; // per track: its chunk-offset entries in the header, -1 none
    bool Use64BitOffsets = false;
    std::vector<std::vector<int64_t>> SampleOffsets; // per track: the file offset of every sample

    // The header, then the data: ok, cancelled, or why it failed.
    TResult WriteFile() override;
    int64_t GetMaxGroupSize() const override { return MaxGroupBytes; }

    // A new "moov" atom for samples that stay where they are (their present Offset); tracks are
    // matched among the container's tracks with SourceIndex >= 0. Empty on any error.
    std::string BuildHeaderForFile(ISourceInterface& container, std::string_view moovPayload);

protected:
    bool WriteHeader();
    bool WriteData();

private:
    void BuildMovie(std::string_view moovPayload, bool withTelemetry);
    void RewriteChildren(std::string_view payload);
    void RewriteChild(std::string_view type, std::string_view atom, std::string_view payload);
    void RewriteTrak(std::string_view payload);
    void RewriteTkhd(std::string_view atom, std::string_view payload);
    void RewriteMvhd(std::string_view atom, std::string_view payload);
    void RewriteMdhd(std::string_view atom, std::string_view payload);
    void WriteEditList(std::optional<int64_t> templateMediaTime);
    void WriteChunkOffsetTable(ISourceTrack& track);
    void WriteSampleTable(std::string_view type, ISourceTrack& track);
    // The tables the samples need that the template's sample table lacks (a fragmented
    // recording's movie atom has none).
    void WriteMissingSampleTables(std::string_view stblPayload, ISourceTrack& track);
    void WriteTelemetryTrak(ISourceTrack& track);
    void ComputeSampleOffsets();
    void FillChunkOffsets();

    void OpenAtom(std::string_view type);
    void CloseAtom();
    void Put32(uint32_t value);
    void Put64(uint64_t value);
    int64_t ToMovieTime(const ISourceTrack& track) const;
    int64_t PresentedMovieTime(const ISourceTrack& track, int64_t skippedTicks) const;
    // The track's place among the written tracks, which every per-track table goes by.
    size_t PositionOf(const ISourceTrack& track) const;

    std::string header_;
    std::vector<size_t> openAtoms_;
    ISourceTrack* current_ = nullptr;
    bool trakRefused_ = false;
    bool trakHasEdit_ = false; // the template's trak has an edit list
    int32_t traksWritten_ = 0;
    std::vector<bool> writtenTracks_;
};

} // namespace korvant
