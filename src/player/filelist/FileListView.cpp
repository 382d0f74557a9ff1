/*
 * Draws the file list itself: a QTableView over TFileListModel with fixed 18-pixel rows, movable
 * columns and a header that cuts long captions with "...". paintEvent paints every visible row
 * from the model's TListRow, including cell frames, icons loaded from pictures or drawn by hand,
 * texts fitted by FitCellText, and the focused row's dotted frame. Keys of the actions given to
 * SetKeyActions are claimed during ShortcutOverride and run in keyPressEvent; the Menu key and the
 * right button emit MenuRequested, and a left double click on a row emits RowActivated. Each click
 * or key records its modifiers for ExtendingSelection.
 */
#include "player/filelist/FileListView.h"

#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListColumns.h"
#include "player/filelist/FileListModel.h"
#include "views/Pictures.h"

#include "views/Colors.h"
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include <QPainterPath>
#include <QPalette>
#include <QStyleOptionHeader>

namespace korvant {

namespace {

// This is also the size FitCellText starts from before shrinking.
constexpr int FontPixels = 14;
constexpr int SmallestFontPixels = 10;
constexpr int IconSize = 16;
// 16 + 2 = 18 pixels, which leaves one pixel around an icon drawn at (1,1) in its cell.
constexpr int RowHeight = IconSize + 2;

// Works on a copy, so the caller's font keeps its size.
QFont PixelFont(const QFont& base, int pixels) {
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

// Stand-ins for the list icons while their pictures are missing.
QImage DrawnIcon(int icon, qreal scale) {
    // The image is made in device pixels and marked with the ratio, so it paints at 16 logical
    // pixels; at scale 2 it holds 32×32 pixels.
    QImage image(QSize(IconSize, IconSize) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The index follows the order of icons_: 0 locked, 1 partly locked, 2 video warning, and
    // anything else gets the pin.
    switch (icon) {
    case 0:
    case 1: { // a padlock, pale when only some files are locked
        const QColor body = icon == 0 ? QColor(0xC8, 0x96, 0x1E) : QColor(0xE6, 0xCD, 0x8C);
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.6));
        // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the
        // ellipse as the shackle.
        p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
        p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
        p.setPen(QPen(body.darker(150), 1));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7), 1.5, 1.5);
        break;
    }
    case 2: { // a warning triangle
        QPainterPath path;
        path.moveTo(8, 1.5);
        path.lineTo(15, 14.5);
        path.lineTo(1, 14.5);
        path.closeSubpath();
        p.setPen(QPen(QColor(0xB0, 0x60, 0x00), 1));
        p.setBrush(QColor(0xFF, 0xB0, 0x20));
        p.drawPath(path);
        p.setPen(QPen(Qt::black, 1.8));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.5));
        break;
    }
    default: { // a position pin
        QPainterPath path;
        path.moveTo(8, 15);
        path.cubicTo(3, 9, 2.5, 7.5, 2.5, 6);
        path.arcTo(QRectF(2.5, 0.5, 11, 11), 180, -180);
        path.cubicTo(13.5, 7.5, 13, 9, 8, 15);
        p.setPen(QPen(QColor(0x1B, 0x6E, 0x20), 1));
        p.setBrush(QColor(0x3C, 0xB0, 0x44));
        p.drawPath(path);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(8, 6), 2.2, 2.2);
        break;
    }
    }
    return image;
}

// A header whose captions end in "..." when their column is too narrow (the style would cut a
// right-aligned caption at its start).
class TElidingHeader : public QHeaderView {
public:
    explicit TElidingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid()) return;
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        // The alignment comes from the model, so right-aligned columns keep their alignment once
        // elided.
        option.textAlignment =
            Qt::Alignment(model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        // The header margin applies on both sides, so the caption is elided to the width that
        // remains between them.
        const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
        option.text = fontMetrics().elidedText(model()->headerData(logicalIndex, Qt::Horizontal).toString(),
                                               Qt::ElideRight, rect.width() - margin);
        // Every section is drawn as a middle section, so the style draws no first or last variant.
        option.position = QStyleOptionHeader::Middle;
        // Saving and restoring the painter keeps any state the style changes from reaching the
        // next section.
        painter->save();
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
    }
};

} // namespace

// With shrink, sizes 14, 12 and 10 are tried in turn and the first whose advance is strictly below
// width wins. For example, with width 60, a text 70 px wide at 14 and 58 px at 12 returns size 12.
// Without shrink, only 14 is tried. If nothing fits, the text is cut at the last size tried: 10
// with shrink, 14 without.
TFittedText FitCellText(const QString& text, const QFont& font, int width, bool shrink) {
    TFittedText fitted{FontPixels, text};
    if (shrink) {
        for (int pixels = FontPixels; pixels >= SmallestFontPixels; pixels -= 2) {
            fitted.PixelSize = pixels;
            if (QFontMetrics(PixelFont(font, pixels)).horizontalAdvance(text) < width) return fitted;
        }
    } else if (QFontMetrics(PixelFont(font, FontPixels)).horizontalAdvance(text) < width) {
        return fitted;
    }
    const QFontMetrics metrics(PixelFont(font, fitted.PixelSize));
    QString cut = text;
    // Characters are removed from the end until the text plus ".." is narrower than width; when
    // even ".." alone is too wide, the result is just "..".
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut + "..") >= width)
        cut.chop(1);
    fitted.Text = cut + "..";
    return fitted;
}

