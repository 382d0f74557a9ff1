/*
 * Runs the GPS log converter window: a list of log files with tick boxes, a list of export formats
 * with options, and an output folder setting. A timer fills in each row's point count, duration
 * and length, one row at a time. A debounced route timer loads the ticked or selected logs and
 * emits RouteRequested for drawing. ConvertClick hands the ticked paths and the chosen formats to
 * ConvertLogs on a TBackgroundJob; SetBusy locks the controls until FinishConvert unticks the
 * handled rows and reports failures. The delete actions remove a log together with the converted
 * files that share its name, both beside the log and in the output folder.
 */
#include "library/ui/FormGPSLog.h"

#include "infra/Reg.h"
#include "infra/Time.h"
#include "infra/UserPrompt.h"
#include "library/LogConverter.h"
#include "library/ui/ToolWindow.h"
#include "telemetry/GpsFormatList.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/TelemetryLoad.h"
#include "views/Pictures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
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

const char* const WindowName = "FormGPSLog";
// The user's output folder; empty: a "converted" folder beside each log, so converted tracks
// never sit beside the recorder's own logs.
const char* const OutputFolderSetting = "gpsLogOutputFolder";
const char* const DefaultOutputSubfolder = "converted";

QString SpanText(double days) {
    // Seconds are rounded up, less a millionth, so floating error around a whole second does not
    // add one: 60.0000001 s gives 60, and 60.4 s gives 61.
    const int64_t seconds = static_cast<int64_t>(std::ceil(std::fabs(days) * SecondsPerDay - 1e-6));
    return QString("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

// FillInfo loads with quick set and DrawRoute without it. Callers treat a null model as an
// unreadable log.
std::unique_ptr<TMovingInfo> LoadModel(const std::string& path, bool quick) {
    TGpsManagerLoader loader(GpsInfoManager());
    return TMovingInfo::LoadFromFile(path, quick, 0, 0, loader).Model;
}

} // namespace

// Lists each export format's file name beside the log and, when an output folder is set and
// differs, in that folder too; the log itself comes last. Example: /a/trip.nmea, with gpx and kml
// formats and output /a/converted, gives /a/trip.gpx, /a/trip.kml, /a/converted/trip.gpx,
// /a/converted/trip.kml and /a/trip.nmea.
std::vector<std::string> LogFilesToDelete(const std::string& log, const fs::path& outputFolder) {
    std::vector<std::string> files;
    std::vector<fs::path> folders = {fs::path(log).parent_path()};
    if (!outputFolder.empty() && outputFolder != folders.front()) folders.push_back(outputFolder);
    for (const fs::path& folder : folders)
        for (const auto& format : ExportFormats()) {
            if (format->Extension.empty()) continue;
            const std::string output =
                (folder / fs::path(log).filename()).replace_extension(format->Extension).string();
            // A format with the log's own extension would name the log itself. It is skipped here,
            // so the log appears only once, at the end.
            if (output != log) files.push_back(output);
        }
    files.push_back(log);
    return files;
}

// Uses the same folder options as ConvertClick, so deletion looks where the converter wrote.
fs::path ConverterOutputFolder(const std::string& log) {
    TLogConvertOptions options;
    options.OutputFolder = ReadSetting(OutputFolderSetting);
    options.OutputSubfolder = DefaultOutputSubfolder;
    return OutputFolderOf(options, log);
}

TFormGPSLog::TFormGPSLog(IUserPrompt& prompt, QWidget* owner) : QWidget(owner, Qt::Window), prompt_(prompt) {
    setObjectName(WindowName);
    setWindowIcon(LoadPictureIcon("N_File_Convert_GPS.bmp"));
    setAcceptDrops(true);
    // The columns are path, point count, duration and track length.
    Files = new QStandardItemModel(0, 4, this);
    ListView = new QTreeView(this);
    ListView->setObjectName("ListView");
    ListView->setModel(Files);
    ListView->setRootIsDecorated(false);
    ListView->setTextElideMode(Qt::ElideMiddle);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Formats = new QStandardItemModel(this);
    // The rows follow the order of ExportFormats, and ConvertClick maps ticked rows back by that
    // index; only the first format starts ticked.
    for (const auto& format : ExportFormats()) {
        auto* item =
            new QStandardItem(QString::fromStdString("." + format->Extension + " - " + format->Description));
        item->setCheckable(true);
        item->setEditable(false);
        item->setCheckState(Formats->rowCount() == 0 ? Qt::Checked : Qt::Unchecked);
        Formats->appendRow(item);
    }
    FormatView = new QListView(this);
    FormatView->setObjectName("FormatView");
    FormatView->setModel(Formats);
    labelFormats_ = new QLabel(this);
    labelFormats_->setBuddy(FormatView);
    CheckBoxSelectAll = new QCheckBox(this);
    CheckBoxShowTrack = new QCheckBox(this);
    CheckBoxShowTrack->setChecked(true);
    CheckBoxJoin = new QCheckBox(this);
    CheckBoxAllPoints = new QCheckBox(this);
    ButtonConvert = new QPushButton(this);
    ButtonConvert->setObjectName("ButtonConvert");
    ButtonConvert->setDefault(true);
    labelOutput_ = new QLabel(this);
    EditOutputFolder = new QLineEdit(this);
    EditOutputFolder->setObjectName("EditOutputFolder");
    EditOutputFolder->setReadOnly(true);
    labelOutput_->setBuddy(EditOutputFolder);
    ButtonOutputFolder = new QPushButton(this);
    ButtonOutputFolder->setObjectName("ButtonOutputFolder");
    ButtonOutputDefault = new QPushButton(this);
    ButtonOutputDefault->setObjectName("ButtonOutputDefault");
    ProgressBar = new QProgressBar(this);
    ProgressBar->setVisible(false);
    labelStatus_ = new QLabel(this);

    AddAction(actionAdd_, "N_FileList_Add", QKeySequence(Qt::Key_Insert));
    AddAction(actionDel_, "N_FileList_Del", QKeySequence(Qt::Key_Delete));
    AddAction(actionClear_, "N_FileList_Clear", QKeySequence(Qt::CTRL | Qt::Key_N));
    AddAction(actionDelDisk_, "N_FileList_DelDisk", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    AddAction(actionShowExplorer_, "N_FileList_ShowExplorer", QKeySequence(Qt::Key_Return));
    AddAction(actionDelDiskLogs_, "N_FileList_DelDiskLogs", QKeySequence());
    auto* side = new QVBoxLayout;
    // The side buttons mirror the first four actions, in the order they were added. ApplyLanguage
    // pairs each button with ListView->actions() by that index.
    for (QAction* action : {actionAdd_, actionDel_, actionClear_, actionDelDisk_}) {
        auto* button = new QPushButton(this);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        sideButtons_.push_back(button);
        side->addWidget(button);
    }
    side->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(ListView, 1);
    top->addLayout(side);
    auto* options = new QVBoxLayout;
    options->addWidget(labelFormats_);
    options->addWidget(FormatView);
    auto* boxes = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxSelectAll, CheckBoxShowTrack, CheckBoxJoin,
                                                      CheckBoxAllPoints})
        boxes->addWidget(w);
    boxes->addStretch(1);
    boxes->addWidget(ButtonConvert);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(options, 1);
    bottom->addLayout(boxes);
    auto* output = new QHBoxLayout;
    output->addWidget(labelOutput_);
    output->addWidget(EditOutputFolder, 1);
    output->addWidget(ButtonOutputFolder);
    output->addWidget(ButtonOutputDefault);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 3);
    layout->addLayout(bottom, 2);
    layout->addLayout(output);
    layout->addWidget(ProgressBar);
    layout->addWidget(labelStatus_);
    resize(720, 520);

    connect(actionAdd_, &QAction::triggered, this, [this] {
        const QStringList chosen = QFileDialog::getOpenFileNames(
            this, actionAdd_->text(), QString(), QString::fromStdString(GpsInfoManager().FilterText()));
        AddFiles(chosen);
    });
    connect(actionDel_, &QAction::triggered, this, [this] {
        const std::vector<int> rows = SelectedRows();
        // Removing from the highest row down keeps the remaining row numbers valid.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            Files->removeRow(*row);
        StartRouteTimer();
    });
    connect(actionClear_, &QAction::triggered, this, [this] {
        Files->removeRows(0, Files->rowCount());
        StartRouteTimer();
    });
    connect(actionDelDisk_, &QAction::triggered, this, &TFormGPSLog::DeleteFileFromDisk);
    connect(actionDelDiskLogs_, &QAction::triggered, this, &TFormGPSLog::DeleteAllLogsFromDisk);
    connect(actionShowExplorer_, &QAction::triggered, this, [this] {
        if (const QModelIndex current = ListView->currentIndex(); current.isValid())
            emit ShowInFolderRequested(Files->item(current.row())->text());
    });
    connect(ListView, &QTreeView::doubleClicked, actionShowExplorer_, &QAction::trigger);
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { StartRouteTimer(); });
    connect(Files, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        // Column 0 changes are tick changes, which alter the route to draw.
        if (item->column() == 0) StartRouteTimer();
    });
    connect(CheckBoxShowTrack, &QCheckBox::clicked, this, [this] { StartRouteTimer(); });
    connect(CheckBoxSelectAll, &QCheckBox::clicked, this, [this](bool checked) {
        for (int row = 0; row < Files->rowCount(); ++row)
            Files->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        // Clearing the selection leaves only the ticked rows in the route.
        ListView->clearSelection();
    });
    connect(ButtonConvert, &QPushButton::clicked, this, &TFormGPSLog::ConvertClick);
    connect(ButtonOutputFolder, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, Tr("GPSLog_OutputFolder"), EditOutputFolder->text());
        if (chosen.isEmpty()) return;
        WriteSetting(OutputFolderSetting, chosen.toStdString());
        ShowOutputFolder();
    });
    connect(ButtonOutputDefault, &QPushButton::clicked, this, [this] {
        WriteSetting(OutputFolderSetting, "");
        ShowOutputFolder();
    });
    connect(&timerInfo_, &QTimer::timeout, this, &TFormGPSLog::FillInfo);
    timerDrawRoute_.setSingleShot(true);
    connect(&timerDrawRoute_, &QTimer::timeout, this, &TFormGPSLog::DrawRoute);
    job_.OnProgress = [this](const TJobProgress& progress) {
        // The maximum is at least 1, so an empty total shows an empty bar rather than a busy
        // indicator.
        ProgressBar->setMaximum(static_cast<int>(std::max<int64_t>(1, progress.Total)));
        ProgressBar->setValue(static_cast<int>(progress.Done));
    };
    job_.OnDone = [this](const TResult&) { FinishConvert(); };
    ApplyLanguage();
    RestorePlacement(*this, WindowName);
}

