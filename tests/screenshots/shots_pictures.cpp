// A contact sheet of every picture the windows load: each at 16, 20 and 48 pixels, at screen
// scales 1 and 2, on the light grey of the windows and on a dark theme, drawn pixel for pixel so
// that blur and misalignment show.
#include "Screenshots.h"

#include "views/Pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace {

constexpr int sizes[] = {16, 20, 48};
constexpr qreal scales[] = {1.0, 2.0};
const QColor backgrounds[] = {QColor(0xf0, 0xf0, 0xf0), QColor(0x30, 0x30, 0x30)};
constexpr int nameWidth = 230;
constexpr int gap = 8;

int CellWidth(int size, qreal scale) {
    return static_cast<int>(size * scale) + gap;
}

} // namespace

KORVANT_SCREENSHOT("pictures") {
    QStringList names;
    for (const QFileInfo& file : QDir(":/pictures").entryInfoList(QDir::Files, QDir::Name))
        names << file.completeBaseName();

    int rowWidth = 0;
    for (int size : sizes)
        for (qreal scale : scales)
            rowWidth += CellWidth(size, scale);
    const int blockWidth = rowWidth + gap;
    const int rowHeight = 48 * 2 + gap;
    const int headerHeight = 24;
    QImage sheet(nameWidth + 2 * blockWidth, headerHeight + rowHeight * static_cast<int>(names.size()),
                 QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setPen(Qt::black);
    painter.drawText(QRect(4, 0, nameWidth, headerHeight), Qt::AlignVCenter, "16 / 20 / 48 px at 1x and 2x");

    for (int b = 0; b < 2; ++b)
        painter.fillRect(nameWidth + b * blockWidth, headerHeight, blockWidth, sheet.height() - headerHeight,
                         backgrounds[b]);
    int y = headerHeight;
    for (const QString& name : names) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, y, nameWidth - 8, rowHeight), Qt::AlignVCenter | Qt::TextWrapAnywhere,
                         name);
        for (int b = 0; b < 2; ++b) {
            int x = nameWidth + b * blockWidth + gap / 2;
            for (int size : sizes) {
                for (qreal scale : scales) {
                    QImage picture = korvant::LoadPicture(name, QSize(size, size), scale);
                    // Device pixels one to one: the sheet shows what a screen of that scale shows.
                    picture.setDevicePixelRatio(1.0);
                    painter.drawImage(x, y + gap / 2, picture);
                    x += CellWidth(size, scale);
                }
            }
        }
        y += rowHeight;
    }
    return sheet;
}

// The 16-pixel pictures at scale 1, each pixel shown eight times larger, to judge their crispness.
KORVANT_SCREENSHOT("pictures-16px-magnified") {
    constexpr int zoom = 8, cell = 16 * zoom + gap * 2, columns = 8;
    const QFileInfoList files = QDir(":/pictures").entryInfoList(QDir::Files, QDir::Name);
    const int rows = (static_cast<int>(files.size()) + columns - 1) / columns;
    QImage sheet(columns * cell, rows * (cell + 16), QImage::Format_ARGB32);
    sheet.fill(backgrounds[0]);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    for (int k = 0; k < files.size(); ++k) {
        const QString name = files[k].completeBaseName();
        const QImage picture = korvant::LoadPicture(name, QSize(16, 16), 1.0);
        const int x = (k % columns) * cell, y = (k / columns) * (cell + 16);
        painter.drawImage(QRect(x + gap, y + gap, 16 * zoom, 16 * zoom), picture);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, y + cell - 4, cell, 16), Qt::AlignCenter, name);
    }
    return sheet;
}

// The program icon at the sizes desktops ask for, on a light and a dark panel.
KORVANT_SCREENSHOT("program-icon") {
    constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};
    int width = gap;
    for (int size : iconSizes)
        width += size + gap;
    QImage sheet(width, 2 * (256 + 2 * gap), QImage::Format_ARGB32);
    for (int b = 0; b < 2; ++b) {
        QPainter painter(&sheet);
        const int top = b * (256 + 2 * gap);
        painter.fillRect(0, top, width, 256 + 2 * gap, backgrounds[b]);
        int x = gap;
        for (int size : iconSizes) {
            painter.drawImage(x, top + gap + 256 - size,
                              korvant::LoadPicture("korvant-player", QSize(size, size)));
            x += size + gap;
        }
    }
    return sheet;
}
