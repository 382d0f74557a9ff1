/*
 * Window that gathers crop items (a file, a start and finish fraction, a speed), shows them in a
 * four-column list and writes them as one fragment in a background job. Items arrive from the add
 * action, drag and drop, or AddSelection, which maps a range onto each file of an entry.
 * ButtonStartClick checks the output path and starts job_ with a copy of the items. The job's
 * progress and result come back through ShowWriteProgress and FinishWrite, and permille_ and
 * entry_ show the progress in the list. CancelWrite, called on close and destruction, stops a job
 * still running.
 */
#include "editing/ui/FormCropping.h"

#include "editing/ui/FormCroppingItem.h"

#include "infra/Reg.h"
#include "infra/Time.h"
#include "infra/UserPrompt.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "library/ui/ToolWindow.h"
#include "views/Pictures.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace korvant {

namespace fs = std::filesystem;

namespace {

const char* const WindowName = "FormCropping";

QString SecondsText(double seconds) {
    const int64_t s = static_cast<int64_t>(std::ceil(std::max(0.0, seconds) - 1e-6));
    return QString("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

// Only the fractional part of a date-time counted in days is kept, so the date is dropped and the
// time within its day is shown.
QString TimeOfDay(double dateTime) {
    const double day = dateTime - std::floor(dateTime);
    return SecondsText(day * SecondsPerDay);
}

QDateTime ToDateTime(double dateTime) {
    // The day count is rounded to a whole second, moved to the Unix epoch and turned into
    // milliseconds for a UTC QDateTime.
    const int64_t ms = std::llround((RoundToSecond(dateTime) - UnixEpochDays) * MsPerDay);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// `a` and `b` are fractions of the entry's video. A range is added only when they are not 0 and 1,
// with clock times counted back from the end: for a=0.25 and b=0.5, that is End-0.75*Duration to
// End-0.5*Duration. Colons in the times become '-'. Because '/' is among the replaced characters,
// the folder is joined only after the name is cleaned.
std::string FragmentFileName(const TFileItem& entry, double a, double b, const std::string& folder,
                             const QString& timeFormat) {
    std::string name = "Fragment of " + entry.Summary.Video.Name;
    if (!(a == 0 && b == 1)) {
        const double end = entry.Summary.Video.End, total = entry.Summary.Video.Duration;
        QString range = " (" + ToDateTime(end - (1 - a) * total).toString(timeFormat) + " - " +
                        ToDateTime(end - (1 - b) * total).toString(timeFormat) + ")";
        name += range.replace(':', '-').toStdString();
    }
    if (!entry.Files.empty()) name += fs::path(entry.Files.front().Video.Path).extension().string();
    for (char& c : name)
        if (std::string_view("\"*<>?|:/").find(c) != std::string_view::npos) c = '_';
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    return base + name;
}

TFormCropping::TFormCropping(IUserPrompt& prompt, QWidget* owner)
    : QWidget(owner, Qt::Window), prompt_(prompt) {
    setObjectName(WindowName);
    setWindowIcon(LoadPictureIcon("N_File_Save_Video.bmp"));
    setAcceptDrops(true);
    Rows = new QStandardItemModel(0, 4, this);
    ListView = new QTreeView(this);
    ListView->setObjectName("ListView");
    ListView->setModel(Rows);
    ListView->setRootIsDecorated(false);
    ListView->setTextElideMode(Qt::ElideMiddle);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView->header()->setStretchLastSection(false);
    // The shortcuts work only while the list or a widget inside it has focus, as AddAction sets
    // for each.
    AddAction(actionAdd_, "N_FileList_Add", QKeySequence(Qt::Key_Insert));
    AddAction(actionDel_, "N_FileList_Del", QKeySequence(Qt::Key_Delete));
    AddAction(actionClear_, "N_FileList_Clear", QKeySequence(Qt::CTRL | Qt::Key_N));
    AddAction(actionUp_, "N_Up", QKeySequence(Qt::CTRL | Qt::Key_Up));
    AddAction(actionDown_, "N_Down", QKeySequence(Qt::CTRL | Qt::Key_Down));
    AddAction(actionEdit_, "N_Edit", QKeySequence(Qt::Key_F2));
    AddAction(actionSpeed_, "N_Speed", QKeySequence(Qt::CTRL | Qt::Key_S));
    AddAction(actionNoIntersection_, "N_NoIntersection", QKeySequence());

    labelOutput_ = new QLabel(this);
    EditFileName = new QLineEdit(this);
    EditFileName->setObjectName("EditFileName");
    labelOutput_->setBuddy(EditFileName);
    buttonSelectFile_ = new QPushButton("...", this);
    buttonSelectFile_->setFixedWidth(32);
    CheckBoxVideo = new QCheckBox(this);
    CheckBoxAudio = new QCheckBox(this);
    CheckBoxMeta = new QCheckBox(this);
    CheckBoxSRTSubtitles = new QCheckBox(this);
    for (QCheckBox* box : {CheckBoxVideo, CheckBoxAudio, CheckBoxMeta})
        box->setChecked(true);
    ButtonSubtitle = new QPushButton(this);
    ButtonStart = new QPushButton(this);
    ButtonStart->setObjectName("ButtonStart");
    ButtonStart->setDefault(true);
    ButtonCancel = new QPushButton(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 1000);
    ProgressBar->setTextVisible(false);
    LabelTimePos = new QLabel(this);

    auto* output = new QHBoxLayout;
    output->addWidget(EditFileName, 1);
    output->addWidget(buttonSelectFile_);
    auto* boxes = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxVideo, CheckBoxAudio, CheckBoxMeta,
                                                      CheckBoxSRTSubtitles, ButtonSubtitle})
        boxes->addWidget(w);
    boxes->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelTimePos);
    bottom->addWidget(ProgressBar, 1);
    bottom->addWidget(ButtonStart);
    bottom->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView, 1);
    layout->addWidget(labelOutput_);
    layout->addLayout(output);
    layout->addLayout(boxes);
    layout->addLayout(bottom);
    resize(760, 420);

