// The grouping window: the file list's rows with check boxes; the ticked entries are joined into
// the first of them, while their routes are previewed on the map.
#pragma once

#include "library/ui/RouteModels.h"

#include <QDialog>
#include <QTimer>

class QAbstractItemModel;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace korvant {

class TFileManager;

class TFormGroup : public QDialog {
    Q_OBJECT
public:
    explicit TFormGroup(QWidget* owner = nullptr);

    // Copies the main list's columns and rows (those in `selectedRows` ticked, and `row` too when
    // it is 0 or more) and starts the route preview.
    void FillGrouping(int row, const QAbstractItemModel& list, const std::vector<int>& selectedRows,
                      TFileManager& manager);
    // Fills the window and shows it modally beside its owner.
    void ShowGrouping(int row, const QAbstractItemModel& list, const std::vector<int>& selectedRows,
                      TFileManager& manager);
    std::vector<int> TickedRows() const;

    QTreeView* ListView = nullptr;
    QStandardItemModel* Rows = nullptr;
    QPushButton* ButtonGroup = nullptr;
    QPushButton* ButtonClose = nullptr;

public slots:
    void ApplyLanguage();
    void ButtonGroupClick();

signals:
    // The ticked entries' tracks; `selected` marks the highlighted ones.
    void RouteRequested(const korvant::TRouteModels& models, const std::vector<bool>& selected);

protected:
    // The window sees Space before the list does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartRouteTimer();
    void DrawRoute();

    TFileManager* manager_ = nullptr;
    QTimer timerDrawRoute_;
};

} // namespace korvant
