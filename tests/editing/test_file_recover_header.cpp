/*
 * Tests the two ways of repairing a recording whose index is missing or falls short.
 * TFileRecoverHeader rewrites the broken file in place from a reference recording's index and
 * keeps an undo file; TFileRecoverMD runs the korvant-recover program to write a new file and
 * leaves the broken one alone. BrokenCases turns an intact fixture into files broken in several
 * ways, each returning the intact-file offset below which frames survive, and FramesBelow counts
 * those frames in the intact sample table. FrameHashes collects ffmpeg's per-frame MD5s, and
 * ExpectLeadingFramesEqual requires the repaired frames to match the intact file's first ones.
 * Further tests cover planning without writing, undo and its refusals, the intact check, audio
 * block splitting, progress and a repair killed half way.
 */
#include "TestSupport.h"
#include "editing/repair/FileRecoverHeader.h"
#include "editing/repair/FileRecoverMD.h"
#include "editing/repair/RecoverFileAccess.h"
#include "editing/repair/RecoverIntactCheck.h"
#include "editing/repair/RecoverStreamScan.h"
#include "infra/ByteReader.h"
#include "infra/UserPrompt.h"
#include "infra/UtilsFile.h"
#include "media/Sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace korvant;
using namespace korvant::test;

namespace {

class TAnswerPrompt : public IUserPrompt {
public:
    bool Answer = false;
    // Counts the questions, so a test can tell whether the restore of an interrupted repair was
    // offered.
    int Asked = 0;
    void ShowError(const std::string&, const TResult&) override {}
    void ShowWarning(const std::string&, const TResult&) override {}
    bool AskYesNo(const std::string&, const TResult&) override {
        ++Asked;
        return Answer;
    }
};

// One MD5 per decoded video frame (in presentation order) or, with `copy`, per stored audio
// packet; empty when ffmpeg reported any error.
std::vector<std::string> FrameHashes(const std::filesystem::path& file, bool audioPackets = false) {
    // With audioPackets the stored packets are copied, not decoded, so their hashes compare the
    // very bytes the repair placed.
    const std::string select = audioPackets ? " -map 0:a -c copy" : " -map 0:v";
    // -xerror makes ffmpeg stop and exit nonzero at its first error, and the check below then
    // empties the result; stderr is merged with the hash lines.
    const TShellRun run = RunShell("ffmpeg -nostdin -v error -xerror -i '" + file.string() + "'" + select +
                                   " -f framemd5 - 2>&1");
    std::vector<std::string> md5s;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        // Lines starting with '#' are the framemd5 header.
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash[, side data]
        std::istringstream fields(line);
        std::string field;
        // Reads fields until the sixth one, the hash, is in field.
        for (int i = 0; i < 6 && std::getline(fields, field, ',');)
            ++i;
        if (field.empty()) return {};
        md5s.push_back(field);
    }
    return run.Status == 0 ? md5s : std::vector<std::string>{};
}

std::vector<std::string> DecodedFrames(const std::filesystem::path& file) {
    return FrameHashes(file);
}

// Every stream, the audio included, decodes without a single error.
bool DecodesWithoutError(const std::filesystem::path& file) {
    return RunShell("ffprobe -v error -show_format '" + file.string() + "' 2>&1").Out.find("duration") !=
               std::string::npos &&
           RunShell("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1").Out.empty();
}

// The restored frames are the intact recording's first frames, bit for bit.
void ExpectLeadingFramesEqual(const std::vector<std::string>& restored,
                              const std::vector<std::string>& intact, int32_t present) {
    // At least 95% of the present frames must come back: of 200 present, 190 by integer division.
    EXPECT_GE(static_cast<int32_t>(restored.size()), present * 95 / 100) << "of " << present;
    // Index i of the restored list is compared with index i of the intact one, so the frames must
    // start at the intact file's first frame and keep its order.
    ASSERT_LE(restored.size(), intact.size());
    for (size_t i = 0; i < restored.size(); ++i)
        ASSERT_EQ(restored[i], intact[i]) << "frame " << i;
}

// Byte offsets of the mdat atom's header and of its declared end; both stay 0 when no mdat is
// found.
struct TLayout {
    int64_t MdatPos = 0;
    int64_t MdatEnd = 0;
};

TLayout FindMdat(const std::string& bytes) {
    TByteReader r(bytes);
    // Walks the top-level atoms, each of which starts with a 32-bit big-endian size and a 4-byte
    // type.
    while (r.Remaining() >= 8) {
        const size_t pos = r.Position();
        uint64_t size = r.U32BE();
        const std::string_view type = r.Bytes(4);
        // A size of 1 means that a 64-bit size follows the type.
        if (size == 1) size = r.U64BE();
        // The end is the start plus the declared size, so in a cut file it may lie beyond the
        // bytes present.
        if (type == "mdat") return {static_cast<int64_t>(pos), static_cast<int64_t>(pos + size)};
        r.Seek(pos + size);
    }
    return {};
}

// Samples of the intact recording's first track of `kind` lying whole below `end`.
int32_t FramesBelow(const std::filesystem::path& intact, int64_t end, uint8_t kind = KindVideo) {
    auto source = OpenSourceFile(intact);
    int32_t count = 0;
    // Only the first track of the wanted kind is counted; the break after it ends the loop.
    for (int32_t t = 0; source && t < source->TrackCount(); ++t) {
        const ISourceTrack& track = source->Track(t);
        if (track.Kind != kind) continue;
        for (int32_t i = 0; i < track.GetCount(); ++i)
            count += track.GetSample(i).Offset + track.GetSample(i).Size <= end ? 1 : 0;
        break;
    }
    return count;
}

struct TBrokenCase {
    const char* Name;
    // Makes the broken file from the intact bytes; returns the intact-file offset below which
    // frames are present.
    std::function<int64_t(const std::string& intact, std::string& broken)> Make;
};

