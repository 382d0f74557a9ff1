// The repair window driven as a user would: fast repair, undo, full repair cancelled, bad input.
#include "editing/ui/FormRepair.h"

#include "../ui_library/ScriptedPrompt.h"
#include "TestSupport.h"
#include "editing/repair/RecoverUndo.h"
#include "infra/Reg.h"
#include "infra/Translate.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// Keeps the first half of the bytes (integer division drops an odd last byte), giving a truncated
// recording to repair.
std::string HalfOf(const fs::path& source) {
    const std::string bytes = ReadFile(source);
    return bytes.substr(0, bytes.size() / 2);
}

// Polls every 20 ms while QTest::qWait runs the event loop, so the repair's completion can be
// delivered. Returns true only if the form stopped running within ms, 60 s by default.
bool WaitIdle(TFormRepair& form, int ms = 60000) {
    for (int waited = 0; waited < ms && form.Running(); waited += 20)
        QTest::qWait(20);
    return !form.Running();
}

// -xerror stops ffmpeg at the first decoding error and only the video streams are decoded, into
// the null muxer. stderr is merged into the output and "ok" is echoed only on exit code 0, so an
// exact "ok\n" means success with no error message printed.
bool DecodesCleanly(const fs::path& file) {
    return RunShell("ffmpeg -nostdin -v error -xerror -i " + ShellQuote(file.string()) +
                    " -map 0:v -f null - 2>&1 && echo ok")
               .Out == "ok\n";
}

} // namespace

TEST(FormRepair, FastRepairThenUndoFromTheWindow) {
    TTempDir dir("ui_repair");
    const fs::path broken = dir / "broken.mov";
    const std::string cut = HalfOf(Fixture("h264_aac_long.mov"));
    WriteFile(broken, cut);
    // The prompt answers No to every question. The test expects no messages at all.
    TScriptedPrompt prompt(false);
    TFormRepair form(prompt);
    QString info;
    form.ShowInfo = [&](const QString& text, const QString&) { info = text; };
    QSignalSpy opened(&form, &TFormRepair::OpenFileRequested);
    TVideoFileItem video;
    video.Path = broken.string();
    // Opening with a video item fills the broken-file field from its path. The entry list is
    // empty, so the reference is typed in below.
    form.OpenRepair(&video, std::vector<TFileItem>{});
    form.EditRef->setText(QString::fromStdString(Fixture("h264_aac.mov").string()));
    EXPECT_TRUE(form.RadioButtonFast->isChecked());
    // In fast mode the result field is disabled: this run repairs the broken file in place, which
    // is why the file opened and decoded below is the broken path.
    EXPECT_FALSE(form.EditResult->isEnabled());
    EXPECT_FALSE(form.ButtonUndo->isVisible());

    QTest::mouseClick(form.ButtonRepair, Qt::LeftButton);
    // Input fields are locked while the repair runs and unlocked when it ends.
    EXPECT_FALSE(form.EditBroken->isEnabled());
    ASSERT_TRUE(WaitIdle(form));
    EXPECT_TRUE(prompt.Seen().empty()) << prompt.All();
    EXPECT_TRUE(info.startsWith("File recovered")) << info.toStdString();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString().toStdString(), broken.string());
    EXPECT_TRUE(DecodesCleanly(broken));
    EXPECT_TRUE(form.EditBroken->isEnabled());

    ASSERT_TRUE(form.ButtonUndo->isVisible());
    QTest::mouseClick(form.ButtonUndo, Qt::LeftButton);
    // Undo restores the exact truncated bytes written before the repair, and the Undo button hides
    // again.
    EXPECT_EQ(ReadFile(broken), cut);
    EXPECT_FALSE(form.ButtonUndo->isVisible());
}

TEST(FormRepair, FullRepairCancelledLeavesNoOutput) {
    TTempDir dir("ui_repair_full");
    const fs::path broken = dir / "broken.mov";
    WriteFile(broken, HalfOf(Fixture("h264_aac_long.mov")));
    TScriptedPrompt prompt(true);
    TFormRepair form(prompt);
    // The full method runs the korvant-recover program from the build's binary folder.
    form.RepairProgram = (BinDir() / "korvant-recover").string();
    QString info;
    form.ShowInfo = [&](const QString& text, const QString&) { info = text; };
    form.OpenRepair(nullptr, std::vector<TFileItem>{});
    form.EditBroken->setText(QString::fromStdString(broken.string()));
    form.EditRef->setText(QString::fromStdString(Fixture("h264_aac.mov").string()));
    form.RadioButtonFull->click();
    EXPECT_TRUE(form.EditResult->isEnabled());
    const fs::path output = dir / "repaired.mov";
    form.EditResult->setText(QString::fromStdString(output.string()));
    QTest::mouseClick(form.ButtonRepair, Qt::LeftButton);
    ASSERT_TRUE(form.Running()) << prompt.All();
    // While running, the same button cancels, and after the cancel no output file may exist.
    QTest::mouseClick(form.ButtonRepair, Qt::LeftButton); // now "Cancel"
    ASSERT_TRUE(WaitIdle(form));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(prompt.Seen().empty()) << prompt.All();

    // Run again to its end: the new file decodes.
    QTest::mouseClick(form.ButtonRepair, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle(form));
    EXPECT_TRUE(DecodesCleanly(output)) << prompt.All();
    EXPECT_TRUE(info.startsWith("File recovered")) << info.toStdString();
}