    connect(actionAdd_, &QAction::triggered, this, [this] {
        for (const QString& file : QFileDialog::getOpenFileNames(this, actionAdd_->text()))
            AddCropItem(file.toStdString(), nullptr, 0, 0, 1);
    });
    // Selected rows come sorted, so erasing them from the last one back keeps the remaining
    // indices valid.
    connect(actionDel_, &QAction::triggered, this, [this] {
        const std::vector<int> rows = SelectedRows();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            items_.erase(items_.begin() + *row);
        RefreshRows();
    });
    connect(actionClear_, &QAction::triggered, this, [this] {
        items_.clear();
        RefreshRows();
    });
    connect(actionUp_, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(actionDown_, &QAction::triggered, this, [this] { MoveSelected(1); });
    connect(actionSpeed_, &QAction::triggered, this, [this] {
        const QModelIndex current = ListView->currentIndex();
        if (!current.isValid()) return;
        const double speed = items_[current.row()].Speed;
        bool ok = false;
        // The current speed is offered as "1/N" when below 1, otherwise as a whole number.
        const QString text = QInputDialog::getText(
            this, actionSpeed_->text(), actionSpeed_->text(), QLineEdit::Normal,
            speed < 1 ? "1/" + QString::number(std::lround(1 / speed)) : QString::number(std::lround(speed)),
            &ok);
        if (!ok) return;
        const QString typed = text.trimmed();
        // "1/N" gives 1/N, with N at least 1, so "1/4" gives 0.25. Any other text is read as a
        // number no less than 1, so "0.5" and text that does not parse both give 1.
        SetSpeed(typed.startsWith("1/") ? 1.0 / std::max(typed.mid(2).toInt(), 1)
                                        : std::max(typed.toDouble(), 1.0));
    });
    connect(actionEdit_, &QAction::triggered, this, [this] {
        const QModelIndex current = ListView->currentIndex();
        if (!current.isValid()) return;
        TFormCroppingItem editor(this);
        // The list is rebuilt only when the editor reports a change.
        if (editor.Execute(items_[current.row()])) RefreshRows();
    });
    connect(ListView, &QTreeView::doubleClicked, actionEdit_, &QAction::trigger);
    connect(actionNoIntersection_, &QAction::triggered, this, &TFormCropping::RemoveIntersectionsClick);
    connect(buttonSelectFile_, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(this, labelOutput_->text(), EditFileName->text(),
                                                            "MP4 and MOV files (*.mp4 *.mov);;Any Files (*)");
        if (!chosen.isEmpty()) EditFileName->setText(chosen);
    });
    connect(ButtonSubtitle, &QPushButton::clicked, this, &TFormCropping::SubtitleTemplateRequested);
    connect(ButtonStart, &QPushButton::clicked, this, &TFormCropping::ButtonStartClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QWidget::close);
    // Both callbacks touch the widgets, so the job must not outlive the window; the destructor
    // stops it.
    job_.OnProgress = [this](const TJobProgress& progress) { ShowWriteProgress(progress); };
    job_.OnDone = [this](const TResult&) { FinishWrite(); };
    ApplyLanguage();
    RefreshRows();
    RestorePlacement(*this, WindowName);
}