TFileListView::TFileListView(TFileListModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    setObjectName("ListView");
    setHorizontalHeader(new TElidingHeader(this));
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false); // the cells draw their own lines
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    // A 1-pixel minimum lets columns collapse to 1 px, such as the path column and the track
    // columns in video-only mode.
    header->setMinimumSectionSize(1);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // The creation widths are indexed by logical column.
    const TColumnWidths widths = FileListCreationWidths();
    for (int column = 0; column < FileListColumnCount; ++column)
        header->resizeSection(column, widths[static_cast<size_t>(column)]);
    // The ratio is read once, here; the icons are rendered for it.
    const qreal scale = devicePixelRatioF();
    static const char* const iconNames[] = {"FileList_icon_key.bmp", "FileList_icon_key_partial.bmp",
                                            "FileList_icon_video_warning.bmp", "FileList_icon_gps_found.bmp"};
    for (size_t i = 0; i < icons_.size(); ++i) {
        icons_[i] = LoadPicture(iconNames[i], QSize(IconSize, IconSize), scale);
        // An icon whose picture cannot be loaded is drawn by DrawnIcon under the same index.
        if (icons_[i].isNull()) icons_[i] = DrawnIcon(static_cast<int>(i), scale);
    }
    ApplyLanguage();
}

void TFileListView::ApplyLanguage() {
    // The face comes from the current language; Arial is used when no language is current (index
    // -1) or the language names no font.
    const int index = CurrentLanguageIndex();
    std::string face = index >= 0 ? Languages()[static_cast<size_t>(index)].Font : std::string();
    if (face.empty()) face = "Arial";
    font_ = QFont(QString::fromStdString(face));
    font_.setPixelSize(FontPixels);
    QFont headerFont = font_;
    // The header uses 12 px while cells use 14 px; FitHeaderTexts runs after this because caption
    // widths depend on the header's font.
    headerFont.setPixelSize(12);
    horizontalHeader()->setFont(headerFont);
    FitHeaderTexts();
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, ViewColor("colorListBG"));
    viewport()->setPalette(palette);
    viewport()->update();
}

int TFileListView::CaptionWidth(int column) const {
    if (model() == nullptr) return 0;
    const QHeaderView* header = horizontalHeader();
    const QString caption = model()->headerData(column, Qt::Horizontal).toString();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Adds a margin on each side plus 2 px: a 50-px caption with a margin of 4 needs 60 px.
    return header->fontMetrics().horizontalAdvance(caption) + 2 * margin + 2;
}

void TFileListView::FitHeaderTexts() {
    // A column never shows less than its own caption (long languages have long ones); wider
    // columns stay as they are, and the path column (1 px, a hidden helper) is left alone.
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        // Hidden columns and 1-px columns are never widened.
        if (header->isSectionHidden(column) || header->sectionSize(column) <= 1) continue;
        const int needed = CaptionWidth(column);
        if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
    }
}