TFormGPSLog::~TFormGPSLog() {
    job_.Stop();
}

void TFormGPSLog::AddAction(QAction*& action, const char* name, const QKeySequence& key) {
    action = new QAction(this);
    action->setObjectName(name);
    action->setShortcut(key);
    // Shortcuts work only while the list or its children have focus, so Delete and Return act
    // nowhere else in the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView->addAction(action);
}

void TFormGPSLog::ApplyLanguage() {
    setWindowTitle(Tr("GPSLog_Title"));
    Files->setHorizontalHeaderLabels(
        {Tr("File"), Tr("Points"), Tr("FileList_Col_Duration"),
         Tr("FileList_Col_Track") + ", " +
             Tr(ReadSettingBool("useImperialUnits", false) ? "Miles" : "Kmeters")});
    labelFormats_->setText(Tr("GPSLog_Convert") + ":");
    CheckBoxSelectAll->setText(Tr("GPSLog_SelectAll"));
    CheckBoxShowTrack->setText(Tr("GPSLog_ShowTrack"));
    CheckBoxJoin->setText(Tr("GPSLog_JoinToOneFile"));
    CheckBoxAllPoints->setText(Tr("GPSLog_AllPoints"));
    ButtonConvert->setText(Converting() ? Tr("Cancel") : Tr("GPSLog_Convert"));
    labelOutput_->setText(Tr("GPSLog_OutputFolder") + ":");
    EditOutputFolder->setPlaceholderText(Tr("GPSLog_OutputBesideLogs"));
    ButtonOutputFolder->setText(Tr("GPSLog_OutputChoose"));
    ButtonOutputDefault->setText(Tr("GPSLog_OutputDefault"));
    ShowOutputFolder();
    for (QAction* action : ListView->actions())
        action->setText(Tr(action->objectName().toUtf8().constData()));
    for (size_t k = 0; k < sideButtons_.size(); ++k) {
        QAction* action = ListView->actions()[static_cast<int>(k)];
        sideButtons_[k]->setIcon(LoadPictureIcon(action->objectName() + ".bmp"));
        sideButtons_[k]->setToolTip(action->text());
        sideButtons_[k]->setAccessibleName(action->text());
        sideButtons_[k]->setFixedWidth(32);
    }
}

