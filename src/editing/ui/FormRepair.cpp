/*
 * Repairs a broken video file from a tool window. The user names the broken file and a reference
 * recording, plus an output file for the full method. ButtonRepairClick checks the inputs, then
 * starts either the header repair (fast), which writes back into the broken file, or a
 * program-driven repair (full), and hands the waiting to a background job. The job reports through
 * ShowProgress and ends in Finish, which decides what to tell the user and may offer the full
 * method after a failed fast run. repair_ owns the running repairer, fast_ points at it only for
 * the fast method, and closing or destroying the window stops the job.
 */
#include "editing/ui/FormRepair.h"

#include "editing/repair/FileRecoverHeader.h"
#include "editing/repair/FileRecoverMD.h"
#include "editing/repair/RecoverUndo.h"
#include "infra/UserPrompt.h"
#include "infra/UtilsFile.h"
#include "library/FileManager.h"
#include "library/ui/ToolWindow.h"
#include "views/FormShowMessage.h"
#include "views/Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvant {

namespace fs = std::filesystem;

namespace {

const char* const WindowName = "FormRepair";

// The device behind the mount that holds the file, for the disk-check advice.
std::string DeviceOf(const fs::path& file) {
    // Reads /proc/self/mountinfo and keeps the longest mount point that is a prefix of the file's
    // absolute path at a '/' boundary, so /mnt/card does not match /mnt/cards/x. The device is the
    // second field after the " - " separator. When no mount matches, a fixed phrase is returned
    // instead.
    std::error_code ec;
    const std::string text = fs::absolute(file, ec).string();
    std::string device, bestPoint;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        fields >> id >> parent >> numbers >> root >> point;
        if (point.size() <= bestPoint.size() || text.compare(0, point.size(), point) != 0) continue;
        if (point.size() > 1 && text.size() > point.size() && text[point.size()] != '/') continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        tail >> type >> device;
        bestPoint = point;
    }
    return device.empty() ? "the card's device" : device;
}

std::string ToStd(const QString& text) {
    return text.trimmed().toStdString();
}

} // namespace

// Searches every file of every library entry and picks the one whose start or end lies nearest the
// broken file's start. Starts are compared both as FileStart/FileEnd and as End minus Duration, so
// a broken file starting at 100 against a candidate ending at 98 scores 2. The broken file itself,
// files whose State is not 3, and paths containing "_R." are skipped. The result is empty when no
// candidate scores below 999999.
std::string ProposeReference(const TVideoFileItem& broken, const std::vector<TFileItem>& library) {
    const double brokenStart = broken.End - broken.Duration;
    double best = 999999;
    std::string proposal;
    for (const TFileItem& item : library)
        for (const TFileItemSubitem& f : item.Files) {
            const TVideoFileItem& c = f.Video;
            if (c.Path == broken.Path || c.State != 3 || c.Path.find("_R.") != std::string::npos) continue;
            const double start = c.End - c.Duration;
            const double distance =
                std::min({std::fabs(broken.FileStart - c.FileEnd), std::fabs(broken.FileStart - c.FileStart),
                          std::fabs(brokenStart - start), std::fabs(brokenStart - c.End)});
            if (distance < best) {
                best = distance;
                proposal = c.Path;
            }
        }
    return proposal;
}

// Puts the broken file's name in the copy folder, adding '/' only when the folder is non-empty and
// lacks one. A name longer than 11 characters gets its first character replaced by '_', so
// "clip_0001.mp4" becomes "_lip_0001.mp4".
std::string DefaultRepairOutput(const std::string& broken, const std::string& copyFolder) {
    std::string name = fs::path(broken).filename().string();
    if (name.size() > 11) name[0] = '_';
    std::string folder = copyFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + name;
}

