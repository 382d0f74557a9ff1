// Pictures of the tool windows: repair, GPS log converter, cutting list, subtitle template, copy,
// folder dialog, grouping and properties, filled from the sample card.
#include "Screenshots.h"

#include "editing/ui/FormCropping.h"
#include "editing/ui/FormCroppingItem.h"
#include "editing/ui/FormRepair.h"
#include "editing/ui/FormSetupSubtitleTemplate.h"
#include "infra/Translate.h"
#include "infra/UserPrompt.h"
#include "library/FileCopy.h"
#include "library/ui/FormCopy.h"
#include "library/ui/FormFileProperty.h"
#include "library/ui/FormGPSLog.h"
#include "library/ui/FormGroup.h"
#include "library/ui/FormSelectFolder.h"
#include "telemetry/GpsFormat.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <filesystem>

namespace korvant::shots {
namespace {

namespace fs = std::filesystem;

// Prompt whose error and warning methods do nothing and whose AskYesNo always answers no, so no
// form can stop a shot by waiting on a dialog.
class TSilentPrompt : public IUserPrompt {
public:
    void ShowError(const std::string&, const TResult&) override {}
    void ShowWarning(const std::string&, const TResult&) override {}
    bool AskYesNo(const std::string&, const TResult&) override { return false; }
};

// Forms take the prompt by reference; as a function-local static it is made once and outlives
// every form that uses it.
TSilentPrompt& Prompt() {
    static TSilentPrompt prompt;
    return prompt;
}

// The static's initializer runs only on the first call; the comma expression turns the language
// load into a bool, so later calls do nothing.
void Prepare() {
    static const bool prepared = (LoadLanguagesFrom(BuiltInLangResources(), 1033), true);
    (void)prepared;
}

// Recursive iteration order is unspecified, so the paths are sorted to make front(), back() and
// indices pick the same clips on each run; the extension must match exactly, case included, so
// ".MP4" does not pick up ".mp4".
std::vector<std::string> CardFiles(const char* extension) {
    std::vector<std::string> files;
    for (const auto& f : fs::recursive_directory_iterator(SampleCardFolder()))
        if (f.path().extension() == extension) files.push_back(f.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

QImage Grab(QWidget& w) {
    w.show();
    QTest::qWait(50);
    return w.grab().toImage();
}

} // namespace

// The last clip by path is opened as the broken file and the first typed in as the reference; the
// card must hold at least one .MP4.
KORVANT_SCREENSHOT("tool-repair") {
    Prepare();
    TFormRepair form(Prompt());
    const auto clips = CardFiles(".MP4");
    TVideoFileItem broken;
    broken.Path = clips.back();
    form.OpenRepair(&broken, std::vector<TFileItem>{});
    form.EditRef->setText(QString::fromStdString(clips.front()));
    // Width is fixed at 560 and height taken from sizeHint, so the form is no taller than its
    // layout asks.
    form.resize(560, form.sizeHint().height());
    return Grab(form);
}

KORVANT_SCREENSHOT("tool-gps-log-converter") {
    Prepare();
    TFormGPSLog form(Prompt());
    // The return of qWaitFor is ignored: after ten seconds the picture is taken even if some rows
    // still lack their info.
    form.ShowConverter(CardFiles(".NMEA"));
    (void)QTest::qWaitFor([&] { return form.RowsWithoutInfo() == 0; }, 10000);
    // Checks the first row and makes the second current, so the card needs at least two .NMEA
    // logs.
    form.Files->item(0)->setCheckState(Qt::Checked);
    form.ListView->setCurrentIndex(form.Files->index(1, 0));
    return Grab(form);
}

KORVANT_SCREENSHOT("tool-cutting-list") {
    Prepare();
    TFormCropping form(Prompt());
    const auto clips = CardFiles(".MP4");
    // Three clips with different last three arguments give three rows; the card needs at least
    // three .MP4 files.
    form.AddCropItem(clips[0], nullptr, 0, 0.5, 1);
    form.AddCropItem(clips[1], nullptr, 0, 0, 1);
    form.AddCropItem(clips[2], nullptr, 0, 0, 0.25);
    // Makes the second row current and sets speed 4 before the output name is typed into the edit
    // field.
    form.ListView->setCurrentIndex(form.Rows->index(1, 0));
    form.SetSpeed(4);
    form.EditFileName->setText(QDir::homePath() + "/Videos/Fragment of 2026_0514_083000.MP4");
    return Grab(form);
}

KORVANT_SCREENSHOT("tool-cutting-fragment") {
    Prepare();
    // A 60000 ms fragment from a quarter to three quarters of its length, at speed 4, with the
    // frame pattern string passed in as it is.
    TCropItem item;
    item.DurationMs = 60000;
    item.StartPos = 0.25;
    item.FinishPos = 0.75;
    item.Speed = 4;
    item.BigFps = false;
    item.FramePattern = "BBPBBPBBPBBPBBIBBPBBPBBPBBPBBIBBPBBPBBPBBPBBIBBPBBPBBPBBPBB";
    TFormCroppingItem form;
    form.Load(item);
    form.resize(560, form.sizeHint().height());
    return Grab(form);
}

KORVANT_SCREENSHOT("tool-subtitle-template") {
    Prepare();
    TFormSetupSubtitleTemplate form;
    form.FormShow();
    // A made-up GPS fix for the template preview, set after FormShow.
    TTrackItem fix;
    fix.Kind = TrackItemGps;
    fix.Time = 46156.35;
    fix.Lat = 52.520008;
    fix.Lon = 13.404954;
    fix.Speed = 48;
    fix.Trip = 1250;
    form.SetPreviewFix(fix);
    return Grab(form);
}

KORVANT_SCREENSHOT("tool-copy") {
    Prepare();
    // The target is static so the AskFolder lambda, which captures nothing, can still reach it.
    static const fs::path target = fs::temp_directory_path() / "korvant-shot-copy";
    fs::remove_all(target);
    auto* form = new TFormCopy(Prompt());
    // Answers the folder question with the temp target and returns true, so the copy starts
    // without a dialog.
    form->AskFolder = [](const QString&, QString& folder) {
        folder = QString::fromStdString(target.string());
        return true;
    };
    TFileItem entry;
    entry.Summary.Video.Name = "2026_0514_083000";
    for (const std::string& clip : CardFiles(".MP4")) {
        TFileItemSubitem f;
        f.Video.Path = clip;
        f.Video.Size = -1;
        // Each log path is the clip path with its extension swapped, for example
        // 2026_0514_083000.MP4 to 2026_0514_083000.NMEA.
        f.Log.Path = fs::path(clip).replace_extension(".NMEA").string();
        f.Log.Size = -1;
        entry.Files.push_back(f);
    }
    form->StartCopy(entry, nullptr);
    form->ButtonPause->click(); // held after the first chunk, as a copy at work
    QTest::qWait(300);
    // Runs the form's timer handler once by hand after the 300 ms wait, before the grab.
    form->TimerTimer();
    const QImage image = Grab(*form);
    form->close();
    // Removed again after close, as it was before the copy, so no copied files remain between
    // runs.
    fs::remove_all(target);
    return image;
}

KORVANT_SCREENSHOT("tool-select-folder") {
    Prepare();
    TFormSelectFolder dialog;
    dialog.setWindowTitle(QString::fromStdString(Translate("SelectFolderFor")) + " 2026_0514_083000");
    dialog.Edit->setText(QDir::tempPath());
    dialog.show();
    QTest::qWait(300);
    // Called only after the dialog has been shown and the event loop has run for 300 ms, and
    // followed by another wait before the grab.
    dialog.ShowPathInTree();
    QTest::qWait(200);
    return dialog.grab().toImage();
}

KORVANT_SCREENSHOT("tool-properties") {
    Prepare();
    TFileItem entry;
    entry.Summary.Video.Name = "2026_0514_083000-3";
    entry.DurationText = "3:00";
    const auto clips = CardFiles(".MP4");
    for (size_t n = 0; n < clips.size(); ++n) {
        TFileItemSubitem f;
        f.Video.Path = clips[n];
        f.Video.Size = static_cast<int64_t>(fs::file_size(clips[n]));
        f.Video.Description = {"Video: H.264 1280x720 30 fps", "Audio: AAC 44100 Hz"};
        // Times are in days: one minute is 60 / 86400, and each clip ends a minute after the one
        // before, so clip 2 ends at 46156.354 + 120 / 86400, about 46156.3554.
        f.Video.Duration = 60.0 / 86400;
        f.Video.End = 46156.354 + n * 60.0 / 86400;
        f.Video.State = 3;
        f.Log.Path = fs::path(clips[n]).replace_extension(".NMEA").string();
        f.Log.Duration = f.Video.Duration;
        f.Log.TrackEnd = f.Video.End;
        // The track starts as a copy of the log and then gets its own kind, point count, distance
        // and average speed.
        f.Track = f.Log;
        f.Track.TrackKind = 2;
        f.Track.PointCount = 60;
        f.Track.Distance = 812;
        f.Track.AverageSpeed = 48.7;
        entry.Files.push_back(f);
    }
    entry.Summary = entry.Files[0];
    TFormFileProperty form;
    form.Fill(entry, {});
    form.resize(620, 520);
    return Grab(form);
}

KORVANT_SCREENSHOT("tool-grouping") {
    Prepare();
    // Four rows of name, date and time, duration and size in Mb, in the order of the headers set
    // below.
    const char* rows[][4] = {{"2026_0514_083000", "14.05.2026 08:30", "1:00", "1.9"},
                             {"2026_0514_083100", "14.05.2026 08:31", "1:00", "1.9"},
                             {"2026_0514_083200", "14.05.2026 08:32", "1:00", "1.9"},
                             {"2026_0514_091500", "14.05.2026 09:15", "3:00", "5.6"}};
    // Rows as the file list gives them; the route preview needs the library and is left out.
    TFormGroup form;
    form.Rows->setHorizontalHeaderLabels({"Name", "Date and Time", "Duration", "Mb"});
    for (int r = 0; r < 4; ++r) {
        QList<QStandardItem*> cells;
        for (int c = 0; c < 4; ++c)
            cells << new QStandardItem(rows[r][c]);
        cells[0]->setCheckable(true);
        // The first two rows are checked and the other two unchecked.
        cells[0]->setCheckState(r < 2 ? Qt::Checked : Qt::Unchecked);
        form.Rows->appendRow(cells);
    }
    // Columns are sized after all rows are in, so each fits its widest cell.
    for (int c = 0; c < 4; ++c)
        form.ListView->resizeColumnToContents(c);
    // Selects the whole second row, not only its first cell.
    form.ListView->selectionModel()->select(form.Rows->index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.resize(600, 300);
    return Grab(form);
}

} // namespace korvant::shots