void TFormGPSLog::ShowConverter(const std::vector<std::string>& paths) {
    // An existing list is kept; paths are added, without ticks, only when the list is empty.
    if (Files->rowCount() == 0)
        for (const std::string& path : paths) {
            auto* item = new QStandardItem(QString::fromStdString(path));
            item->setCheckable(true);
            Files->appendRow({item, new QStandardItem, new QStandardItem, new QStandardItem});
        }
    // On first show the window is placed 30 px right of and 70 px below the owner, and no taller
    // than the owner minus 10 px.
    if (!isVisible() && parentWidget() != nullptr) {
        const QRect owner = parentWidget()->geometry();
        move(owner.left() + 30, owner.top() + 70);
        resize(width(), std::min(height(), owner.height() - 10));
    }
    Files->sort(0);
    show();
    raise();
    activateWindow();
    // The info timer starts once and keeps running; FillInfo sets its pace.
    if (!timerInfo_.isActive()) timerInfo_.start(500);
    StartRouteTimer();
}

void TFormGPSLog::AddFiles(const QStringList& files) {
    ListView->clearSelection();
    QString last;
    for (const QString& file : files) {
        // Paths of 255 characters or more, and files that no longer exist, are skipped; new rows
        // start ticked.
        if (file.size() >= 255 || !QFileInfo::exists(file)) continue;
        auto* item = new QStandardItem(file);
        item->setCheckable(true);
        item->setCheckState(Qt::Checked);
        Files->appendRow({item, new QStandardItem, new QStandardItem, new QStandardItem});
        last = file;
    }
    // After sorting, the last file added becomes current and is scrolled into view.
    if (!last.isEmpty()) SortAndSelectLast(last);
    if (!timerInfo_.isActive()) timerInfo_.start(500);
}

