// The cutting window: fragments written into one file that ffprobe reads, closing the window
// while it writes leaves nothing, and the subtitle template editor stores what it previews.
#include "editing/ui/FormCropping.h"
#include "editing/ui/FormCroppingItem.h"
#include "editing/ui/FormSetupSubtitleTemplate.h"

#include "../ui_library/ScriptedPrompt.h"
#include "TestSupport.h"
#include "infra/Reg.h"
#include "telemetry/GpsFormat.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// Runs ffprobe for the container duration only, in CSV without the key name, so the output is a
// bare number of seconds that std::stod reads. Empty output returns -1, so a missing or unreadable
// file fails the EXPECT_NEAR in the test instead of being read as a duration.
double ProbedSeconds(const fs::path& file) {
    const TShellRun run =
        RunShell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(file.string()));
    return run.Out.empty() ? -1 : std::stod(run.Out);
}

} // namespace

// Joins all of the first clip (positions 0 to 1) and the first half of the second (0 to 0.5) into
// one output. The expected 3.0 s probed length is the total of both fragments.
TEST(FormCropping, WritesTheFragmentsIntoOneFile) {
    TTempDir dir("ui_crop");
    TScriptedPrompt prompt(true);
    TFormCropping form(prompt);
    ASSERT_TRUE(form.AddCropItem(Fixture("clip_0001.mov").string(), nullptr, 0, 0, 1));
    ASSERT_TRUE(form.AddCropItem(Fixture("clip_0002.mov").string(), nullptr, 0, 0, 0.5));
    // A path that does not exist is refused and adds no row, which the row count of 2 confirms.
    EXPECT_FALSE(form.AddCropItem((dir / "none.mov").string(), nullptr, 0, 0, 1));
    EXPECT_EQ(form.Rows->rowCount(), 2);
    // The spy is attached before writing starts so it catches the FileWritten emission of the
    // asynchronous write.
    QSignalSpy written(&form, &TFormCropping::FileWritten);

    // No output name: the window asks for one before anything is written.
    form.ButtonStartClick();
    // With the file name field empty, Start only prompts; the message names the "Result" field.
    EXPECT_NE(prompt.All().find("Result"), std::string::npos) << prompt.All();
    const fs::path output = dir / "joined.mp4";
    form.EditFileName->setText(QString::fromStdString(output.string()));
    QTest::mouseClick(form.ButtonStart, Qt::LeftButton);
    // Writing runs in the background, so qWaitFor keeps the event loop turning for up to 60 s
    // until FileWritten has fired once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.count() == 1; }, 60000)) << prompt.All();
    EXPECT_NEAR(ProbedSeconds(output), 3.0, 0.2);
    // Start is enabled again once writing has finished.
    EXPECT_TRUE(form.ButtonStart->isEnabled());
}

