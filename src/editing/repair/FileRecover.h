// Repair of recordings whose writing was interrupted: the sample data is there, the movie atom
// (or the media-data size) is not. A good recording from the same recorder supplies the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvant {

class TFileRecover {
public:
    virtual ~TFileRecover() = default;
    TFileRecover() = default;
    TFileRecover(const TFileRecover&) = delete;
    TFileRecover& operator=(const TFileRecover&) = delete;

    // Begins the repair in the background.
    virtual void Start(const std::filesystem::path& brokenFile, const std::filesystem::path& referenceFile,
                       const std::filesystem::path& outputFile) = 0;
    // True while the repair is still running.
    virtual bool Poll(int32_t& percent, int32_t& framesFound) = 0;
    // Asks a running repair to stop; what it changed is put back.
    virtual void Cancel() = 0;
};

} // namespace korvant
