// The file list control: a table over the list model whose rows are drawn entirely here (colours
// from the translation tables, row icons, shrinking and cut texts, the status row, the focused
// row), with the list's own mouse and key rules.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QTableView>
#include <array>
#include <vector>

class QAction;
class QKeyEvent;

namespace korvant {

class TFileListModel;

// A cell text made to fit: the font's pixel size and the text, cut with ".." when even the
// smallest size is too wide.
struct TFittedText {
    int PixelSize = 14;
    QString Text;
};
// Sizes shrink from 14 in steps of 2 down to 10 when `shrink`; the text is narrower than `width`.
TFittedText FitCellText(const QString& text, const QFont& font, int width, bool shrink);

class TFileListView : public QTableView {
    Q_OBJECT
public:
    explicit TFileListView(TFileListModel* model, QWidget* parent = nullptr);

    // The focused row, else the first selected one, else -1.
    int FocusedRow() const;
    // Selected rows in ascending order.
    std::vector<int> SelectedRows() const;
    // Ctrl or Shift held at the last click or key: the selection changed without opening.
    bool ExtendingSelection() const { return inputModifiers_ & (Qt::ControlModifier | Qt::ShiftModifier); }
    // The pop-up menu's items with keys, run while the list has the focus.
    void SetKeyActions(std::vector<QAction*> actions) { keyActions_ = std::move(actions); }
    // Re-reads the fonts and colours of the current language.
    void ApplyLanguage();
    // Widens the columns whose caption does not fit.
    void FitHeaderTexts();
    // The width a column needs to show its whole caption.
    int CaptionWidth(int column) const;

signals:
    // Double click or Enter: open and play.
    void RowActivated(int row);
    // The context menu key or the right button.
    void MenuRequested(const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The enabled key action for the key, else null.
    QAction* KeyAction(const QKeyEvent& event) const;
    void DrawIcon(QPainter& painter, int icon, const QPoint& at) const;

    TFileListModel* model_;
    QFont font_;
    std::array<QImage, 4> icons_; // locked, partly locked, video warning, GPS found
    std::vector<QAction*> keyActions_;
    Qt::KeyboardModifiers inputModifiers_; // of the last click or key, for the selection rules
};

} // namespace korvant