TFormRepair::TFormRepair(IUserPrompt& prompt, QWidget* owner) : QWidget(owner, Qt::Window), prompt_(prompt) {
    setObjectName(WindowName);
    setWindowIcon(LoadPictureIcon("N_File_Repair_Video.bmp"));
    ShowInfo = [this](const QString& text, const QString& caption) {
        ShowMessageWindow(text, caption, TMessageButtons::Ok, TMessageIcon::Information, this);
    };
    // Each file row uses two grid rows, the label spanning both columns above the edit and its
    // "..." button, so file row n occupies grid rows 2n and 2n+1. That leaves grid rows 4 and 5
    // for the radio buttons, and puts the output file in file row 3.
    auto* grid = new QGridLayout;
    const auto fileRow = [&](int row, QLabel*& label, QLineEdit*& edit, QToolButton*& button,
                             const char* name) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        edit->setObjectName(name);
        button = new QToolButton(this);
        button->setText("...");
        label->setBuddy(edit);
        grid->addWidget(label, row * 2, 0, 1, 2);
        grid->addWidget(edit, row * 2 + 1, 0);
        grid->addWidget(button, row * 2 + 1, 1);
    };
    fileRow(0, labelBroken_, EditBroken, buttonFileBroken_, "EditBroken");
    fileRow(1, labelRef_, EditRef, buttonFileRef_, "EditRef");
    RadioButtonFast = new QRadioButton(this);
    RadioButtonFull = new QRadioButton(this);
    grid->addWidget(RadioButtonFast, 4, 0, 1, 2);
    grid->addWidget(RadioButtonFull, 5, 0, 1, 2);
    fileRow(3, labelResult_, EditResult, buttonFileResult_, "EditResult");
    ButtonRepair = new QPushButton(this);
    ButtonRepair->setObjectName("ButtonRepair");
    ButtonRepair->setDefault(true);
    ButtonUndo = new QPushButton(this);
    ButtonUndo->setObjectName("ButtonUndo");
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    LabelStatus = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ProgressBar, 1);
    buttons->addWidget(ButtonUndo);
    buttons->addWidget(ButtonRepair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(LabelStatus);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    connect(RadioButtonFast, &QRadioButton::clicked, this, [this] { SelectMethod(false); });
    connect(RadioButtonFull, &QRadioButton::clicked, this, [this] { SelectMethod(true); });
    connect(buttonFileBroken_, &QToolButton::clicked, this, [this] { ChooseFile(EditBroken, false); });
    connect(buttonFileRef_, &QToolButton::clicked, this, [this] { ChooseFile(EditRef, false); });
    connect(buttonFileResult_, &QToolButton::clicked, this, [this] { ChooseFile(EditResult, true); });
    connect(EditBroken, &QLineEdit::textChanged, this, [this] { EditBrokenChange(); });
    connect(ButtonRepair, &QPushButton::clicked, this, &TFormRepair::ButtonRepairClick);
    connect(ButtonUndo, &QPushButton::clicked, this, &TFormRepair::ButtonUndoClick);
    // Progress and completion of either method both go through ShowProgress and Finish.
    job_.OnProgress = [this](const TJobProgress& progress) { ShowProgress(progress); };
    job_.OnDone = [this](const TResult&) { Finish(); };
    ApplyLanguage();
    // SelectMethod comes first because SetRunning reads which radio button is checked.
    SelectMethod(false);
    SetRunning(false);
    RestorePlacement(*this, WindowName);
}

TFormRepair::~TFormRepair() {
    job_.Stop(); // a fast repair puts back what it changed, a full one leaves no output
}

void TFormRepair::ApplyLanguage() {
    setWindowTitle(Tr("Repair_Title"));
    labelBroken_->setText(Tr("Repair_BrokenFile") + ":");
    labelRef_->setText(Tr("Repair_RefFile") + ":");
    labelResult_->setText(Tr("Repair_FullOutputFile") + ":");
    RadioButtonFast->setText(Tr("Repair_Fast"));
    RadioButtonFull->setText(Tr("Repair_Full"));
    // The caption follows Running(), so a language change during a run keeps "Cancel" on the
    // button.
    ButtonRepair->setText(Running() ? Tr("Cancel") : Tr("Repair_Btn"));
    ButtonUndo->setText(Tr("Repair_Undo"));
}

void TFormRepair::OpenRepair(const TVideoFileItem* broken, const std::vector<TFileItem>& library) {
    // Setting the broken path afterwards emits textChanged, and EditBrokenChange then fills the
    // just-cleared output with the default name. With a null broken file the window opens empty.
    EditBroken->clear();
    EditRef->clear();
    EditResult->clear();
    if (broken != nullptr) {
        EditBroken->setText(QString::fromStdString(broken->Path));
        EditRef->setText(QString::fromStdString(ProposeReference(*broken, library)));
    }
    SetRunning(false);
    SelectMethod(false);
    show();
    raise();
    activateWindow();
}

void TFormRepair::OpenRepair(const TVideoFileItem* broken, TFileManager* manager) {
    // Entries are copied out of the manager only when there is a broken file to match, because
    // OpenRepair uses the list for the reference proposal.
    std::vector<TFileItem> library;
    if (manager != nullptr && broken != nullptr)
        for (int k = 0; k < manager->ItemCount(); ++k) {
            library.emplace_back();
            manager->GetItem(k, library.back());
        }
    OpenRepair(broken, library);
}