int64_t CutAt(const std::string& intact, std::string& broken, double share) {
    const TLayout mdat = FindMdat(intact);
    // The cut falls at share of the mdat atom's declared length, header included, from its start:
    // an mdat at offset 48 spanning 1,000,000 bytes, cut at 0.5, ends at 500,048.
    const auto end =
        mdat.MdatPos + static_cast<int64_t>(static_cast<double>(mdat.MdatEnd - mdat.MdatPos) * share);
    broken = intact.substr(0, static_cast<size_t>(end));
    // The intact offset is returned so that FramesBelow can count the frames that survived.
    return end;
}

// The long recording cut off in the middle of its media data, the commonest break.
const std::string& HalfRecording() {
    // Built once, on first use, and reused by every later test in the process.
    static const std::string bytes = [] {
        std::string cut;
        CutAt(ReadFile(Fixture("h264_aac_long.mov")), cut, 0.5);
        return cut;
    }();
    return bytes;
}

const std::vector<TBrokenCase>& BrokenCases() {
    static const std::vector<TBrokenCase> cases = {
        {"cut_10", [](const std::string& in, std::string& out) { return CutAt(in, out, 0.10); }},
        {"cut_50", [](const std::string& in, std::string& out) { return CutAt(in, out, 0.50); }},
        {"cut_99", [](const std::string& in, std::string& out) { return CutAt(in, out, 0.99); }},
        {"cut_50_with_64_bit_size", // the 64-bit size field never written
         [](const std::string& in, std::string& out) {
             const int64_t end = CutAt(in, out, 0.5);
             const auto pos = static_cast<size_t>(FindMdat(in).MdatPos);
             // The 8-byte header becomes 16 bytes: size 1, the type, then a 64-bit size of 0;
             // every later byte sits 8 bytes further on than in the intact file.
             out = out.substr(0, pos) + BE32(1) + "mdat" + BE64(0) + out.substr(pos + 8);
             return end;
         }},
        {"mdat_size_0",
         [](const std::string& in, std::string& out) {
             const TLayout mdat = FindMdat(in);
             // Everything up to the mdat's end, with its size field zeroed; the movie atom after
             // it in the intact file is dropped.
             out = in.substr(0, static_cast<size_t>(mdat.MdatEnd));
             out.replace(static_cast<size_t>(mdat.MdatPos), 4, BE32(0));
             return mdat.MdatEnd;
         }},
        {"raw_stream",
         [](const std::string& in, std::string& out) {
             const TLayout mdat = FindMdat(in);
             // Only the mdat payload and no atoms at all, so the media begins at byte 0.
             out = in.substr(static_cast<size_t>(mdat.MdatPos + 8),
                             static_cast<size_t>(mdat.MdatEnd - mdat.MdatPos - 8));
             return mdat.MdatEnd;
         }},
        {"raw_stream_from_first_frame", // its first frame lies where the new head goes
         [](const std::string& in, std::string& out) {
             const TLayout mdat = FindMdat(in);
             // Starts at the first match of this 5-byte pattern at or after the mdat header, or at
             // the payload start when there is no match.
             size_t first = in.find(std::string("\0\0\0\x02\x09", 5), static_cast<size_t>(mdat.MdatPos));
             if (first == std::string::npos) first = static_cast<size_t>(mdat.MdatPos + 8);
             out = in.substr(first, static_cast<size_t>(mdat.MdatEnd) - first);
             return mdat.MdatEnd;
         }},
        {"placeholder_region",
         [](const std::string& in, std::string& out) {
             const TLayout mdat = FindMdat(in);
             // An ftyp, a 64 KiB skip atom of zeros, then the mdat atom as it was, with no movie
             // atom.
             out = Ftyp() + Atom("skip", Zeros(65536)) +
                   in.substr(static_cast<size_t>(mdat.MdatPos),
                             static_cast<size_t>(mdat.MdatEnd - mdat.MdatPos));
             return mdat.MdatEnd;
         }},
    };
    return cases;
}

} // namespace

TEST(FileRecoverHeader, RepairsRecordingsBrokenTheWayRecordersBreakThem) {
    const auto intactPath = Fixture("h264_aac_long.mov");
    const auto reference = Fixture("h264_aac.mov");
    const std::string intact = ReadFile(intactPath);
    ASSERT_FALSE(intact.empty());
    const std::vector<std::string> intactFrames = DecodedFrames(intactPath);
    const std::vector<std::string> intactAudio = FrameHashes(intactPath, true);
    ASSERT_FALSE(intactFrames.empty());
    TTempDir dir("recover_header");
    for (const TBrokenCase& c : BrokenCases()) {
        SCOPED_TRACE(c.Name);
        std::string bytes;
        // presentEnd is an offset in the intact file, which FramesBelow matches against that
        // file's sample table.
        const int64_t presentEnd = c.Make(intact, bytes);
        const auto broken = dir / (std::string(c.Name) + ".mov");
        WriteFile(broken, bytes);
        // Fixed times let the checks below see that the repair and its undo keep the write time.
        ASSERT_TRUE(SetFileTimes(broken, 1'600'000'000'000'000'000, 1'600'000'000'000'000'000));

        TFileRecoverHeader repair;
        const int32_t frames = repair.Run(broken, reference);
        const int32_t present = FramesBelow(intactPath, presentEnd);
        ASSERT_GT(frames, 0) << RenderResult(repair.Result);
        EXPECT_EQ(repair.Outcome, TRecoverOutcome::Recovered) << RenderResult(repair.Result);
        EXPECT_GE(repair.Video.Count, present * 95 / 100) << "of " << present;
        // After a finished run only the finished undo file exists; the in-progress one is gone.
        EXPECT_FALSE(FileExists(TRecoverUndo::PathFor(broken)));
        EXPECT_TRUE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
        EXPECT_EQ(GetFileTimes(broken)->WriteNs, 1'600'000'000'000'000'000);

        const std::string repaired = ReadFile(broken);
        // The raw_stream cases have no atoms before the media to compare.
        if (!std::string(c.Name).starts_with("raw_stream")) {
            // The atoms before the media data stay; the movie atom comes after it or in the region.
            EXPECT_EQ(repaired.substr(0, 20), bytes.substr(0, 20));
            const TLayout mdat = FindMdat(repaired);
            ASSERT_GT(mdat.MdatEnd, 0);
            // With the placeholder region the movie atom goes in front and leaves mdat last. In
            // the other cases the atom after mdat must be moov, whose type sits 4 bytes past the
            // mdat end; std::min keeps substr in range.
            if (std::string(c.Name) == "placeholder_region")
                EXPECT_EQ(mdat.MdatEnd, static_cast<int64_t>(repaired.size()));
            else
                EXPECT_EQ(
                    repaired.substr(std::min(repaired.size(), static_cast<size_t>(mdat.MdatEnd) + 4), 4),
                    "moov");
        }
        EXPECT_TRUE(DecodesWithoutError(broken));
        ExpectLeadingFramesEqual(DecodedFrames(broken), intactFrames, present);
        // The audio packets present are held to the same 95% share as the video.
        EXPECT_GE(repair.Audio.Count, FramesBelow(intactPath, presentEnd, KindAudio) * 95 / 100);
        ExpectLeadingFramesEqual(FrameHashes(broken, true), intactAudio,
                                 FramesBelow(intactPath, presentEnd, KindAudio));

        // The finished repair's undo file gives back the broken bytes exactly, once.
        const TResult undone = UndoRepair(broken);
        ASSERT_TRUE(undone.Ok()) << RenderResult(undone);
        EXPECT_EQ(ReadFile(broken), bytes);
        EXPECT_EQ(GetFileTimes(broken)->WriteNs, 1'600'000'000'000'000'000);
        EXPECT_FALSE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
        // The finished undo file has been used up, so a second undo fails.
        EXPECT_FALSE(UndoRepair(broken).Ok());
    }
}

