// The full repair: our separate repair program reads the broken file and writes a new one. It
// tells how far it got and how many frames it restored in progress lines on a descriptor of their
// own; its console text is for people and is not read.
#pragma once

#include "editing/repair/FileRecover.h"
#include "infra/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvant {

class TFileRecoverMD : public TFileRecover {
public:
    TFileRecoverMD();
    ~TFileRecoverMD() override;

    // The repair program; by default korvant-recover beside the running program.
    std::filesystem::path ProgramPath;
    // Why nothing runs (ok when the program was started); an intact recording is refused.
    TResult Result;

    void Start(const std::filesystem::path& brokenFile, const std::filesystem::path& referenceFile,
               const std::filesystem::path& outputFile) override;
    bool Poll(int32_t& percent, int32_t& framesFound) override;
    // Ends the program; its unfinished output goes with it.
    void Cancel() override;
    // Waits up to `timeoutMs` for the program to report or end (call from the thread that polls).
    void WaitForProgress(int timeoutMs);

    // The program's progress lines, fed as they arrive: "progress OFFSET FRAMES".
    void FeedProgress(std::string_view text);
    int64_t Offset() const { return offset_; }
    int32_t Frames() const { return frames_; }

private:
    void ReadPipe();
    void EndChild(bool terminate);

    std::string progressText_;
    std::filesystem::path partFile_;
    pid_t child_ = -1;
    int pipe_ = -1;
    int64_t brokenSize_ = 0;
    int64_t offset_ = 0;
    int32_t frames_ = 0;
    bool succeeded_ = false; // the program ended with exit code 0
};

} // namespace korvant