void TFormRepair::SelectMethod(bool full) {
    RadioButtonFast->setChecked(!full);
    RadioButtonFull->setChecked(full);
    // The output file can be edited only with the full method and while no repair runs.
    const bool enabled = full && !Running();
    labelResult_->setEnabled(enabled);
    EditResult->setEnabled(enabled);
    buttonFileResult_->setEnabled(enabled);
}

// Locks the inputs during a run, then re-applies SelectMethod so the output controls follow both
// the method and the running state. After a run, the progress bar and status line stay visible
// only if they still have something to show.
void TFormRepair::SetRunning(bool running) {
    for (QWidget* w : std::initializer_list<QWidget*>{EditBroken, EditRef, buttonFileBroken_, buttonFileRef_,
                                                      RadioButtonFast, RadioButtonFull})
        w->setEnabled(!running);
    SelectMethod(RadioButtonFull->isChecked());
    ProgressBar->setVisible(running || ProgressBar->value() > 0);
    LabelStatus->setVisible(running || !LabelStatus->text().isEmpty());
    ButtonRepair->setText(running ? Tr("Cancel") : Tr("Repair_Btn"));
    UpdateUndo();
}

void TFormRepair::UpdateUndo() {
    const std::string broken = ToStd(EditBroken->text());
    // Undo is offered only while TRecoverUndo's finished file for the current broken path exists,
    // and it is disabled during a run.
    ButtonUndo->setVisible(!broken.empty() && FileExists(TRecoverUndo::FinishedPathFor(broken)));
    ButtonUndo->setEnabled(!Running());
}

void TFormRepair::EditBrokenChange() {
    // An output name the user has set is kept; only an empty output field gets the default name.
    if (EditResult->text().isEmpty() && !EditBroken->text().isEmpty())
        EditResult->setText(
            QString::fromStdString(DefaultRepairOutput(ToStd(EditBroken->text()), CopyFolder())));
    UpdateUndo();
}

// Opens in the copy folder when the field is empty. A newly chosen broken file clears the output
// first, so EditBrokenChange, run by setText, proposes a fresh default name. A chosen output file
// stores its folder as the copy folder.
void TFormRepair::ChooseFile(QLineEdit* edit, bool save) {
    const QString start = edit->text().isEmpty() ? QString::fromStdString(CopyFolder()) : edit->text();
    const QString chosen = save ? QFileDialog::getSaveFileName(this, windowTitle(), start)
                                : QFileDialog::getOpenFileName(this, windowTitle(), start);
    if (chosen.isEmpty()) return;
    if (edit == EditBroken) EditResult->clear();
    edit->setText(chosen);
    if (save) WriteSetting("copyFolder", fs::path(chosen.toStdString()).parent_path().string());
}

// Checks in order and stops at the first problem, showing the error and focusing the field at
// fault. Both inputs must exist and differ, and the broken file must not be empty. For the full
// method, the output must be named, differ from both inputs, pass CheckOutputTarget, and be
// confirmed for replacement if it exists. The trimmed paths are returned through the parameters.
bool TFormRepair::CheckInputs(std::string& broken, std::string& reference, std::string& output) {
    const std::string title = Translate("Error");
    const auto fail = [&](QLineEdit* edit, TResult message) {
        prompt_.ShowError(title, message);
        edit->setFocus();
        return false;
    };
    broken = ToStd(EditBroken->text());
    reference = ToStd(EditRef->text());
    output = ToStd(EditResult->text());
    if (broken.empty() || !FileExists(broken))
        return fail(EditBroken, TResult::Error("Mes_FileNotExists", ":").Line("Repair_BrokenFile"));
    if (reference.empty() || !FileExists(reference))
        return fail(EditRef, TResult::Error("Mes_FileNotExists", ":").Line("Repair_RefFile"));
    std::error_code ec;
    // With an error code, fs::equivalent returns false when the paths cannot be resolved, so an
    // output that does not exist yet passes the comparisons below.
    if (fs::equivalent(broken, reference, ec))
        return fail(EditRef, TResult::Error("Repair_BrokenFile", "   =   ").Append("Repair_RefFile"));
    const int64_t size = FileSize(broken);
    if (size == 0) return fail(EditBroken, TResult::Error("Repair_EmptyFile"));
    // A size that is an exact multiple of 33554432 bytes asks the user before going on, with %cmd%
    // in the advice replaced by an fsck command for the file's device. Answering No ends the check
    // without an error message.
    if (size % 33554432 == 0) {
        // The file system of the card is likely damaged; the check is the user's to run.
        std::string advice = Translate("Repair_PrepareWarning");
        if (const size_t at = advice.find("%cmd%"); at != std::string::npos)
            advice.replace(at, 5, "fsck " + DeviceOf(broken));
        if (!prompt_.AskYesNo(Translate("Repair_Title"), TResult::Plain(broken).Blank().Text(advice)))
            return false;
    }
    if (RadioButtonFull->isChecked()) {
        if (output.empty()) return fail(EditResult, TResult::Error("Repair_FullOutputFile"));
        if (fs::equivalent(output, broken, ec))
            return fail(EditResult,
                        TResult::Error("Repair_FullOutputFile", "   =   ").Append("Repair_BrokenFile"));
        if (fs::equivalent(output, reference, ec))
            return fail(EditResult,
                        TResult::Error("Repair_FullOutputFile", "   =   ").Append("Repair_RefFile"));
        if (TResult target = CheckOutputTarget(output); !target) return fail(EditResult, target);
        if (FileExists(output)) {
            TResult question = TResult::Error("Mes_FileExists");
            question.Text(output).Blank().Line("Mes_SureToReplace", " ?");
            if (!prompt_.AskYesNo(Translate("Repair_Title"), question)) return false;
        }
    }
    return true;
}