// The plan is worked out from the broken file without touching it (read-only, times kept, no undo
// file); applied, the file becomes exactly what the plan says and what a whole run makes of it,
// and the undo file gives the broken bytes back.
TEST(FileRecoverHeader, APlanChangesNothingAndItsApplyIsUndoneByteForByte) {
    using std::filesystem::perms;
    const std::string intact = ReadFile(Fixture("h264_aac_long.mov"));
    const auto referencePath = Fixture("h264_aac.mov");
    constexpr int64_t time = 1'600'000'000'000'000'000;
    TTempDir dir("recover_plan");
    for (const TBrokenCase& c : BrokenCases()) {
        SCOPED_TRACE(c.Name);
        std::string bytes;
        c.Make(intact, bytes);
        const auto broken = dir / (std::string(c.Name) + ".mov");
        WriteFile(broken, bytes);
        ASSERT_TRUE(SetFileTimes(broken, time, time));
        // The file is made read-only, so planning that tried to write to it would fail.
        std::filesystem::permissions(broken, perms::owner_read);

        TRecoverAudioFormat audio;
        std::string moov;
        // The reference's movie atom and audio format are loaded once for the plan.
        auto reference = OpenRecoverReference(referencePath, moov, audio);
        ASSERT_TRUE(reference);
        TRecoverPlan plan;
        {
            // The scope closes the file before the checks that it is unchanged.
            const TRecoverFile file(broken, O_RDONLY);
            ASSERT_TRUE(file.IsOpen());
            const TResult planned =
                PlanRecoverHeader(file, *reference, moov, audio, plan, [](int64_t, int32_t) { return true; });
            ASSERT_TRUE(planned.Ok()) << RenderResult(planned);
        }
        EXPECT_EQ(ReadFile(broken), bytes);
        EXPECT_EQ(GetFileTimes(broken)->WriteNs, time);
        EXPECT_FALSE(FileExists(TRecoverUndo::PathFor(broken)));
        EXPECT_FALSE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
        EXPECT_EQ(plan.OriginalSize, static_cast<int64_t>(bytes.size()));
        EXPECT_GT(plan.Video.Count, 1);
        EXPECT_TRUE(plan.MissingKinds.empty());

        std::string expected = bytes;
        for (const TRecoverUndo::TExtent& w : plan.Writes) {
            const size_t end = static_cast<size_t>(w.Offset) + w.Bytes.size();
            // A write that ends past the current size first extends it with zeros, as a write past
            // the end of a file would.
            if (expected.size() < end) expected.resize(end, '\0');
            expected.replace(static_cast<size_t>(w.Offset), w.Bytes.size(), w.Bytes);
        }
        // RepairedSize then sets the final length, which may also cut the file short.
        expected.resize(static_cast<size_t>(plan.RepairedSize), '\0');
        // Write permission is given back so that the plan can be applied.
        std::filesystem::permissions(broken, perms::owner_read | perms::owner_write);
        {
            TRecoverFile file(broken, O_RDWR);
            const TResult applied = ApplyRecoverPlan(file, broken, plan, -1);
            ASSERT_TRUE(applied.Ok()) << RenderResult(applied);
        }
        EXPECT_EQ(ReadFile(broken), expected);
        EXPECT_FALSE(FileExists(TRecoverUndo::PathFor(broken)));
        ASSERT_TRUE(FileExists(TRecoverUndo::FinishedPathFor(broken)));

        const auto whole = dir / (std::string(c.Name) + "_run.mov");
        WriteFile(whole, bytes);
        TFileRecoverHeader repair;
        // A whole run on a fresh copy returns the planned frame total of both kinds and leaves the
        // same bytes as applying the plan did.
        EXPECT_EQ(repair.Run(whole, referencePath), plan.Video.FrameTotal + plan.Audio.FrameTotal);
        EXPECT_EQ(ReadFile(whole), expected);

        const TResult undone = UndoRepair(broken);
        ASSERT_TRUE(undone.Ok()) << RenderResult(undone);
        EXPECT_EQ(ReadFile(broken), bytes);
        EXPECT_FALSE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
    }
}

