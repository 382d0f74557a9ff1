// Writing never leaves a half-written file: a cancel, a write error, a full disk or a file-size
// limit leaves the target as it was, no temporary file, and the recordings untouched.
#include "infra/Translate.h"
#include "infra/UtilsFile.h"
#include "media/OutputStream.h"
#include "media/SourceWriter.h"
#include "test_mov_writer_tools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/resource.h>
#include <vector>

using namespace korvant;
using namespace korvant::test;

namespace {

// A file stream that fails on demand, as a full or removed disk would.
class TFailingStream : public TOutputStream {
public:
    // A negative threshold turns that fault off. WriteError and NoRoom use 150000.
    TFailingStream(std::unique_ptr<TOutputStream> inner, int64_t failWritesPast, int64_t failGrowthPast,
                   bool failFlush)
        : inner_(std::move(inner)), failWritesPast_(failWritesPast), failGrowthPast_(failGrowthPast),
          failFlush_(failFlush) {}
    // The fault fires before the inner stream is touched. Failures from the inner stream are
    // reported with its own message.
    bool WriteAt(int64_t offset, const void* data, int64_t length) override {
        if (failWritesPast_ >= 0 && offset + length > failWritesPast_) return SetError("Input/output error");
        return inner_->WriteAt(offset, data, length) || SetError(inner_->LastError());
    }
    bool Resize(int64_t size) override {
        if (failGrowthPast_ >= 0 && size > failGrowthPast_) return SetError("No space left on device");
        return inner_->Resize(size) || SetError(inner_->LastError());
    }
    int64_t Size() const override { return inner_->Size(); }
    // When failFlush_ is set, the inner Flush is never called and the flush fails.
    bool Flush() override { return !failFlush_ && inner_->Flush() ? true : SetError("Flush failed"); }
    bool Close() override { return inner_->Close(); }

private:
    std::unique_ptr<TOutputStream> inner_;
    int64_t failWritesPast_, failGrowthPast_;
    bool failFlush_;
};

// Lowers the file-size limit of the process for one scope; the kernel then refuses to grow files.
class TFileSizeLimit {
public:
    // Only the soft limit is lowered. SIGXFSZ is ignored so that writing past the limit fails with
    // an error rather than ending the process.
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit before the handler, the reverse of the setup order.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Copying is deleted so the saved limit and handler are restored exactly once.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int);
};

// Hidden names are included, so the writer's temporary file counts toward the size-2 check and
// toward leftovers.
std::set<std::string> FolderNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// WriteNs is -1 when the file times cannot be read; the defaulted == compares both the bytes and
// the time.
struct TFileState {
    std::string Bytes;
    int64_t WriteNs;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const std::filesystem::path& file) {
    const auto times = GetFileTimes(file);
    return {ReadFile(file), times ? times->WriteNs : -1};
}

enum class TFault { None, Cancel, WriteError, NoRoom, FlushError, FileSizeLimit, UnmarkedSource };
enum class TWriteStatus { Written, Cancelled, Failed };

// Ok takes precedence over Cancelled, and anything else is Failed.
TWriteStatus StatusOf(const TResult& result) {
    return result.Ok()          ? TWriteStatus::Written
           : result.Cancelled() ? TWriteStatus::Cancelled
                                : TWriteStatus::Failed;
}

struct TSafetyCase {
    const char* Name;
    TFault Fault;
    TWriteStatus Expected;
    // One recording whose data goes file to file in long stretches, instead of two joined clips.
    const char* OneRecording = nullptr;
};

void PrintTo(const TSafetyCase& c, std::ostream* out) {
    *out << c.Name;
}

} // namespace

class WriterOutputSafety : public testing::TestWithParam<TSafetyCase> {};