void TFormRepair::ButtonRepairClick() {
    // The same button cancels a running repair. cancelled_ is set first, so Finish knows the end
    // came from the user.
    if (Running()) {
        cancelled_ = true;
        job_.Cancel();
        return;
    }
    cancelled_ = false;
    ProgressBar->setValue(0);
    LabelStatus->clear();
    std::string broken, reference, output;
    if (!CheckInputs(broken, reference, output)) return;
    const bool full = RadioButtonFull->isChecked();
    if (full) {
        auto md = std::make_unique<TFileRecoverMD>();
        if (!RepairProgram.empty()) md->ProgramPath = RepairProgram;
        // The full repairer is started here on the GUI thread, and a failed start is reported at
        // once, before any job exists.
        md->Start(broken, reference, output);
        if (!md->Result) {
            prompt_.ShowError(Translate("Error"), md->Result);
            return;
        }
        // The program is watched from the job's thread, which also ends it on a cancel.
        job_.Start([md = md.get()](TJobControl& control) {
            int32_t percent = 0, frames = 0;
            // Polls until the repairer reports it is done, waiting through WaitForProgress(50)
            // between polls. A final report after the loop delivers the last percent and frame
            // count.
            while (md->Poll(percent, frames)) {
                if (control.Cancelled()) md->Cancel();
                control.Progress({percent, 100, {}, frames});
                md->WaitForProgress(50);
            }
            control.Progress({percent, 100, {}, frames});
            return TResult();
        });
        // The job holds only a raw pointer, so repair_ keeps the repairer alive until Finish takes
        // it or closeEvent stops the job and resets it.
        repair_ = std::move(md);
        fast_ = nullptr;
    } else {
        auto header = std::make_unique<TFileRecoverHeader>(&prompt_);
        // fast_ keeps the fast repairer's type because Finish reads its Outcome and Result. The
        // job gets a cancel callback that calls Cancel on it.
        fast_ = header.get();
        job_.Start(
            [header = header.get(), broken, reference](TJobControl& control) {
                header->OnProgress = [&](int32_t percent, int32_t frames) {
                    control.Progress({percent, 100, {}, frames});
                };
                header->Run(broken, reference);
                // The progress callback captures control by reference, so it is cleared once Run
                // returns.
                header->OnProgress = nullptr;
                int32_t percent = 0, frames = 0;
                header->Poll(percent, frames);
                control.Progress({percent, 100, {}, frames});
                return TResult();
            },
            [header = header.get()] { header->Cancel(); });
        repair_ = std::move(header);
    }
    broken_ = broken;
    // For the fast method the broken file itself is the output that Finish checks and offers to
    // open.
    output_ = full ? output : broken;
    frames_ = 0;
    SetRunning(true);
}