TFormCropping::~TFormCropping() {
    CancelWrite();
}

// Actions are owned by the form but live in the list view's action list, which drives both the
// context menu and the translation in ApplyLanguage.
void TFormCropping::AddAction(QAction*& action, const char* name, const QKeySequence& key) {
    action = new QAction(this);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView->addAction(action);
}

void TFormCropping::ApplyLanguage() {
    setWindowTitle(Tr("Cropping_Title"));
    Rows->setHorizontalHeaderLabels(
        {Tr("Cropping_Col_File"), Tr("Cropping_Col_Range"), Tr("Speed"), Tr("Duration")});
    for (QAction* action : ListView->actions())
        action->setText(Tr(action->objectName().toUtf8().constData()));
    labelOutput_->setText(Tr("Cropping_OutputFile") + ":");
    CheckBoxVideo->setText(Tr("Video"));
    CheckBoxAudio->setText(Tr("Audio"));
    CheckBoxMeta->setText(Tr("MetaInfo"));
    CheckBoxSRTSubtitles->setText(Tr("Cropping_SRTSubtitles"));
    ButtonSubtitle->setText(Tr("Cropping_SubtitleTemplate"));
    ButtonStart->setText(Tr("Cropping_Start"));
    ButtonCancel->setText(Tr("Cancel"));
    RefreshRows();
}

bool TFormCropping::AddCropItem(const std::string& fileName, std::shared_ptr<TMovingInfo> telemetry,
                                double startDateTime, double startPos, double finishPos) {
    const std::string title = Translate("Cropping_Title") + ". " + Translate("N_FileList_Add");
    // The shared AddCropItem may ask the user through prompt_. On failure the error is shown and
    // the output name is cleared; on success the last row is selected and scrolled into view.
    if (const TResult added = korvant::AddCropItem(items_, fileName, std::move(telemetry), startDateTime,
                                                   startPos, finishPos, prompt_, title);
        !added) {
        prompt_.ShowError(title, added);
        EditFileName->clear();
        return false;
    }
    RefreshRows();
    const QModelIndex last = Rows->index(Rows->rowCount() - 1, 0);
    ListView->setCurrentIndex(last);
    ListView->scrollTo(last);
    return true;
}