void TFormGPSLog::SortAndSelectLast(const QString& last) {
    Files->sort(0);
    const auto found = Files->findItems(last);
    if (found.isEmpty()) return;
    // When the same path appears more than once, the last matching row is chosen.
    const QModelIndex index = found.back()->index();
    ListView->setCurrentIndex(index);
    ListView->scrollTo(index);
}

QStringList TFormGPSLog::Paths() const {
    QStringList paths;
    for (int row = 0; row < Files->rowCount(); ++row)
        paths << Files->item(row)->text();
    return paths;
}

int TFormGPSLog::RowsWithoutInfo() const {
    int count = 0;
    for (int row = 0; row < Files->rowCount(); ++row)
        count += Files->item(row, 1)->text().isEmpty() ? 1 : 0;
    return count;
}

std::vector<int> TFormGPSLog::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : ListView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Sorted in ascending order, so callers can walk backward when removing or take the first row
    // as the reference.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormGPSLog::FillInfo() {
    // The 1 s pace is restored on each tick and drops to 1 ms only after a row was filled. Rows
    // therefore load back to back, and the timer falls back to 1 s polling once no row is left.
    timerInfo_.setInterval(1000);
    if (!isVisible() || Converting()) return;
    for (int row = 0; row < Files->rowCount(); ++row) {
        // Rows with any text in the points column, "error" included, are not loaded again.
        if (!Files->item(row, 1)->text().isEmpty()) continue;
        const auto model = LoadModel(Files->item(row)->text().toStdString(), true);
        if (model) {
            const bool imperial = ReadSettingBool("useImperialUnits", false);
            Files->item(row, 1)->setText(QString::number(model->PointCount()));
            Files->item(row, 2)->setText(SpanText(model->EndTime - model->StartTime));
            // The length is scaled by 0.001 for kilometres or by 0.000621371192 for miles, so a
            // Length of 5000 shows 5.0 or 3.1.
            Files->item(row, 3)->setText(
                QString::number(model->Length() * (imperial ? 0.000621371192 : 0.001), 'f', 1));
        } else {
            Files->item(row, 1)->setText(Tr("error"));
        }
        timerInfo_.setInterval(1); // the next row at once
        return;
    }
}