void TFormRepair::ShowProgress(const TJobProgress& progress) {
    // Done carries the percent and Item the frame count. The bar is clamped to 0…100, while the
    // label shows the raw percent.
    const auto percent = static_cast<int32_t>(progress.Done);
    frames_ = progress.Item;
    ProgressBar->setValue(std::clamp(percent, 0, 100));
    LabelStatus->setText(QString("%1%    %2: %3").arg(percent).arg(Tr("Repair_FramesFound")).arg(frames_));
}

void TFormRepair::Finish() {
    // Takes ownership of the finished repairer so it is freed when Finish returns. frames_ is the
    // last count ShowProgress received. A user cancel reports nothing. A fast run that found no
    // frames and failed offers the full method. Otherwise a fast error or partial recovery is
    // shown, a full output takes the broken file's times, and the output is offered for opening
    // when at least one frame was found and it exists.
    std::unique_ptr<TFileRecover> done = std::move(repair_);
    TFileRecoverHeader* fast = fast_;
    fast_ = nullptr;
    // A repair that ran to its end, whatever it found, has done all its work.
    if (!cancelled_) ProgressBar->setValue(100);
    SetRunning(false);
    LabelStatus->setText(
        QString("%1%    %2: %3").arg(ProgressBar->value()).arg(Tr("Repair_FramesFound")).arg(frames_));
    // The window is brought forward, and the beep sounded, only when it is visible.
    if (isVisible()) {
        if (isMinimized()) showNormal();
        raise();
        QApplication::alert(this);
        QApplication::beep();
    }
    // fast_ is null for the full method, so its absence marks a full run.
    const bool full = fast == nullptr;
    if (cancelled_) {
        UpdateUndo();
        return;
    }
    // The fast method knows pictures by their delimiters only; the full one reads more.
    if (fast != nullptr && frames_ < 1 && fast->Outcome == TRecoverOutcome::Failed) {
        UpdateUndo();
        OfferFullMethod(fast->Result.Ok() ? TResult::Error("Repair_Fail") : fast->Result);
        return;
    }
    bool shown = false;
    if (fast != nullptr && !fast->Result.Ok() && !fast->Result.Cancelled()) {
        if (fast->Outcome == TRecoverOutcome::PartlyRecovered)
            prompt_.ShowWarning(Translate("Repair_Title"), fast->Result);
        else
            prompt_.ShowError(Translate("Error"), fast->Result);
        shown = true;
    }
    if (full && FileExists(output_)) CopyFileTimes(broken_, output_);
    const bool written = !full || FileExists(output_);
    if (frames_ >= 1 && written) emit OpenFileRequested(QString::fromStdString(output_));
    // The generic failure appears only when no error was shown above. The success message appears
    // only for a full run or a fully recovered fast run.
    if (frames_ < 1 || !written) {
        if (!shown) prompt_.ShowError(Translate("Error"), TResult::Error("Repair_Fail"));
    } else if (fast == nullptr || fast->Outcome == TRecoverOutcome::Recovered) {
        ShowInfo(Tr("Repair_Ok") + "\r\n\r\n" + Tr("Repair_FramesFound") + ": " + QString::number(frames_),
                 windowTitle());
    }
    UpdateUndo();
}

// On Yes, switches to the full method, fills a default output name if none is set, and starts
// again. ButtonRepairClick still runs its usual checks, which may ask or refuse.
void TFormRepair::OfferFullMethod(TResult why) {
    if (!prompt_.AskYesNo(Translate("Repair_Title"), why.Blank().Line("Repair_OfferFull"))) return;
    SelectMethod(true);
    if (EditResult->text().trimmed().isEmpty())
        EditResult->setText(
            QString::fromStdString(DefaultRepairOutput(ToStd(EditBroken->text()), CopyFolder())));
    ButtonRepairClick();
}

void TFormRepair::ButtonUndoClick() {
    const std::string broken = ToStd(EditBroken->text());
    // Calls UndoRepair on the path in the broken-file field and reports the error or the success.
    // The Undo button is then re-evaluated from whether the undo file still exists.
    if (const TResult undone = UndoRepair(broken); !undone)
        prompt_.ShowError(Translate("Error"), undone);
    else
        ShowInfo(Tr("Repair_Undone"), windowTitle());
    UpdateUndo();
}

void TFormRepair::closeEvent(QCloseEvent* event) {
    // The work ends with the window: a fast repair puts back what it changed, a full one
    // leaves no output.
    if (repair_) {
        job_.Stop();
        repair_.reset();
        fast_ = nullptr;
        SetRunning(false);
    }
    SavePlacement(*this, WindowName);
    QWidget::closeEvent(event);
}

} // namespace korvant