// Whether the file's own index reaches the end of its media data, short of at most one GOP.
TEST(FileRecoverHeader, OnlyARecordingWhoseIndexFallsShortIsBroken) {
    // The short recording with its index in front: its media data is the last atom.
    const std::string front = ReadFile(Fixture("moov_first.mov"));
    const TLayout mdat = FindMdat(front);
    // The fixture's mdat is its last atom, so more bytes can be appended to it.
    ASSERT_EQ(mdat.MdatEnd, static_cast<int64_t>(front.size()));
    // The recorder went on writing after it last wrote its index.
    const auto grown = [&](const std::string& more) {
        std::string bytes = front + more;
        // The new size is the old mdat length plus what was added: 1 KiB of zeros raises it by
        // 1024.
        bytes.replace(static_cast<size_t>(mdat.MdatPos), 4,
                      BE32(static_cast<uint32_t>(mdat.MdatEnd - mdat.MdatPos + more.size())));
        return bytes;
    };
    // The long recording's media payload, appended whole to the short recording.
    const std::string longMedia = [] {
        const std::string other = ReadFile(Fixture("h264_aac_long.mov"));
        const TLayout m = FindMdat(other);
        return other.substr(static_cast<size_t>(m.MdatPos + 8),
                            static_cast<size_t>(m.MdatEnd - m.MdatPos - 8));
    }();
    const std::string fragmented = ReadFile(Fixture("h264_aac_long_frag.mp4"));
    const struct {
        const char* Name;
        std::string Bytes;
        bool Intact;
    } cases[] = {
        {"index_after_media", ReadFile(Fixture("h264_aac_long.mov")), true},
        {"index_in_front", front, true},
        {"fragmented", fragmented, true},
        {"fragmented_cut_in_its_last_fragment", fragmented.substr(0, fragmented.size() - 1000), true},
        {"cut_in_the_middle", HalfRecording(), false},
        {"index_in_front_cut_off", front.substr(0, front.size() * 9 / 10), false},
        {"index_in_front_1_KiB_more", grown(std::string(1024, '\0')), true},
        {"index_in_front_8_s_more", grown(longMedia), false},
    };
    // Guards that the fragmented fixture really holds movie fragments.
    ASSERT_NE(fragmented.find("moof"), std::string::npos);
    TTempDir dir("recover_intact");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto file = dir / (std::string(c.Name) + ".mov");
        WriteFile(file, c.Bytes);
        // A small overrun past the index and a cut inside the last fragment must still count as
        // intact; the cut recordings and the 8 s overrun must not.
        EXPECT_EQ(OpensAsIntactRecording(file), c.Intact);
    }
}