TEST(FormCropping, ClosingWhileWritingLeavesNoOutput) {
    TTempDir dir("ui_crop_close");
    TScriptedPrompt prompt(true);
    TFormCropping form(prompt);
    form.show();
    ASSERT_TRUE(form.AddCropItem(Fixture("h264_aac_long.mov").string(), nullptr, 0, 0, 1));
    const fs::path output = dir / "cut.mov";
    form.EditFileName->setText(QString::fromStdString(output.string()));
    form.ButtonStartClick();
    // Writing is already true when ButtonStartClick returns, so close() below meets a running job.
    EXPECT_TRUE(form.Writing());
    form.close();
    // No wait follows close(), so Writing must already be false when it returns.
    EXPECT_FALSE(form.Writing());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(form.Rows->rowCount(), 0);
    // Any file left in the temporary folder counts as a failure, including partial or temporary
    // outputs and not only the named one.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// Two items on one file: positions 0 to 0.5 and 0.25 to 0.75. After RemoveIntersectionsClick both
// stay, and the first now ends at 0.25, where the second begins.
TEST(FormCropping, RemovesOverlapsAndNamesAFragmentOfAnEntry) {
    TScriptedPrompt prompt(true);
    TFormCropping form(prompt);
    ASSERT_TRUE(form.AddCropItem(Fixture("clip_0001.mov").string(), nullptr, 45000, 0, 0.5));
    ASSERT_TRUE(form.AddCropItem(Fixture("clip_0001.mov").string(), nullptr, 45000, 0.25, 0.75));
    form.RemoveIntersectionsClick();
    ASSERT_EQ(form.Items().size(), 2u);
    EXPECT_NEAR(static_cast<double>(form.Items()[0].FinishPos), 0.25, 1e-6);

    TFileItem entry;
    entry.Summary.Video.Name = "clip_0001-2";
    entry.Summary.Video.End = 45000.5;
    // 60.0 / 86400 is 60 seconds in days, the unit of End, so the recording runs from 11:59:00 to
    // 12:00:00 on day 45000.
    entry.Summary.Video.Duration = 60.0 / 86400;
    entry.Files.resize(1);
    entry.Files[0].Video.Path = "/card/clip_0001.MOV";
    // The whole range (0 to 1) adds no time span to the name. A folder with no trailing slash gets
    // one, the base name comes from Summary.Video.Name and the .MOV extension from the file path.
    EXPECT_EQ(FragmentFileName(entry, 0, 1, "/home/u", "hh:mm:ss"), "/home/u/Fragment of clip_0001-2.MOV");
    // From 0.5 to 1 of the minute ending at noon (End 45000.5) the span is 11:59:30 to 12:00:00.
    // The colons of the "hh:mm:ss" format appear as dashes, and the trailing slash of the folder
    // is not doubled.
    EXPECT_EQ(FragmentFileName(entry, 0.5, 1, "/home/u/", "hh:mm:ss"),
              "/home/u/Fragment of clip_0001-2 (11-59-30 - 12-00-00).MOV");
}

TEST(FormSetupSubtitleTemplate, PreviewsAndStoresTheTemplate) {
    LoadEnglish();
    // The stored "x" makes the form open on the default template: the checkbox is checked, the
    // editor is disabled and it shows the default text.
    WriteSetting("subtitleTemplate", "x"); // one character counts as none
    TFormSetupSubtitleTemplate form;
    form.FormShow();
    EXPECT_TRUE(form.CheckBoxDefault->isChecked());
    EXPECT_FALSE(form.MemoTemplate->isEnabled());
    EXPECT_NE(form.MemoTemplate->toPlainText().indexOf("%speed%"), -1);

    TTrackItem fix;
    fix.Kind = TrackItemGps;
    fix.Time = 45000.5;
    fix.Lat = -33.5;
    fix.Lon = 151.25;
    fix.Speed = 42;
    // The preview fix has a negative latitude and a positive longitude, so the preview shows S and
    // E prefixes with six decimals.
    form.SetPreviewFix(fix);
    QTest::mouseClick(form.CheckBoxDefault, Qt::LeftButton);
    EXPECT_TRUE(form.MemoTemplate->isEnabled());
    form.MemoTemplate->setPlainText("%Speed% km/h\n%lat% %LNG%");
    // Placeholders match in any letter case, and the preview keeps the line break as typed ("\n").
    EXPECT_EQ(form.LabelPreview->text().toStdString(), "42 km/h\nS33.500000 E151.250000");
    form.ButtonOkClick();
    // On OK the template is stored with "\r\n" line breaks, the form the default template also
    // uses.
    EXPECT_EQ(ReadSetting("subtitleTemplate"), "%Speed% km/h\r\n%lat% %LNG%");

    form.FormShow();
    // The stored custom template leaves the checkbox off on reopening, so this click returns to
    // the default, and the default is stored as an empty setting.
    QTest::mouseClick(form.CheckBoxDefault, Qt::LeftButton);
    form.ButtonOkClick();
    EXPECT_EQ(ReadSetting("subtitleTemplate"), "");
}

TEST(FormCroppingItem, OffersTheSpeedsOfTheFramePatternAndReadsWhatWasTyped) {
    LoadEnglish();
    TCropItem item;
    item.DurationMs = 60000;
    item.FramePattern = "PPPPPPPIPPPPPPPIPPPPPPPIPPPPPPP";
    item.Fps = 30;
    TFormCroppingItem form;
    form.Load(item);
    EXPECT_EQ(form.TrackBarSpeed->maximum(), 4 + 8 - 1);
    EXPECT_NE(form.SUM_KeyFrames->text().indexOf("every 8 frames"), -1)
        << form.SUM_KeyFrames->text().toStdString();
    form.TrackBarSpeed->setValue(4); // the first choice above 1
    EXPECT_EQ(form.EditSpeed->text(), "4");
    EXPECT_TRUE(form.SUM_KeyFrames->isChecked());
    // 30 fps times the chosen speed 4 gives the 120 fps shown.
    EXPECT_NE(form.SUM_BigFps->text().indexOf("Result: 120 fps"), -1);

    form.EditTime1->setText("0:15");
    // setText does not emit textEdited in Qt, so the signal is emitted by hand to run the form's
    // handler. Here 0:15 of the 60000 ms duration is 15 / 60 = 0.25.
    emit form.EditTime1->textEdited("0:15");
    EXPECT_EQ(form.EditP1->text(), "0.250000");
    form.EditSpeed->setText("1/0");
    // Apply reads the typed speed "1/0" as 1, takes the start from the edited time (0.25) and
    // keeps the finish at 1.
    form.Apply(item);
    EXPECT_DOUBLE_EQ(static_cast<double>(item.Speed), 1);
    EXPECT_NEAR(static_cast<double>(item.StartPos), 0.25, 1e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(item.FinishPos), 1);
}