int TFileListView::FocusedRow() const {
    const QModelIndex current = currentIndex();
    // Without a current index, the first selected row stands in for the focused row.
    if (current.isValid()) return current.row();
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> TFileListView::SelectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows() follows the order of selection, so the rows are sorted to be ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFileListView::DrawIcon(QPainter& painter, int icon, const QPoint& at) const {
    // An index out of range, such as -1 for "no icon", draws nothing.
    if (icon < 0 || icon >= static_cast<int>(icons_.size())) return;
    painter.drawImage(QRect(at, QSize(IconSize, IconSize)), icons_[static_cast<size_t>(icon)]);
}

void TFileListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QColor background = ViewColor("colorListBG");
    const QColor grid = ViewColor("colorListGrid");
    const QColor selectedBackground = ViewColor("colorListSelBG");
    const QColor text = ViewColor("colorListText");
    const QColor selectedText = ViewColor("colorListSelText");
    // The whole damaged area is cleared first, so the space below the last row shows the
    // background.
    painter.fillRect(event->rect(), background);

    const QHeaderView* header = horizontalHeader();
    TFileManager* manager = model_->FileManager();
    // Read once per paint: when any item is locked, the name text of every row is indented.
    const bool anyLocked = manager != nullptr && manager->HasLockedItems();
    // The right edge of the last column in viewport coordinates, after horizontal scrolling.
    const int rowEnd = header->length() - header->offset();
    const int focused = FocusedRow();
    const int rows = model_->rowCount();
    // rowAt gives -1 when the area's top is outside the rows; painting then starts at row 0.
    int first = rowAt(event->rect().top());
    if (first < 0) first = 0;
    for (int row = first; row < rows; ++row) {
        const int top = rowViewportPosition(row);
        if (top > event->rect().bottom()) break;
        // The row rectangle spans all columns and is shifted by the horizontal scroll offset.
        const QRect rowRect(-header->offset(), top, header->length(), rowHeight(row));
        const bool selected = selectionModel() != nullptr && selectionModel()->isRowSelected(row, {});
        if (selected) {
            painter.fillRect(rowRect, selectedBackground);
            painter.setPen(grid);
            // Selected rows get one fill and one frame across all columns; the -1 offset lays the
            // frame's top and left over the neighbouring lines.
            painter.drawRect(rowRect.adjusted(-1, -1, 0, 0));
        }
        const TListRow data = model_->Row(row);
        const bool statusRow = TFileListModel::IsStatusRow(data);
        const int texts = 1 + static_cast<int>(data.SubTexts.size());
        // Visual positions are mapped to logical columns, so moved columns paint where the user
        // put them.
        for (int position = 0; position < std::min(texts, FileListColumnCount); ++position) {
            const int column = header->logicalIndex(position);
            // Columns past the row's texts are skipped and get neither fill nor frame.
            if (column < 0 || column >= texts) continue;
            QRect cell(header->sectionViewportPosition(column), top, header->sectionSize(column),
                       rowRect.height());
            // The status text's cell stretches over all following columns and is left-aligned, as
            // checked further down.
            if (statusRow && column == 1) cell.setRight(rowEnd - 1); // the status text takes the rest
            if (!selected) {
                painter.fillRect(cell, background);
                painter.setPen(grid);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            }
            // Cells 7 px wide or narrower, such as 1-px columns, get only their background and
            // frame.
            if (cell.width() <= 7) continue;
            // Column 0 shows Image, column 1 DurationImage and the distance column DistanceImage;
            // -1 means no icon.
            const int icon = column == 0                        ? data.Image
                             : column == 1                      ? data.DurationImage
                             : column == FileListDistanceColumn ? data.DistanceImage
                                                                : -1;
            int left = cell.left() + 3;
            if (icon >= 0) {
                DrawIcon(painter, icon, cell.topLeft() + QPoint(1, 1));
                // Text starts past the 16-px icon: 17 px in, or 14 px in the distance column.
                left = cell.left() + (column == FileListDistanceColumn ? 14 : 17);
            } else if (column == 0 && anyLocked) {
                left = cell.left() + 17; // names stay aligned with the locked ones
            }
            const QRect textRect(left, cell.top(), cell.right() - 3 - left, cell.height());
            if (textRect.width() <= 0) continue;
            const QString cellText = TFileListModel::CellText(data, column);
            const TFittedText fitted =
                FitCellText(cellText, font_, textRect.width(), column != FileListPathColumn);
            painter.setFont(PixelFont(font_, fitted.PixelSize));
            painter.setPen(selected ? selectedText : text);
            const bool right = FileListColumnRightAligned(column) && !(statusRow && column == 1);
            painter.drawText(textRect, Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft),
                             fitted.Text);
        }
        // The dotted frame is drawn last, so it lies over the cells of the focused row.
        if (row == focused) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(text, 1, Qt::DotLine));
            painter.drawRect(rowRect.adjusted(0, 0, -1, -1));
        }
    }
}

QAction* TFileListView::KeyAction(const QKeyEvent& event) const {
    // Return and the keypad's Enter both run the Enter item.
    const Qt::Key key = event.key() == Qt::Key_Return ? Qt::Key_Enter : static_cast<Qt::Key>(event.key());
    const QKeySequence pressed(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, key));
    for (QAction* action : keyActions_) {
        // Disabled actions are skipped, so their keys reach the table's own handling.
        if (!action->isEnabled()) continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch) return action;
    }
    return nullptr;
}

bool TFileListView::event(QEvent* event) {
    // The list's own keys win over the window's shortcuts while the list has the focus.
    if (event->type() == QEvent::ShortcutOverride && KeyAction(*static_cast<QKeyEvent*>(event)) != nullptr) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void TFileListView::keyPressEvent(QKeyEvent* event) {
    // Recorded before handling, so selection changes caused by this key see its modifiers.
    inputModifiers_ = event->modifiers();
    if (QAction* action = KeyAction(*event)) {
        action->trigger();
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        const int row = FocusedRow();
        const QRect rect = row >= 0 ? visualRect(model_->index(row, 0)) : QRect();
        // The menu opens at the centre of the focused row's first cell, or at (4,4) in the
        // viewport when there is no row.
        emit MenuRequested(viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint(4, 4)));
        return;
    }
    QTableView::keyPressEvent(event);
}

void TFileListView::mousePressEvent(QMouseEvent* event) {
    inputModifiers_ = event->modifiers();
    QTableView::mousePressEvent(event);
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    inputModifiers_ = event->modifiers();
    QTableView::mouseDoubleClickEvent(event);
    // The table handles the double click first; RowActivated follows only for the left button on a
    // row, not on empty space.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) emit RowActivated(index.row());
}

void TFileListView::contextMenuEvent(QContextMenuEvent* event) {
    emit MenuRequested(event->globalPos());
}

} // namespace korvant