TEST_P(WriterOutputSafety, TargetIsReplacedOnlyByACompleteFile) {
    const TSafetyCase& c = GetParam();
    TTempDir dir("writer_safety");
    // The recordings are copied so that their times can be watched.
    std::vector<std::filesystem::path> files;
    std::vector<TFileState> before;
    for (const char* name : c.OneRecording != nullptr
                                ? std::vector<const char*>{c.OneRecording}
                                : std::vector<const char*>{"clip_0001.mov", "clip_0002.mov"}) {
        files.push_back(dir / name);
        std::filesystem::copy_file(Fixture(name), files.back());
        before.push_back(StateOf(files.back()));
    }
    const auto outputs = dir / "out";
    std::filesystem::create_directory(outputs);
    const auto target = outputs / "cut.mov";
    // A target with known content shows whether it was ever replaced.
    WriteFile(target, "the earlier file");

    std::unique_ptr<ISourceInterface> source;
    if (c.Fault == TFault::UnmarkedSource) {
        // A file container on its own has no tracks marked for writing.
        source = OpenSourceFile(files.front());
    } else {
        auto group = std::make_unique<TSourceGroup>();
        for (const auto& file : files)
            ASSERT_EQ(group->AddSource(OpenSourceFile(file), true, 0, 1, 1, true, true), AddSourceAdded);
        source = std::move(group);
    }
    ASSERT_TRUE(source);

    bool sawTemporary = false;
    const TWriteProgress progress = [&](double, double fraction) {
        // Meanwhile the data goes to a hidden file beside the target.
        sawTemporary = sawTemporary || FolderNames(outputs).size() == 2;
        // The target must stay untouched for as long as writing runs.
        EXPECT_EQ(ReadFile(target), "the earlier file");
        // Only the cancel cases stop, once progress reaches half; every other case keeps going.
        return !(c.Fault == TFault::Cancel && fraction >= 0.5);
    };
    TOutputOpener opener;
    // The opener is left empty except for the three stream faults.
    if (c.Fault == TFault::WriteError || c.Fault == TFault::NoRoom || c.Fault == TFault::FlushError) {
        opener = [&c](const std::filesystem::path& path,
                      std::string& error) -> std::unique_ptr<TOutputStream> {
            // The file is created normally, then wrapped so that writes or growth past 150000
            // bytes fail, or the final flush fails.
            auto file = TFileOutputStream::CreateNew(path, error);
            if (!file) return nullptr;
            return std::make_unique<TFailingStream>(
                std::move(file), c.Fault == TFault::WriteError ? 150000 : -1,
                c.Fault == TFault::NoRoom ? 150000 : -1, c.Fault == TFault::FlushError);
        };
    }
    TResult result;
    {
        // The limit lives only inside this block, so it is lifted before the checks read and
        // compare files.
        std::unique_ptr<TFileSizeLimit> limit;
        if (c.Fault == TFault::FileSizeLimit) limit = std::make_unique<TFileSizeLimit>(150000);
        result = SaveSourceToFile(*source, target, nullptr, progress, opener);
    }

    const std::string error = RenderResult(result);
    EXPECT_EQ(StatusOf(result), c.Expected) << error;
    // Only failures carry a message; a cancel renders as empty text.
    EXPECT_EQ(error.empty(), c.Expected != TWriteStatus::Failed) << error;
    EXPECT_EQ(FolderNames(outputs), std::set<std::string>{"cut.mov"}) << "no temporary file is left";
    if (c.Expected == TWriteStatus::Written) {
        // Seeing the temporary file is required only when a write completes.
        EXPECT_TRUE(sawTemporary);
        if (MediaToolsAvailable()) {
            EXPECT_EQ(DecodeErrors(target), "");
        }
    } else {
        EXPECT_EQ(ReadFile(target), "the earlier file");
    }
    // The source is released first, so the recording check also covers what happens when it closes
    // its files.
    source.reset();
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(StateOf(files[i]) == before[i]) << files[i];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterOutputSafety,
    testing::Values(
        TSafetyCase{"Completes", TFault::None, TWriteStatus::Written},
        TSafetyCase{"CancelledHalfway", TFault::Cancel, TWriteStatus::Cancelled},
        TSafetyCase{"WriteError", TFault::WriteError, TWriteStatus::Failed},
        TSafetyCase{"NoRoomForTheData", TFault::NoRoom, TWriteStatus::Failed},
        TSafetyCase{"FlushFails", TFault::FlushError, TWriteStatus::Failed},
        TSafetyCase{"FileSizeLimit", TFault::FileSizeLimit, TWriteStatus::Failed},
        TSafetyCase{"NoTrackMarkedForWriting", TFault::UnmarkedSource, TWriteStatus::Failed},
        TSafetyCase{"OneRecordingCompletes", TFault::None, TWriteStatus::Written, "pcm_sowt_long.mov"},
        TSafetyCase{"OneRecordingCancelled", TFault::Cancel, TWriteStatus::Cancelled, "pcm_sowt_long.mov"},
        TSafetyCase{"OneRecordingWriteError", TFault::WriteError, TWriteStatus::Failed, "pcm_sowt_long.mov"},
        TSafetyCase{"OneRecordingFileSizeLimit", TFault::FileSizeLimit, TWriteStatus::Failed,
                    "pcm_sowt_long.mov"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MovWriter, MissingFolderOrUnwritableSourceIsAClearError) {
    // Loads the built-in language resources so RenderResult produces text to compare.
    LoadLanguagesFrom(BuiltInLangResources(), 1033);
    auto group = GroupOf({"clip_0001.mov"});
    ASSERT_TRUE(group);
    TTempDir dir("writer_missing");
    const TResult missing = SaveSourceToFile(*group, dir / "no such folder" / "cut.mov", nullptr, {});
    const std::string missingError = RenderResult(missing);
    EXPECT_EQ(StatusOf(missing), TWriteStatus::Failed);
    EXPECT_NE(missingError.find("No such file or directory"), std::string::npos) << missingError;
    // One line, in the current language, naming the file that could not be made.
    EXPECT_EQ(missing.Key(), "Write_CannotCreate");
    // rfind with position 0 checks that the message starts with the temporary path inside the
    // missing folder.
    EXPECT_EQ(missingError.rfind("Cannot create " + (dir / "no such folder").string() + "/.korvant-", 0), 0u)
        << missingError;
    EXPECT_EQ(missingError.find('\r'), std::string::npos);

    // An empty group is refused before anything is created, and the empty folder also shows that
    // the first attempt left nothing behind.
    TSourceGroup empty;
    const TResult nothing = SaveSourceToFile(empty, dir / "cut.mov", nullptr, {});
    EXPECT_EQ(StatusOf(nothing), TWriteStatus::Failed);
    EXPECT_EQ(RenderResult(nothing), "The source cannot be written in its format");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}
