/*
 * Adapts the file manager's items to a flat Qt table without caching any row contents. Only the
 * row count rows_ is stored, and every data call asks the manager to fill the row again.
 * SyncRowCount grows or shrinks rows_ at the tail with insert and remove notifications, while
 * RowsChanged tells views that every cell may differ. Column 0 shows a row's caption and column n
 * its (n-1)th sub-text. Header captions come from SetColumnCaptions and alignment from the column
 * helpers.
 */
#include "player/filelist/FileListModel.h"

#include "library/FileManager.h"
#include "player/filelist/FileListColumns.h"

namespace korvant {

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TFileListModel::SetFileManager(TFileManager* manager) {
    // The reset empties the table first, dropping the view's old selection; the new manager's
    // count then arrives as an insert.
    beginResetModel();
    manager_ = manager;
    rows_ = 0;
    endResetModel();
    SyncRowCount();
}

bool TFileListModel::SyncRowCount() {
    // No manager counts as zero items.
    const int count = manager_ != nullptr ? manager_->ItemCount() : 0;
    if (count == rows_) return false;
    if (count > rows_) {
        // Example: 3 shown rows and 5 items insert rows 3..4, while 5 shown rows and 2 items
        // remove rows 2..4. rows_ changes between the begin and end calls.
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    }
    return true;
}

void TFileListModel::RowsChanged() {
    // Skipped when the table is empty, since index(-1, ...) would be invalid.
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, FileListColumnCount - 1));
}

TListRow TFileListModel::Row(int row) const {
    // Rows past rows_ are never fetched, even when the manager already has them, so data stays in
    // step with the count the view knows.
    if (manager_ == nullptr || row < 0 || row >= rows_) return {};
    return manager_->FillListRow(row);
}

QString TFileListModel::CellText(const TListRow& row, int column) {
    if (column == 0) return QString::fromStdString(row.Caption);
    // Column 1 maps to SubTexts[0]. A missing sub-text, as in the one-text status row, shows as
    // blank.
    const size_t sub = static_cast<size_t>(column - 1);
    return sub < row.SubTexts.size() ? QString::fromStdString(row.SubTexts[sub]) : QString();
}

void TFileListModel::SetColumnCaptions(const QStringList& captions) {
    captions_ = captions;
    emit headerDataChanged(Qt::Horizontal, 0, FileListColumnCount - 1);
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FileListColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    // Only display text is supplied; every other role gets an invalid variant, so Qt's defaults
    // apply.
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return CellText(Row(index.row()), index.column());
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= FileListColumnCount) return {};
    // Until SetColumnCaptions runs there may be fewer captions than columns, and the missing ones
    // are blank.
    if (role == Qt::DisplayRole) return section < captions_.size() ? captions_[section] : QString();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (FileListColumnRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

} // namespace korvant
