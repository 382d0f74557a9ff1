// The file list's rows as a table model: it asks the file manager for each row when the view
// needs it and keeps only the row count, never a copy of the library.
#pragma once

#include "library/LibraryRows.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace korvant {

class TFileManager;

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TFileListModel(QObject* parent = nullptr);

    // The manager the rows come from; none gives an empty list.
    void SetFileManager(TFileManager* manager);
    TFileManager* FileManager() const { return manager_; }
    // Makes the row count follow the manager's item count; true when it changed. Rows are added
    // or taken at the end so the selection of the rows that stay is kept.
    bool SyncRowCount();
    // Every row's texts may have changed.
    void RowsChanged();
    // One row as the manager fills it; an empty row outside the list.
    TListRow Row(int row) const;
    // A row with a single sub-text is the status row of a busy manager.
    static bool IsStatusRow(const TListRow& row) { return row.SubTexts.size() == 1; }
    static QString CellText(const TListRow& row, int column);

    void SetColumnCaptions(const QStringList& captions);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TFileManager* manager_ = nullptr;
    int rows_ = 0;
    QStringList captions_;
};

} // namespace korvant