// `a` and `b` are in the same units as RelStart and RelEnd and become fractions within each file.
// For example, a file spanning 100–200 with a=150 and b=300 gives fa=0.5 and fb=2, clamped to
// 0.5..1. Files of zero span and files the range misses are skipped, and telemetry is matched to a
// file by its index.
void TFormCropping::AddSelection(const TFileItem& entry, double a, double b,
                                 const std::vector<std::shared_ptr<TMovingInfo>>& telemetry) {
    if (entry.Files.empty() || b <= a) return;
    for (size_t k = 0; k < entry.Files.size(); ++k) {
        const TVideoFileItem& v = entry.Files[k].Video;
        const double span = static_cast<double>(v.RelEnd - v.RelStart);
        if (span <= 0) continue;
        const double fa = (a - static_cast<double>(v.RelStart)) / span;
        const double fb = (b - static_cast<double>(v.RelStart)) / span;
        if (fa < 1 && fb > 0 && fa < fb)
            AddCropItem(v.Path, k < telemetry.size() ? telemetry[k] : nullptr, v.End - v.Duration,
                        std::max(fa, 0.0), std::min(fb, 1.0));
    }
    // A name the user already typed is kept.
    if (EditFileName->text().isEmpty())
        EditFileName->setText(QString::fromStdString(
            FragmentFileName(entry, a, b, CopyFolder(), QLocale().timeFormat(QLocale::LongFormat))));
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// The model is rebuilt from items_ each time. The range is the item's start date-time plus each
// position times its duration, converted from milliseconds to days.
void TFormCropping::RefreshRows() {
    Rows->removeRows(0, Rows->rowCount());
    double total = 0;
    for (size_t k = 0; k < items_.size(); ++k) {
        const TCropItem& item = items_[k];
        const double ms = static_cast<double>(item.DurationMs);
        const QString range =
            TimeOfDay(item.StartDateTime + static_cast<double>(item.StartPos) * ms / MsPerDay) + " - " +
            TimeOfDay(item.StartDateTime + static_cast<double>(item.FinishPos) * ms / MsPerDay);
        const double seconds = item.OutputSeconds();
        total += seconds;
        const QString duration =
            entry_ == static_cast<int>(k) ? QString("%1%").arg(permille_ / 10) : SecondsText(seconds);
        QList<QStandardItem*> row{
            new QStandardItem(QString::fromStdString(item.FileName)), new QStandardItem(range),
            new QStandardItem(QString::fromStdString(CropSpeedText(item))), new QStandardItem(duration)};
        Rows->appendRow(row);
    }
    for (int column = 1; column < Rows->columnCount(); ++column)
        ListView->resizeColumnToContents(column);
    // While writing, the label shows progress, so the count and total are left alone.
    if (!Writing()) LabelTimePos->setText(QString("(%1) %2").arg(items_.size()).arg(SecondsText(total)));
    ButtonStart->setEnabled(!items_.empty() && !Writing());
}

std::vector<int> TFormCropping::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : ListView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rows are handled in the direction of the move, so a block of adjacent selected rows moves
// together. A row whose target is selected or out of range stays put. For example, moving rows
// {0,1,3} up leaves 0 and 1 in place and moves 3 to 2. The selection flags travel with the items
// and are restored after the rebuild.
void TFormCropping::MoveSelected(int step) {
    std::vector<int> rows = SelectedRows();
    if (step > 0) std::reverse(rows.begin(), rows.end());
    std::vector<char> selected(items_.size(), 0);
    for (int row : rows)
        selected[row] = 1;
    for (int row : rows) {
        const int next = row + step;
        if (next < 0 || next >= static_cast<int>(items_.size()) || selected[next]) continue;
        std::swap(items_[row], items_[next]);
        std::swap(selected[row], selected[next]);
    }
    RefreshRows();
    for (size_t k = 0; k < selected.size(); ++k)
        if (selected[k])
            ListView->selectionModel()->select(Rows->index(static_cast<int>(k), 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TFormCropping::SetSpeed(double speed) {
    for (int row : SelectedRows()) {
        items_[row].Speed = speed;
        // Clears BigFps on every row that gets a speed typed by the user.
        items_[row].BigFps = false;
    }
    RefreshRows();
}

void TFormCropping::RemoveIntersectionsClick() {
    RemoveIntersections(items_);
    RefreshRows();
}

void TFormCropping::SetControlsEnabled(bool enabled) {
    // Cancel stays enabled while the rest of the form is disabled during a write.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ListView, EditFileName, buttonSelectFile_, CheckBoxVideo,
                                         CheckBoxAudio, CheckBoxMeta, CheckBoxSRTSubtitles, ButtonSubtitle})
        w->setEnabled(enabled);
    ButtonStart->setEnabled(enabled && !items_.empty());
}

void TFormCropping::ButtonStartClick() {
    std::string output = EditFileName->text().trimmed().toStdString();
    if (items_.empty() || Writing()) return;
    if (output.empty()) {
        prompt_.ShowError(Translate("Error"), TResult::Error("Repair_FullOutputFile"));
        EditFileName->setFocus();
        return;
    }
    // The folder proposed by default may not exist yet on a fresh desktop.
    const TOutputPlace place = PlaceOutput(output, ReadSetting("copyFolder"), QDir::homePath().toStdString());
    output = place.Output;
    placeWay_ = place.Way;
    EditFileName->setText(QString::fromStdString(output));
    const fs::path folder = fs::absolute(fs::path(output)).parent_path();
    WriteSetting("copyFolder", folder.string());
    // Not asked whether to replace what is never replaced.
    if (TResult target = CheckOutputTarget(output); !target) {
        prompt_.ShowError(Translate("Error"), target);
        return;
    }
    std::error_code ec;
    if (fs::exists(output, ec)) {
        TResult question = TResult::Error("Mes_FileExists");
        question.Text(output).Blank().Line("Mes_SureToReplace", " ?");
        if (!prompt_.AskYesNo(Translate("Cropping_Title"), question)) return;
    }
    if (!fs::is_directory(folder, ec)) {
        prompt_.ShowError(Translate("Error"), TResult::Error("Mes_DirectoryNotExists").Text(folder.string()));
        return;
    }
    TCropWriteOptions options;
    options.Output = output;
    options.Video = CheckBoxVideo->isChecked();
    options.Audio = CheckBoxAudio->isChecked();
    options.Meta = CheckBoxMeta->isChecked();
    options.Subtitles = CheckBoxSRTSubtitles->isChecked();
    // Force is set because an existing file was already confirmed above.
    options.Force = true; // asked above
    output_ = output;
    permille_ = 0;
    entry_ = -1;
    SetControlsEnabled(false);
    ButtonCancel->setText(Tr("Cancel"));
    LabelTimePos->setText(Tr("Cropping_Copping") + " . . .");
    written_ = {};
    // The result starts as Cancel, so a job stopped before it sets a result is taken as cancelled.
    result_ = TResult::Cancel();
    // The job fills result_ and written_ as it ends: a write stopped with the window is judged by them.
    job_.Start([options, items = items_, &prompt = prompt_, result = &result_,
                written = &written_](TJobControl& control) {
        *result = WriteCropItems(
            items, options, prompt,
            [&](double, double fraction, int32_t entry) {
                // The fraction is clamped to 0..1 and sent as permille, matching the progress
                // bar's 0..1000 range; a false return asks the writer to stop.
                control.Progress({std::lround(std::clamp(fraction, 0.0, 1.0) * 1000), 1000, {}, entry});
                return !control.Cancelled();
            },
            written);
        return *result;
    });
}

void TFormCropping::ShowWriteProgress(const TJobProgress& progress) {
    // permille_ and entry_ are what RefreshRows shows in the duration column of the row being
    // written.
    permille_ = static_cast<int>(progress.Done);
    entry_ = progress.Item;
    ProgressBar->setValue(permille_);
    LabelTimePos->setText(QString("%1% - ").arg(permille_ / 10) + Tr("Cropping_Copping") + " . . .");
}

void TFormCropping::FinishWrite() {
    // entry_ is cleared before the rebuild so every row shows its duration again.
    entry_ = -1;
    SetControlsEnabled(true);
    RefreshRows();
    if (result_.Ok()) {
        ProgressBar->setValue(1000);
        // Say where the fragment went when it is not where the user last saw a folder.
        const QString path = QString::fromStdString(output_);
        if (placeWay_ == TOutputPlace::FolderCreated)
            LabelTimePos->setText(Tr("Cropping_FolderCreated") + " " + QFileInfo(path).absolutePath());
        else if (placeWay_ == TOutputPlace::InHomeFolder)
            LabelTimePos->setText(Tr("Cropping_SavedInHome") + " " + path);
        // The full path goes in the tooltip only when the output was moved or its folder created.
        LabelTimePos->setToolTip(placeWay_ == TOutputPlace::AsNamed ? QString() : path);
        if (!written_.Subtitles.Ok()) prompt_.ShowWarning(Translate("Cropping_Title"), written_.Subtitles);
        emit FileWritten(QString::fromStdString(output_));
    } else if (!result_.Cancelled()) {
        prompt_.ShowError(Translate("Cropping_Title") + ". " + Translate("Error"), result_);
    }
}

void TFormCropping::CancelWrite() {
    if (!job_.Running()) return;
    job_.Stop();
    // A write that ended as the window closed is not the user's result either.
    std::error_code ignored;
    // Once stopped, an Ok result means the job had finished writing, so its output and subtitle
    // file are removed.
    if (result_.Ok()) {
        fs::remove(output_, ignored);
        if (!written_.SubtitleFile.empty()) fs::remove(written_.SubtitleFile, ignored);
    }
}

void TFormCropping::closeEvent(QCloseEvent* event) {
    // A write stops with the window; the engine removes what it began.
    CancelWrite();
    // Closing resets the list, the output name and the progress, so the next opening starts empty.
    items_.clear();
    EditFileName->clear();
    ProgressBar->setValue(0);
    entry_ = -1;
    SetControlsEnabled(true);
    RefreshRows();
    SavePlacement(*this, WindowName);
    QWidget::closeEvent(event);
}

void TFormCropping::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormCropping::dropEvent(QDropEvent* event) {
    // Only local files with paths under 255 characters are added, each as a whole file.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && url.toLocalFile().size() < 255)
            AddCropItem(url.toLocalFile().toStdString(), nullptr, 0, 0, 1);
}

} // namespace korvant
