/*
 * Copies the rows of another list model into a checkable list of its own, ticks the rows passed
 * in, and lets the user tick the items that the file manager should merge into one. Any click or
 * tick change restarts a single-shot timer. When the timer fires, the dialog loads the tracks of
 * every ticked item and emits them for the map, marking those in selected rows as highlighted.
 * ShowGrouping fills the list, places the dialog near its owner and runs it modally. The Group
 * button merges the ticked rows. DrawRoute and ButtonGroupClick do nothing with the manager until
 * FillGrouping has stored it.
 */
#include "library/ui/FormGroup.h"

#include "library/FileManager.h"
#include "library/ui/ToolWindow.h"
#include "telemetry/GpsInfoManager.h"
#include "telemetry/TelemetryLoad.h"
#include "views/Pictures.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvant {

TFormGroup::TFormGroup(QWidget* owner) : QDialog(owner) {
    setObjectName("FormGroup");
    setWindowIcon(LoadPictureIcon("N_FileList_Group_With.bmp"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    Rows = new QStandardItemModel(this);
    ListView = new QTreeView(this);
    ListView->setObjectName("ListView");
    ListView->setModel(Rows);
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->setSectionsClickable(false);
    // The filter lets Space tick or untick every selected row at once, as eventFilter below
    // handles it.
    ListView->installEventFilter(this);
    ButtonGroup = new QPushButton(this);
    ButtonGroup->setDefault(true);
    ButtonClose = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonGroup);
    buttons->addStretch(1);
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView, 1);
    layout->addLayout(buttons);
    resize(760, 420);
    connect(ButtonGroup, &QPushButton::clicked, this, &TFormGroup::ButtonGroupClick);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListView, &QTreeView::clicked, this, &TFormGroup::StartRouteTimer);
    // This also fires for each setCheckState made while filling, so every tick change restarts the
    // draw delay.
    connect(Rows, &QStandardItemModel::itemChanged, this, [this] { StartRouteTimer(); });
    timerDrawRoute_.setSingleShot(true);
    connect(&timerDrawRoute_, &QTimer::timeout, this, &TFormGroup::DrawRoute);
    ApplyLanguage();
}

void TFormGroup::ApplyLanguage() {
    setWindowTitle(Tr("Grouping_Title"));
    ButtonGroup->setText(Tr("Grouping_Btn"));
    ButtonClose->setText(Tr("Cancel"));
}

// The copied rows keep the source row numbers, so the indices from TickedRows can be passed
// straight to the manager as item indices.
void TFormGroup::FillGrouping(int row, const QAbstractItemModel& list, const std::vector<int>& selectedRows,
                              TFileManager& manager) {
    manager_ = &manager;
    Rows->clear();
    const int columns = list.columnCount();
    Rows->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        auto* header = new QStandardItem(list.headerData(c, Qt::Horizontal).toString());
        header->setData(list.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole), Qt::TextAlignmentRole);
        Rows->setHorizontalHeaderItem(c, header);
    }
    for (int r = 0; r < list.rowCount(); ++r) {
        QList<QStandardItem*> cells;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = list.index(r, c);
            auto* cell = new QStandardItem(index.data().toString());
            cell->setData(index.data(Qt::DecorationRole), Qt::DecorationRole);
            cell->setData(index.data(Qt::TextAlignmentRole), Qt::TextAlignmentRole);
            cell->setEditable(false);
            cells << cell;
        }
        if (!cells.isEmpty()) {
            cells[0]->setCheckable(true);
            // Example: with row 3 and selectedRows {0, 5}, rows 0, 3 and 5 start ticked.
            const bool ticked =
                std::find(selectedRows.begin(), selectedRows.end(), r) != selectedRows.end() || r == row;
            cells[0]->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        }
        Rows->appendRow(cells);
    }
    for (int c = 0; c < columns; ++c)
        ListView->resizeColumnToContents(c);
    // A row of -1 or one past the end leaves no current row.
    if (row >= 0 && row < Rows->rowCount()) {
        ListView->setCurrentIndex(Rows->index(row, 0));
        ListView->scrollTo(Rows->index(row, 0));
    }
    StartRouteTimer();
}

void TFormGroup::ShowGrouping(int row, const QAbstractItemModel& list, const std::vector<int>& selectedRows,
                              TFileManager& manager) {
    FillGrouping(row, list, selectedRows, manager);
    if (QWidget* owner = parentWidget()) {
        move(owner->geometry().left() + 10, owner->geometry().top() + 50);
        // The height is capped at 10 pixels less than the owner's height.
        resize(width(), std::min(height(), owner->height() - 10));
    }
    ListView->setFocus();
    exec();
    // Stopping after exec keeps a pending redraw from firing once the dialog has closed.
    timerDrawRoute_.stop();
}

std::vector<int> TFormGroup::TickedRows() const {
    std::vector<int> rows;
    for (int r = 0; r < Rows->rowCount(); ++r)
        if (Rows->item(r)->checkState() == Qt::Checked) rows.push_back(r);
    return rows;
}

void TFormGroup::StartRouteTimer() {
    timerDrawRoute_.stop();
    // Each call restarts the delay, so quick ticking draws only once after a pause. With two or
    // more ticked rows the delay is 1000 ms, otherwise 100 ms.
    timerDrawRoute_.start(TickedRows().size() > 1 ? 1000 : 100);
}

void TFormGroup::DrawRoute() {
    if (manager_ == nullptr) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    TRouteModels models;
    std::vector<bool> selected;
    TGpsManagerLoader loader(GpsInfoManager());
    for (int r : TickedRows()) {
        TFileItem item;
        manager_->GetItem(r, item);
        // A file item can hold several tracks, and each one's highlight comes from its row's
        // selection.
        const bool isSelected = ListView->selectionModel()->isRowSelected(r, {});
        for (const TFileItemSubitem& f : item.Files) {
            // Subitems without a track path, and tracks whose load gives no model, add nothing to
            // the map.
            if (f.Track.Path.empty()) continue;
            auto load =
                TMovingInfo::LoadFromFile(f.Track.Path, false, f.Track.TrackEnd, f.Track.Duration, loader);
            if (load.Model) {
                models.push_back(std::move(load.Model));
                selected.push_back(isSelected);
            }
        }
    }
    // A lone track is never highlighted.
    if (models.size() == 1) selected[0] = false;
    QApplication::restoreOverrideCursor();
    emit RouteRequested(models, selected);
}

void TFormGroup::ButtonGroupClick() {
    const std::vector<int> rows = TickedRows();
    // With fewer than two ticked rows nothing is merged, but the dialog still closes as accepted.
    if (rows.size() >= 2 && manager_ != nullptr) manager_->MergeItems(rows, true);
    accept();
}

bool TFormGroup::eventFilter(QObject* watched, QEvent* raw) {
    if (watched != ListView || raw->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, raw);
    auto* event = static_cast<QKeyEvent*>(raw);
    // Every selected row takes the opposite of the first selected row's state. Example: if the
    // first is ticked, all of them become unticked, whatever their own states were.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QModelIndexList selected = ListView->selectionModel()->selectedRows();
        if (!selected.isEmpty()) {
            const bool tick = Rows->item(selected.front().row())->checkState() != Qt::Checked;
            for (const QModelIndex& index : selected)
                Rows->item(index.row())->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    // Other key presses on the list return false, so the view still handles them itself.
    return false;
}

} // namespace korvant