void TFormGPSLog::StartRouteTimer() {
    // Each change restarts the timer, so a burst of edits ends in a single draw.
    timerDrawRoute_.stop();
    int marked = 0;
    for (int row = 0; row < Files->rowCount(); ++row)
        marked += Files->item(row)->checkState() == Qt::Checked ||
                  ListView->selectionModel()->isRowSelected(row, {});
    // The wait is longer when several logs are marked, since drawing then loads more files.
    timerDrawRoute_.setInterval(marked > 1 ? 500 : 100);
    // Nothing is drawn while converting or while Show Track is off.
    if (CheckBoxShowTrack->isChecked() && !Converting()) timerDrawRoute_.start();
}

void TFormGPSLog::DrawRoute() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    TRouteModels models;
    std::vector<bool> selected;
    for (int row = 0; row < Files->rowCount(); ++row) {
        const bool isSelected = ListView->selectionModel()->isRowSelected(row, {});
        if (!isSelected && Files->item(row)->checkState() != Qt::Checked) continue;
        // Unreadable logs are dropped, so models and selected stay parallel to each other but not
        // to the rows.
        if (auto model = LoadModel(Files->item(row)->text().toStdString(), false)) {
            models.push_back(std::move(model));
            selected.push_back(isSelected);
        }
    }
    // A single route has nothing to stand out from, so it is not marked as selected.
    if (models.size() == 1) selected[0] = false;
    QApplication::restoreOverrideCursor();
    emit RouteRequested(models, selected);
}

void TFormGPSLog::ShowOutputFolder() {
    const QString chosen = QString::fromStdString(ReadSetting(OutputFolderSetting));
    EditOutputFolder->setText(chosen);
    EditOutputFolder->setToolTip(chosen.isEmpty() ? Tr("GPSLog_OutputBesideLogs") : chosen);
    // The default button is enabled only when a folder is set; SetBusy keeps the same rule.
    ButtonOutputDefault->setEnabled(!chosen.isEmpty());
}

void TFormGPSLog::SetBusy(bool busy) {
    CheckBoxSelectAll->setEnabled(!busy);
    ListView->setEnabled(!busy);
    FormatView->setEnabled(!busy);
    CheckBoxJoin->setEnabled(!busy);
    CheckBoxAllPoints->setEnabled(!busy);
    ButtonOutputFolder->setEnabled(!busy);
    ButtonOutputDefault->setEnabled(!busy && !EditOutputFolder->text().isEmpty());
    for (QPushButton* b : sideButtons_)
        b->setEnabled(!busy);
    ProgressBar->setVisible(busy);
    ButtonConvert->setText(busy ? Tr("Cancel") : Tr("GPSLog_Convert"));
}

void TFormGPSLog::ConvertClick() {
    if (Converting()) {
        // While a conversion runs, the button acts as Cancel.
        job_.Cancel();
        return;
    }
    converting_.clear();
    for (int row = 0; row < Files->rowCount(); ++row)
        if (Files->item(row)->checkState() == Qt::Checked)
            converting_.push_back(Files->item(row)->text().toStdString());
    if (converting_.empty()) {
        prompt_.ShowWarning(Translate("GPSLog_Title"), TResult::Error("GPSLog_SelectToProcess"));
        return;
    }
    TLogConvertOptions options;
    const TGpsInfoFormats& all = ExportFormats();
    for (int row = 0; row < Formats->rowCount(); ++row)
        if (Formats->item(row)->checkState() == Qt::Checked) options.Formats.push_back(all[row].get());
    options.Join = CheckBoxJoin->isChecked();
    options.AllPoints = CheckBoxAllPoints->isChecked();
    options.Overwrite = true;
    options.OutputFolder = ReadSetting(OutputFolderSetting);
    options.OutputSubfolder = DefaultOutputSubfolder;
    timerDrawRoute_.stop();
    // The job fills result_ through a raw pointer and FinishConvert reads it, so it must live
    // until the job ends.
    result_ = std::make_unique<TLogConvertResult>();
    ProgressBar->setMaximum(std::max(1, static_cast<int>(converting_.size())));
    ProgressBar->setValue(0);
    // The job copies the options and the path list, so later edits to the list do not reach it.
    job_.Start([options, files = converting_, result = result_.get()](TJobControl& control) {
        TGpsManagerLoader loader(GpsInfoManager());
        const auto count = static_cast<int64_t>(files.size());
        *result = ConvertLogs(files, options, loader, [&](const TLogConvertProgress& step) {
            // Progress counts the files reached, whether read or unreadable: the third of five
            // reports 3 of 5. Returning false tells ConvertLogs to stop once the job is cancelled.
            if (step.Stage == TLogConvertStage::FileRead || step.Stage == TLogConvertStage::FileUnreadable)
                control.Progress(static_cast<int64_t>(step.FileIndex) + 1, count);
            return !control.Cancelled();
        });
        return result->Cancelled ? TResult::Cancel() : TResult();
    });
    SetBusy(true);
}