// A repair that finds pictures but no sound is no success: what it found is restored and it can
// be undone.
TEST(FileRecoverHeader, AKindWithoutFramesIsReportedAndTheRepairCanBeUndone) {
    std::string bytes;
    // A recording with video only, cut in half and repaired against a reference that has audio.
    CutAt(ReadFile(Fixture("h264_long_video_only.mov")), bytes, 0.5);
    TTempDir dir("recover_missing");
    const auto broken = dir / "video_only.mov";
    WriteFile(broken, bytes);
    TFileRecoverHeader repair;
    EXPECT_GT(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    EXPECT_EQ(repair.Outcome, TRecoverOutcome::PartlyRecovered);
    // The reference's audio kind found no frames, so it is listed as missing and the outcome is
    // only partial.
    EXPECT_EQ(repair.MissingKinds, std::vector<uint8_t>{KindAudio});
    EXPECT_NE(RenderResult(repair.Result).find("Audio"), std::string::npos) << RenderResult(repair.Result);
    EXPECT_TRUE(DecodesWithoutError(broken));
    ASSERT_TRUE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
    const TResult undone = UndoRepair(broken);
    ASSERT_TRUE(undone.Ok()) << RenderResult(undone);
    EXPECT_EQ(ReadFile(broken), bytes);
}

// A locked (read-only) recording is repaired, and its undo gives back its bytes, times and lock;
// an undo refuses a file changed since its repair, and changes nothing.
TEST(FileRecoverHeader, TheUndoRestoresTheLockAndRefusesAChangedFile) {
    using std::filesystem::perms;
    // The half-cut long recording, written afresh and repaired anew for each case.
    const std::string& original = HalfRecording();
    TTempDir dir("recover_locked");
    const struct {
        const char* Name;
        std::function<void(std::string&)> Change; // of the repaired bytes; none: left as repaired
        bool Undone;
    } cases[] = {
        {"as repaired", nullptr, true},
        {"grown", [](std::string& b) { b += "more"; }, false},
        {"movie atom edited", [](std::string& b) { b[b.size() - 20] ^= 1; }, false},
        {"cut short", [](std::string& b) { b.resize(b.size() - 1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto broken = dir / "locked.mov";
        // Each case starts without the finished undo file left by the case before.
        std::filesystem::remove(TRecoverUndo::FinishedPathFor(broken));
        // The previous case left the file read-only; write permission is added so that WriteFile
        // can replace it.
        if (FileExists(broken))
            std::filesystem::permissions(broken, perms::owner_write, std::filesystem::perm_options::add);
        WriteFile(broken, original);
        ASSERT_TRUE(SetFileTimes(broken, 1'600'000'000'000'000'000, 1'600'000'000'000'000'000));
        // The file is locked for everyone before the repair.
        std::filesystem::permissions(broken, perms::owner_read | perms::group_read | perms::others_read);

        TFileRecoverHeader repair;
        ASSERT_GT(repair.Run(broken, Fixture("h264_aac.mov")), 0) << RenderResult(repair.Result);
        std::string repaired = ReadFile(broken);
        if (c.Change) {
            c.Change(repaired);
            WriteFile(broken, repaired);
        }
        const TResult undone = UndoRepair(broken);
        // Only the unchanged file may be undone.
        EXPECT_EQ(undone.Ok(), c.Undone) << RenderResult(undone);
        if (c.Undone) {
            EXPECT_EQ(ReadFile(broken), original);
            EXPECT_EQ(std::filesystem::status(broken).permissions(),
                      perms::owner_read | perms::group_read | perms::others_read);
            EXPECT_EQ(GetFileTimes(broken)->WriteNs, 1'600'000'000'000'000'000);
            EXPECT_FALSE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
        } else {
            // A changed file is refused with its own key, and neither the file nor the finished
            // undo file is touched.
            EXPECT_EQ(undone.Key(), "Repair_UndoChanged");
            EXPECT_EQ(ReadFile(broken), repaired);
            EXPECT_TRUE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
        }
    }
}

// A reference with a data track (here a time code): the scan finds no such samples, so the repair
// names the kind among those missing and keeps its undo.
TEST(FileRecoverHeader, ADataTrackOfTheReferenceIsNamedAmongTheMissingKinds) {
    TTempDir dir("recover_data_track");
    const auto reference = dir / "timecode.mov";
    // Copying the reference with -timecode adds a time-code data track beside its video and audio.
    ASSERT_EQ(RunShell("ffmpeg -nostdin -v error -y -i '" + Fixture("h264_aac.mov").string() +
                       "' -map 0 -c copy -timecode 01:00:00:00 -f mov '" + reference.string() + "'")
                  .Status,
              0);
    const auto broken = dir / "broken.mov";
    WriteFile(broken, HalfRecording());
    TFileRecoverHeader repair;
    EXPECT_GT(repair.Run(broken, reference), 0) << RenderResult(repair.Result);
    EXPECT_EQ(repair.Outcome, TRecoverOutcome::PartlyRecovered);
    // The repair succeeds on video and audio; the data kind is the one found missing.
    EXPECT_EQ(repair.MissingKinds, std::vector<uint8_t>{KindOther});
    ASSERT_EQ(repair.Result.Fields().size(), 1u);
    // The result carries a single field, which names the data tracks.
    EXPECT_EQ(repair.Result.Fields()[0].Keys, std::vector<std::string>{"Repair_DataTracks"});
    EXPECT_TRUE(DecodesWithoutError(broken));
    EXPECT_TRUE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
    ASSERT_TRUE(UndoRepair(broken).Ok());
    EXPECT_EQ(ReadFile(broken), HalfRecording());
}

TEST(FileRecoverHeader, MovieAtomGoesIntoThePlaceholderRegionWithFreeAtomAfterIt) {
    const std::string intact = ReadFile(Fixture("h264_aac_long.mov"));
    TTempDir dir("recover_region");
    std::string bytes;
    // The last broken case is placeholder_region.
    BrokenCases().back().Make(intact, bytes);
    const auto broken = dir / "region.mov";
    WriteFile(broken, bytes);
    TFileRecoverHeader repair;
    ASSERT_GT(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    const std::string repaired = ReadFile(broken);
    // Reads from just after ftyp, where the skip atom began.
    TByteReader r(repaired, Ftyp().size());
    const uint32_t moovSize = r.U32BE();
    EXPECT_EQ(r.Bytes(4), "moov");
    r.Seek(Ftyp().size() + moovSize);
    // A free atom fills the rest of the 65,544-byte region: with a 30,000-byte moov its size is
    // 35,544.
    EXPECT_EQ(r.U32BE(), 65536 + 8 - moovSize);
    EXPECT_EQ(r.Bytes(4), "free");
    // Nothing after the media data.
    EXPECT_EQ(FindMdat(repaired).MdatEnd, static_cast<int64_t>(repaired.size()));
}

TEST(FileRecoverHeader, LeavesTheFileAloneWithoutFramesOrWithABadReference) {
    TTempDir dir("recover_none");
    const auto broken = dir / "noise.mov";
    TFileRecoverHeader repair;
    // Not even a media-data size that was never written changes when nothing is restored.
    const std::string unsized = Ftyp() + BE32(0) + "mdat" + std::string(200000, '\x55');
    WriteFile(broken, unsized);
    EXPECT_EQ(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    EXPECT_EQ(ReadFile(broken), unsized);
    const std::string noise = Ftyp() + Atom("mdat", std::string(200000, '\x55'));
    WriteFile(broken, noise);
    // Nor does a lock.
    std::filesystem::permissions(broken, std::filesystem::perms::owner_read);
    EXPECT_EQ(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    EXPECT_EQ(ReadFile(broken), noise);
    EXPECT_EQ(std::filesystem::status(broken).permissions(), std::filesystem::perms::owner_read);
    std::filesystem::permissions(broken, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // A reference without its index cannot guide the repair, and the result must say why.
    EXPECT_EQ(repair.Run(broken, Fixture("cut_mid_mdat.mov")), 0); // a reference without its index
    EXPECT_FALSE(RenderResult(repair.Result).empty());
    EXPECT_EQ(ReadFile(broken), noise);

    // Far more data after the media data than an undo file should hold: refused, nothing cut.
    const auto padded = dir / "padded.mov";
    WriteFile(padded, HalfRecording());
    // Zeros pad the cut recording to 300 MiB, far more data after the media than an undo file
    // should keep.
    std::filesystem::resize_file(padded, 300 * 1024 * 1024);
    EXPECT_EQ(repair.Run(padded, Fixture("h264_aac.mov")), 0);
    EXPECT_EQ(std::filesystem::file_size(padded), 300u * 1024 * 1024);
    EXPECT_FALSE(FileExists(TRecoverUndo::PathFor(padded)));
}

TEST(FileRecoverHeader, AudioBlocksAreCutAtTheReferenceFrameSize) {
    // Three 100-byte frames that begin alike, then 250 bytes whose start never comes again.
    std::string block;
    // Three 100-byte frames share their first 4 bytes and differ in their 96 fill bytes; 250 more
    // bytes follow, making a 550-byte block.
    for (int i = 0; i < 3; ++i)
        block += std::string("\x21\x1b\x94\x00", 4) + std::string(96, static_cast<char>('a' + i));
    block += "\x01\x02" + std::string(248, 'z');
    TRecoverFrames audio;
    TRecoverAudioFormat format;
    format.FrameSize = 100;
    // The block is placed at file offset 1000, and frames are split at the reference's 100-byte
    // frame size.
    AddAudioBlock(audio, block, 1000, format);
    ASSERT_EQ(audio.Count, 3);
    EXPECT_EQ(audio.Items[0].Position, 1000);
    EXPECT_EQ(audio.Items[0].Size, 100);
    EXPECT_EQ(audio.Items[1].Position, 1100);
    EXPECT_EQ(audio.Items[1].Size, 100);
    // The last frame's start matches nothing one frame on: the rest stays whole but counts 3 frames.
    EXPECT_EQ(audio.Items[2].Size, 350);
    EXPECT_EQ(audio.Items[2].FrameCount, 3);
    // FrameTotal adds up the frame counts, 1 + 1 + 3 = 5, while Count stays at the 3 items.
    EXPECT_EQ(audio.FrameTotal, 5);
}

TEST(FileRecoverHeader, PollReportsProgressAndTheThreadEnds) {
    TTempDir dir("recover_poll");
    const auto broken = dir / "poll.mov";
    WriteFile(broken, HalfRecording());
    TFileRecoverHeader repair;
    // Start returns at once and the repair runs on its own thread; Poll reports its percent and
    // frames and returns false once the repair has ended.
    repair.Start(broken, Fixture("h264_aac.mov"), {});
    int32_t percent = 0, frames = 0;
    while (repair.Poll(percent, frames))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(percent, 100);
    EXPECT_GT(frames, 50);
}

TEST(FileRecoverHeader, AnInterruptedRepairIsUndoneFromTheUndoFile) {
    TTempDir dir("recover_undo");
    const std::string& original = HalfRecording();
    const auto broken = dir / "killed.mov";
    WriteFile(broken, original);

    // The repair runs in a forked child, so killing it leaves the test process running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TFileRecoverHeader repair;
        // BeforeWrite is called with each write's step number just before that write.
        repair.BeforeWrite = [](int step) {
            if (step == 1) ::raise(SIGKILL); // the mdat size is rewritten, the movie atom is not yet
        };
        repair.Run(broken, Fixture("h264_aac.mov"));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must end by the signal, not by finishing the repair.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(ReadFile(broken), original);
    const auto undoPath = TRecoverUndo::PathFor(broken);
    // The killed run left its in-progress undo file behind.
    ASSERT_TRUE(FileExists(undoPath));

    // The undo file gives back the original bytes exactly.
    const auto copy = dir / "copy.mov";
    // The undo is tried on a copy, so the broken file stays interrupted for the prompts below.
    std::filesystem::copy_file(broken, copy);
    TRecoverUndo undo;
    ASSERT_TRUE(undo.Load(undoPath));
    ASSERT_TRUE(undo.Apply(copy));
    EXPECT_EQ(ReadFile(copy), original);

    // The next repair offers the restore; refused, nothing changes.
    TAnswerPrompt prompt;
    const std::string interrupted = ReadFile(broken);
    {
        TFileRecoverHeader repair(&prompt);
        // Declined, the run returns 0 and keeps both the interrupted file and its undo file.
        EXPECT_EQ(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    }
    EXPECT_EQ(prompt.Asked, 1);
    EXPECT_EQ(ReadFile(broken), interrupted);
    EXPECT_TRUE(FileExists(undoPath));
    // Accepted, the file is restored and repaired.
    prompt.Answer = true;
    TFileRecoverHeader repair(&prompt);
    // Accepted, the file is restored from the undo file and repaired, and the in-progress undo
    // file is removed.
    EXPECT_GT(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    EXPECT_FALSE(FileExists(undoPath));
    EXPECT_TRUE(DecodesWithoutError(broken));

    // A finished repair is not offered back as an interrupted one, and is not repaired over.
    const std::string repaired = ReadFile(broken);
    // One more question is asked, yet with the answer still true the repaired file stays as it is
    // and its finished undo file remains.
    EXPECT_EQ(repair.Run(broken, Fixture("h264_aac.mov")), 0);
    EXPECT_EQ(prompt.Asked, 2);
    EXPECT_EQ(ReadFile(broken), repaired);
    EXPECT_TRUE(FileExists(TRecoverUndo::FinishedPathFor(broken)));
}

TEST(FileRecoverMD, ReadsOffsetsAndFramesFromTheProgramsLines) {
    TFileRecoverMD repair;
    // A line "progress <offset> <frames>" ending in CRLF is taken.
    repair.FeedProgress("progress 1048576 1\r\n");
    EXPECT_EQ(repair.Offset(), 1048576);
    EXPECT_EQ(repair.Frames(), 1);
    // Lines of other text are skipped, and a field that is not a whole number makes a progress
    // line count for nothing.
    repair.FeedProgress("ofs=5, sample at 5\nprogress 2000 3\nprogress 12x 9\nprogress 30");
    EXPECT_EQ(repair.Offset(), 2000); // "12x" keeps the old values; "progress 30" waits for its line end
    EXPECT_EQ(repair.Frames(), 3);
    // The held "progress 30" joins "00 3" into one line: offset 3000, frames 3.
    repair.FeedProgress("00 3\n");
    EXPECT_EQ(repair.Offset(), 3000);
}

// The window's progress lines on their own descriptor end where the console text ends: the input
// offset of the last frame written and the count of frames; a descriptor that is not open, or one
// of the console's, is refused.
TEST(FileRecoverMD, ProgressLinesAgreeWithTheConsoleText) {
    TTempDir dir("recover_progress");
    std::string bytes;
    CutAt(ReadFile(Fixture("h264_aac_long.mov")), bytes, 0.5);
    const auto broken = dir / "broken.mov";
    const auto progress = dir / "progress.txt";
    WriteFile(broken, bytes);
    const std::string command = (BinDir() / "korvant-recover").string() + " -i '" + broken.string() +
                                "' -o '" + (dir / "out.mov").string() + "' -ref '" +
                                Fixture("h264_aac.mov").string() + "'";
    // The shell opens descriptor 3 on the progress file for the program to write to.
    const TShellRun run = RunShell(command + " -progress-fd 3 3>'" + progress.string() + "'");
    // On failure, only the last 500 characters of the console text are shown.
    ASSERT_EQ(run.Status, 0) << run.Out.substr(run.Out.size() > 500 ? run.Out.size() - 500 : 0);
    int32_t samples = 0;
    std::string lastOffset;
    std::istringstream console(run.Out);
    for (std::string line; std::getline(console, line);)
        if (line.find("sample at") != std::string::npos) {
            ++samples;
            // Console lines read "ofs=<offset>, sample at ..."; the offset lies between the
            // 4-character "ofs=" and the comma.
            lastOffset = line.substr(4, line.find(',') - 4);
        }
    ASSERT_GT(samples, 0);
    const std::string lines = ReadFile(progress);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), '\n');
    // The search starts before the final newline, so the last complete line is taken.
    const std::string last = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
    EXPECT_EQ(last, "progress " + lastOffset + " " + std::to_string(samples) + "\n");

    // 1 is the console's own output, 9 is not open and x is not a number; each makes the program
    // exit with status 2.
    for (const char* fd : {"1", "9", "x"})
        EXPECT_EQ(RunShell(command + " -progress-fd " + fd + " 2>/dev/null").Status, 2) << fd;
}

TEST(FileRecoverMD, WritesANewFileAndLeavesTheBrokenOneAlone) {
    const auto intactPath = Fixture("h264_aac_long.mov");
    const std::string intact = ReadFile(intactPath);
    TTempDir dir("recover_md");
    std::string bytes;
    const int64_t presentEnd = CutAt(intact, bytes, 0.5);
    const auto broken = dir / "broken.mov";
    // The out folder does not exist yet.
    const auto output = dir / "out" / "repaired.mov";
    WriteFile(broken, bytes);

    TFileRecoverMD repair;
    repair.ProgramPath = BinDir() / "korvant-recover";
    repair.Start(broken, Fixture("h264_aac.mov"), output);
    // Start reports no error when the program launches.
    ASSERT_TRUE(RenderResult(repair.Result).empty()) << RenderResult(repair.Result);
    int32_t percent = 0, frames = 0;
    while (repair.Poll(percent, frames))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(percent, 90);
    const int32_t present = FramesBelow(intactPath, presentEnd);
    EXPECT_GT(frames, present);
    // The broken file is left byte for byte as it was.
    EXPECT_EQ(ReadFile(broken), bytes);
    // No ".part" file is left beside the output once the run ends.
    EXPECT_FALSE(FileExists(output.string() + ".part"));
    EXPECT_TRUE(DecodesWithoutError(output));
    ExpectLeadingFramesEqual(DecodedFrames(output), DecodedFrames(intactPath), present);
}

// The full method on every broken case, from recorders with and without access-unit delimiters,
// from an H.265 recorder, from one recording PCM audio and from an MJPEG one (no audio).
TEST(FileRecoverMD, RepairProgramRestoresEveryBrokenCaseOfEveryStream) {
    enum TAudio { Aac, Pcm, NoAudio };
    const struct {
        std::string Intact, Reference;
        TAudio Audio;
    } streams[] = {
        {"h264_aac_long.mov", "h264_aac.mov", Aac}, {"h264_noaud_aac_long.mov", "h264_noaud_aac.mov", Aac},
        {"hevc_aac_long.mov", "hevc_aac.mov", Aac}, {"pcm_sowt_long.mov", "pcm_sowt.mov", Pcm},
        {"mjpeg.mov", "mjpeg.mov", NoAudio},
    };
    TTempDir dir("recover_program");
    for (const auto& stream : streams) {
        const auto intactPath = Fixture(stream.Intact);
        const auto reference = Fixture(stream.Reference);
        const std::string intact = ReadFile(intactPath);
        const std::vector<std::string> intactFrames = DecodedFrames(intactPath);
        // AAC is compared packet by packet, PCM by its decoded bytes below, and MJPEG has no audio
        // to compare.
        const std::vector<std::string> intactAudio =
            stream.Audio == Aac ? FrameHashes(intactPath, true) : std::vector<std::string>{};
        const std::string intactPcm = stream.Audio == Pcm ? DecodedAudio(intactPath) : std::string();
        ASSERT_FALSE(intactFrames.empty()) << stream.Intact;
        for (const TBrokenCase& c : BrokenCases()) {
            SCOPED_TRACE(stream.Intact + " " + c.Name);
            std::string bytes;
            const int64_t presentEnd = c.Make(intact, bytes);
            // The stem is the fixture name without its 4-character ".mov", plus the case name.
            const std::string stem = stream.Intact.substr(0, stream.Intact.size() - 4) + "_" + c.Name;
            const auto broken = dir / (stem + ".mov");
            const auto output = dir / (stem + "_repaired.mov");
            WriteFile(broken, bytes);
            const TShellRun run =
                RunShell((BinDir() / "korvant-recover").string() + " -i '" + broken.string() + "' -o '" +
                         output.string() + "' -ref '" + reference.string() + "' -v 10 2>&1");
            ASSERT_EQ(run.Status, 0) << run.Out.substr(run.Out.size() > 500 ? run.Out.size() - 500 : 0);
            EXPECT_NE(run.Out.find("sample at"), std::string::npos);
            EXPECT_EQ(ReadFile(broken), bytes);
            EXPECT_TRUE(DecodesWithoutError(output));
            ExpectLeadingFramesEqual(DecodedFrames(output), intactFrames,
                                     FramesBelow(intactPath, presentEnd));
            const int32_t audioPresent = FramesBelow(intactPath, presentEnd, KindAudio);
            if (stream.Audio == Aac)
                ExpectLeadingFramesEqual(FrameHashes(output, true), intactAudio, audioPresent);
            if (stream.Audio == Pcm) {
                // One 4-byte sample frame per index record: the restored audio is the intact start.
                const std::string pcm = DecodedAudio(output);
                // At 4 bytes per index record, 1000 audio records present call for at least 3800
                // decoded bytes.
                EXPECT_GE(static_cast<int64_t>(pcm.size()), int64_t{audioPresent} * 4 * 95 / 100);
                // The restored PCM must be a prefix of the intact sound.
                EXPECT_TRUE(intactPcm.starts_with(pcm));
            }
        }
    }
}

// Some recorders put a 16-byte header before every frame; the repair program leaves it out of
// the frames, and whatever it cannot place is not taken for audio.
TEST(FileRecoverMD, RecorderFrameHeadersAreLeftOutOfTheFrames) {
    const auto intactPath = Fixture("h264_noaud_aac_long.mov");
    auto intact = OpenSourceFile(intactPath);
    ASSERT_TRUE(intact);
    struct TPiece {
        int64_t Offset;
        int32_t Size;
        bool Video;
    };
    std::vector<TPiece> pieces;
    // Every sample of every track, with its offset, its size and whether it is video.
    for (int32_t t = 0; t < intact->TrackCount(); ++t)
        for (int32_t i = 0; i < intact->Track(t).GetCount(); ++i) {
            const TSourceSample& s = intact->Track(t).GetSample(i);
            pieces.push_back({s.Offset, s.Size, intact->Track(t).Kind == KindVideo});
        }
    // Sorted by offset, the pieces follow the media order of the intact file.
    std::sort(pieces.begin(), pieces.end(),
              [](const TPiece& a, const TPiece& b) { return a.Offset < b.Offset; });
    const std::string bytes = ReadFile(intactPath);
    std::string media;
    for (const TPiece& piece : pieces) {
        const std::string sample =
            bytes.substr(static_cast<size_t>(piece.Offset), static_cast<size_t>(piece.Size));
        if (piece.Video) {
            // Its third word: the first unit's size with its length prefix.
            TByteReader r(sample);
            // Four big-endian words go before each video sample: a constant, the sample size, the
            // first unit's length plus its 4-byte prefix, and 0. r.U32BE reads that length prefix
            // from the sample's start.
            media +=
                BE32(0x30306463) + BE32(static_cast<uint32_t>(piece.Size)) + BE32(r.U32BE() + 4) + BE32(0);
        }
        media += sample;
    }
    TTempDir dir("recover_frame_headers");
    const auto broken = dir / "headers.mov";
    const auto output = dir / "repaired.mov";
    // The pieces go into a bare mdat after ftyp, with no index.
    WriteFile(broken, Ftyp() + Atom("mdat", media));
    const TShellRun run =
        RunShell((BinDir() / "korvant-recover").string() + " -i '" + broken.string() + "' -o '" +
                 output.string() + "' -ref '" + Fixture("h264_noaud_aac.mov").string() + "' 2>&1");
    ASSERT_EQ(run.Status, 0) << run.Out;
    EXPECT_TRUE(DecodesWithoutError(output));
    const int32_t videoCount = FindVideoTrack(*intact)->GetCount();
    // Every video frame must come back, and every remaining piece must come back as audio below.
    ExpectLeadingFramesEqual(DecodedFrames(output), DecodedFrames(intactPath), videoCount);
    ExpectLeadingFramesEqual(FrameHashes(output, true), FrameHashes(intactPath, true),
                             static_cast<int32_t>(pieces.size()) - videoCount);
}

// Damaged media data (bytes flipped at random) is scanned by both methods without harm.
TEST(FileRecoverMD, DamagedMediaDataIsScannedSafely) {
    const std::string intact = ReadFile(Fixture("h264_noaud_aac_long.mov"));
    std::string cut;
    CutAt(intact, cut, 0.5);
    const TLayout mdat = FindMdat(intact);
    TRecoverAudioFormat audio;
    std::string moov;
    auto reference = OpenRecoverReference(Fixture("h264_noaud_aac.mov"), moov, audio);
    ASSERT_TRUE(reference);
    // The layout learned from the reference is shared by every round of the scan.
    const TRecoverLayout layout = LearnRecoverLayout(*reference, audio);
    TTempDir dir("recover_damaged");
    uint32_t seed = 12345;
    // A fixed seed and a linear congruential step make every run damage the same bytes.
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
    for (int round = 0; round < 12; ++round) {
        std::string bytes = cut;
        for (int i = 0; i < 40; ++i) {
            // Forty positions inside the cut file's mdat payload are each overwritten with bits
            // from the generator's upper half.
            const size_t at =
                static_cast<size_t>(mdat.MdatPos) + 8 + next() % (bytes.size() - mdat.MdatPos - 8);
            bytes[at] = static_cast<char>(next() >> 16);
        }
        const auto broken = dir / ("damaged" + std::to_string(round) + ".mov");
        WriteFile(broken, bytes);
        TRecoverScan scan;
        // The scan must finish, and every frame it reports must lie inside the file.
        ASSERT_TRUE(ScanStreams(broken, layout, scan, [](int64_t, int32_t) { return true; }));
        for (const TRecoverFrames* frames : {&scan.Video, &scan.Audio})
            for (const TRecoverFrame& f : frames->Items)
                ASSERT_LE(f.Position + f.Size, static_cast<int64_t>(bytes.size()));
        TFileRecoverHeader fast;
        // The in-place repair runs too; whatever it returns, no in-progress undo file may remain.
        fast.Run(broken, Fixture("h264_aac.mov"));
        EXPECT_FALSE(FileExists(TRecoverUndo::PathFor(broken)));
    }
}

TEST(FileRecoverMD, AProgramThatCannotStartIsReported) {
    TTempDir dir("recover_md_missing");
    // The broken file's content does not matter, because the program never starts.
    WriteFile(dir / "broken.mov", "xxxx");
    TFileRecoverMD repair;
    repair.ProgramPath = dir / "no-such-program";
    repair.Start(dir / "broken.mov", Fixture("h264_aac.mov"), dir / "out.mov");
    // The start error names the missing program's path.
    EXPECT_NE(RenderResult(repair.Result).find("no-such-program"), std::string::npos);
    int32_t percent = 0, frames = 0;
    // With nothing running, Poll returns false at once and leaves frames at 0.
    EXPECT_FALSE(repair.Poll(percent, frames));
    EXPECT_EQ(frames, 0);
}
