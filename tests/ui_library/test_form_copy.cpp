// The copy window over the sample card, and the folder dialog it asks with.
#include "library/ui/FormCopy.h"
#include "library/ui/FormSelectFolder.h"

#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "infra/Reg.h"
#include "library/FileCopy.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;
namespace fs = std::filesystem;

namespace {

// One subitem for each .MP4 in the sample card's Movie folder, paired with the .NMEA file of the
// same name. The copy test expects three of them.
TFileItem CardEntry() {
    TFileItem entry;
    entry.Summary.Video.Name = "2026_0514_083000";
    for (const auto& file : fs::directory_iterator(BuildDir() / "sample-card/DCIM/Movie"))
        if (file.path().extension() == ".MP4") {
            TFileItemSubitem f;
            f.Video.Path = file.path().string();
            f.Video.Size = -1;
            f.Log.Path = fs::path(file.path()).replace_extension(".NMEA").string();
            f.Log.Size = -1;
            entry.Files.push_back(f);
        }
    return entry;
}

} // namespace

TEST(FormCopy, CopiesTheEntryIntoTheChosenFolderAndShowsTheEnd) {
    TTempDir dir("ui_copy");
    TScriptedPrompt prompt(false);
    // The form has no parent and deletes itself on close. QPointer turns null after that deletion,
    // which the test checks.
    QPointer<TFormCopy> form = new TFormCopy(prompt);
    QString asked;
    form->AskFolder = [&](const QString& title, QString& folder) {
        asked = title;
        // The title is recorded and a fixed folder is answered. That choice is then expected in
        // the copyFolder setting.
        folder = QString::fromStdString((dir / "to").string());
        return true;
    };
    const TFileItem entry = CardEntry();
    ASSERT_EQ(entry.Files.size(), 3u);
    ASSERT_TRUE(form->StartCopy(entry, nullptr));
    EXPECT_EQ(asked, "Select Folder for 2026_0514_083000");
    EXPECT_EQ(ReadSetting("copyFolder"), (dir / "to").string());
    // The form is never shown, so isVisibleTo(form) tells whether Pause is hidden, which marks the
    // end of the copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->ButtonPause->isVisibleTo(form); }, 30000));
    EXPECT_EQ(form->ProgressBar->value(), 100);
    EXPECT_TRUE(form->LabelSize->text().endsWith(" Mb"));
    for (const auto& f : entry.Files)
        for (const std::string& path : {f.Video.Path, f.Log.Path}) {
            const fs::path copy = dir / "to" / fs::path(path).filename();
            EXPECT_EQ(ReadFile(copy), ReadFile(path)) << copy;
            // Copies must match their sources in both bytes and modification time.
            EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(path));
        }
    form->close(); // frees itself
    // The short wait runs the event loop so the deferred self-deletion can take place.
    QTest::qWait(10);
    EXPECT_TRUE(form.isNull());
}

TEST(FormCopy, CancellingTheFolderClosesAndPausingHoldsTheTime) {
    TTempDir dir("ui_copy_cancel");
    TScriptedPrompt prompt(false);
    WriteSetting("copyFolder", "/kept");
    QPointer<TFormCopy> form = new TFormCopy(prompt);
    form->AskFolder = [](const QString&, QString&) { return false; };
    // A cancelled folder choice makes StartCopy return false, deletes the form and leaves
    // copyFolder as it was.
    EXPECT_FALSE(form->StartCopy(CardEntry(), nullptr));
    QTest::qWait(10);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(ReadSetting("copyFolder"), "/kept");

    // Paused at once, the copy holds its first chunk; closing removes the unfinished file.
    form = new TFormCopy(prompt);
    form->AskFolder = [&](const QString&, QString& folder) {
        folder = QString::fromStdString(dir.Path().string());
        return true;
    };
    const TFileItem entry = CardEntry();
    ASSERT_TRUE(form->StartCopy(entry, nullptr));
    form->ButtonPause->click();
    const QString time = form->LabelTime->text();
    QTest::qWait(1100);
    EXPECT_EQ(form->LabelTime->text(), time);
    // Three videos with three logs make six files, and the label shows the first of them.
    EXPECT_TRUE(form->LabelFile->text().startsWith("1 / 6  -  ")) << form->LabelFile->text().toStdString();
    form->close();
    // Closing while paused must leave only complete copies, so any file still present must match
    // its source.
    for (const auto& file : fs::directory_iterator(dir.Path()))
        EXPECT_TRUE(
            SameFileFacts(file.path(), BuildDir() / "sample-card/DCIM/Movie" / file.path().filename()))
            << file.path();
}

TEST(FormSelectFolder, CreatesAFolderAndKeepsANetworkPath) {
    TTempDir dir("ui_folder");
    LoadEnglish();
    TFormSelectFolder dialog;
    // The name prompt is replaced. It must be offered "New Folder" and answers "made", which
    // AddFolder creates under the shown path and then selects.
    dialog.AskName = [](const QString&, const QString&, const QString& preset) {
        EXPECT_EQ(preset, "New Folder");
        return QString("made");
    };
    dialog.Edit->setText(QString::fromStdString(dir.Path().string()));
    dialog.ShowPathInTree();
    dialog.AddFolder();
    EXPECT_TRUE(fs::is_directory(dir / "made"));
    EXPECT_EQ(dialog.Edit->text().toStdString(), (dir / "made").string());

    dialog.Edit->setText("//server/share");
    dialog.show();
    // Showing the dialog keeps a network path in the field as typed.
    EXPECT_EQ(dialog.Edit->text(), "//server/share");
    dialog.Edit->clear();
    QTest::mouseClick(dialog.ButtonOk, Qt::LeftButton);
    // OK with an empty path rejects the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // 97000001 ms is 26 h 56 min 40.001 s. The expected 41 shows the leftover millisecond counted
    // as a whole second, and hours run past 24. -187000 is shown as its magnitude, 3 min 7 s.
    EXPECT_EQ(FormatTimeSpan(97000001), "26:56:41");
    EXPECT_EQ(FormatTimeSpan(-187000), "0:03:07");
}
