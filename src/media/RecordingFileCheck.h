// Why a file cannot be played, in plain words, before any splitter or decoder is blamed for it.
#pragma once

#include "infra/Result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace korvant {

// Failure when the file is missing, cannot be read (permission denied), is empty, or does not
// begin as a MOV/MP4 file does; success for a file that may be a recording, broken or not (a
// header of zeros is one that was never written, which repair can mend).
TResult CheckRecordingFile(const std::filesystem::path& fileName);

// Whether the first bytes of a file are a MOV/MP4 atom header (or zeros never overwritten).
bool BeginsLikeRecording(std::string_view head, int64_t fileSize);

} // namespace korvant