void TFormGPSLog::FinishConvert() {
    // The result is moved out and result_ freed before anything else.
    const TLogConvertResult result = std::move(*result_);
    result_.reset();
    SetBusy(false);
    // Every row handed over is unticked, read or not; a cancelled run keeps the rest ticked.
    const size_t done =
        result.Cancelled ? result.FilesRead + result.UnreadableFiles.size() : converting_.size();
    for (size_t k = 0; k < std::min(done, converting_.size()); ++k)
        for (QStandardItem* item : Files->findItems(QString::fromStdString(converting_[k])))
            item->setCheckState(Qt::Unchecked);
    converting_.clear();
    TResult failures;
    for (const TConvertedOutput& output : result.Outputs)
        if (!output.Written && !output.Result.Ok())
            failures.Text(output.Path.string() + ": " + RenderResult(output.Result, " "));
    if (!failures.Ok()) prompt_.ShowWarning(Translate("GPSLog_Title"), failures);
    // The status shows how many outputs were reported, written or not.
    labelStatus_->setText(QString("%1: %2").arg(Tr("GPSLog_Convert")).arg(result.Outputs.size()));
    // With Join, the single output is shown in its folder.
    if (CheckBoxJoin->isChecked() && !result.LastWritten.empty())
        emit ShowInFolderRequested(QString::fromStdString(result.LastWritten.string()));
}

void TFormGPSLog::DeleteLog(const std::string& log) {
    // Missing files and failed removals are ignored.
    std::error_code ignored;
    for (const std::string& file : LogFilesToDelete(log, ConverterOutputFolder(log)))
        fs::remove(file, ignored);
}

void TFormGPSLog::DeleteFileFromDisk() {
    // Acts only on the current row, not the whole selection, and only after a yes/no prompt;
    // nothing happens while converting.
    const QModelIndex current = ListView->currentIndex();
    if (!current.isValid() || Converting()) return;
    const std::string log = Files->item(current.row())->text().toStdString();
    TResult question = TResult::Error("Mes_SureToDelFile");
    question.Text(log + " ?");
    if (!prompt_.AskYesNo(Translate("GPSLog_Title"), question)) return;
    DeleteLog(log);
    Files->removeRow(current.row());
}

void TFormGPSLog::DeleteAllLogsFromDisk() {
    if (Converting() || Files->rowCount() == 0) return;
    if (!prompt_.AskYesNo(Translate("GPSLog_Title"), TResult::Error("Mes_SureToDelAllGPSLogs", "?"))) return;
    // Every listed log is deleted, ticked or not. The file list is then asked to refresh, and the
    // window closes.
    for (const QString& path : Paths())
        DeleteLog(path.toStdString());
    Files->removeRows(0, Files->rowCount());
    emit RefreshFileListRequested();
    close();
}

void TFormGPSLog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && ListView->hasFocus()) {
        const std::vector<int> rows = SelectedRows();
        if (!rows.empty()) {
            // The first selected row decides: if it is unticked, all selected rows are ticked;
            // otherwise all are unticked.
            const bool tick = Files->item(rows.front())->checkState() != Qt::Checked;
            for (int row : rows)
                Files->item(row)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TFormGPSLog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormGPSLog::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    AddFiles(files);
}

void TFormGPSLog::closeEvent(QCloseEvent* event) {
    // The conversion ends with the window; outputs already written stay complete.
    if (Converting()) {
        // The job is stopped before result_, which it writes through a pointer, is freed.
        job_.Stop();
        result_.reset();
        converting_.clear();
        SetBusy(false);
    }
    timerInfo_.stop();
    timerDrawRoute_.stop();
    SavePlacement(*this, WindowName);
    QWidget::closeEvent(event);
}

} // namespace korvant