// A recording without access-unit delimiters defeats the fast method: the window says so, offers
// the full one and, on Yes, runs it into the copy folder; each run ends with the bar at 100 %.
TEST(FormRepair, FailedFastRepairOffersTheFullMethod) {
    // The copyFolder setting gives the default output folder for the full method: the broken
    // file's name inside dir/out.
    TTempDir dir("ui_repair_offer");
    const fs::path broken = dir / "clip.mov";
    WriteFile(broken, HalfOf(Fixture("h264_noaud_aac_long.mov")));
    WriteSetting("copyFolder", (dir / "out").string());
    // The prompt answers Yes, so the offer of the full method is accepted and the full run starts
    // without further input.
    TScriptedPrompt prompt(true);
    TFormRepair form(prompt);
    form.RepairProgram = (BinDir() / "korvant-recover").string();
    QString info;
    form.ShowInfo = [&](const QString& text, const QString&) { info = text; };
    form.OpenRepair(nullptr, std::vector<TFileItem>{});
    form.EditBroken->setText(QString::fromStdString(broken.string()));
    form.EditRef->setText(QString::fromStdString(Fixture("h264_noaud_aac.mov").string()));
    QTest::mouseClick(form.ButtonRepair, Qt::LeftButton);
    // One wait covers both runs: the failed fast run and the full run it starts.
    ASSERT_TRUE(WaitIdle(form));
    // The fast run ended: its answer asked, the full run started at once and ran to its end.
    const std::string asked = prompt.All();
    EXPECT_NE(asked.find("question: Cannot recover this file"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Repair it with the full method?"), std::string::npos) << asked;
    EXPECT_TRUE(form.RadioButtonFull->isChecked());
    const fs::path output = dir / "out" / "clip.mov";
    EXPECT_EQ(form.EditResult->text().toStdString(), output.string());
    EXPECT_TRUE(info.startsWith("File recovered")) << info.toStdString() << "\n" << asked;
    EXPECT_TRUE(DecodesCleanly(output));
    EXPECT_EQ(form.ProgressBar->value(), 100);
}

TEST(FormRepair, RefusesBadInputBeforeAnythingRuns) {
    TTempDir dir("ui_repair_bad");
    WriteFile(dir / "empty.mov", "");
    WriteFile(dir / "some.mov", "xxxx");
    const std::string ref = Fixture("h264_aac.mov").string();
    // Each case gives the broken file, the reference, the method, the result path and a piece of
    // the expected message. The cases are a missing file, broken equal to reference, an empty
    // file, full mode with no result, and a result equal to the broken file.
    const struct {
        std::string Broken, Ref;
        bool Full;
        std::string Output, Says;
    } cases[] = {
        {(dir / "missing.mov").string(), ref, false, "", "The file does not exist: Broken file"},
        {ref, ref, false, "", "Broken file   =   Good file"},
        {(dir / "empty.mov").string(), ref, false, "", "File size: 0"},
        {(dir / "some.mov").string(), ref, true, "", "error: Result"},
        {(dir / "some.mov").string(), ref, true, (dir / "some.mov").string(), "Result   =   Broken file"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the expected message, to show which case broke.
        SCOPED_TRACE(c.Says);
        // A new prompt and form for each case, so messages from one case cannot satisfy the next.
        TScriptedPrompt prompt(false);
        TFormRepair form(prompt);
        form.OpenRepair(nullptr, std::vector<TFileItem>{});
        form.EditBroken->setText(QString::fromStdString(c.Broken));
        form.EditRef->setText(QString::fromStdString(c.Ref));
        if (c.Full) form.RadioButtonFull->click();
        form.EditResult->setText(QString::fromStdString(c.Output));
        form.ButtonRepairClick();
        // Each refusal happens inside ButtonRepairClick itself, before any run starts.
        EXPECT_FALSE(form.Running());
        EXPECT_NE(prompt.All().find(c.Says), std::string::npos) << prompt.All();
    }
}

TEST(FormRepair, ProposesTheNearestReadRecordingButNoRepairedCopy) {
    // Builds a one-file subitem whose recording lasts 1.0 / 1440 day, one minute, and ends at end.
    const auto file = [](std::string path, double end, uint8_t state) {
        TFileItemSubitem f;
        f.Video.Path = std::move(path);
        f.Video.End = end;
        f.Video.Duration = 1.0 / 1440;
        f.Video.FileStart = end - f.Video.Duration;
        f.Video.FileEnd = end;
        f.Video.State = state;
        return f;
    };
    TFileItem entry;
    entry.Files = {file("/c/far.mov", 100, 3), file("/c/near_R.mov", 50.001, 3),
                   file("/c/near.mov", 50.01, 3), file("/c/unread.mov", 50.0, 1)};
    const TVideoFileItem broken = file("/c/broken.mov", 50.0, 1).Video;
    // near_R.mov ends closer to the broken file (50.001 against 50.01) yet is expected to be
    // passed over. So is unread.mov, which has the broken file's state value 1 and the same end.
    EXPECT_EQ(ProposeReference(broken, {entry}), "/c/near.mov");
    // The date-style name comes back with its first character replaced by '_', while FILE001 keeps
    // its name. The folder is joined the same way with or without a trailing slash.
    EXPECT_EQ(DefaultRepairOutput("/card/2026_0514_083000.MOV", "/home/u"), "/home/u/_026_0514_083000.MOV");
    EXPECT_EQ(DefaultRepairOutput("/card/FILE001.MOV", "/home/u/"), "/home/u/FILE001.MOV");
}
