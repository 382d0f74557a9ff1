/*
 * Gives the file list's eight columns their designed widths, caption keys and alignment. It also
 * moves the user's widths and column order between a QHeaderView and the settings. A setting is
 * kept only where it differs from the design array it is compared with, so untouched columns leave
 * no keys. Widths are keyed by logical column and order by visual position, with the same key
 * scheme used for reading and writing.
 */
#include "player/filelist/FileListColumns.h"

#include "infra/Reg.h"

#include <QHeaderView>
#include <algorithm>

namespace korvant {

namespace {
// For example, "col3_w" holds logical column 3's width, while "col3_i" holds which logical column
// stands at visual position 3.
std::string WidthName(int column) {
    return "col" + std::to_string(column) + "_w";
}
std::string OrderName(int position) {
    return "col" + std::to_string(position) + "_i";
}
} // namespace

TColumnWidths FileListDesignWidths() {
    return {113, 45, 95, 54, 38, 36, 43, 62};
}

TColumnWidths FileListCreationWidths() {
    TColumnWidths widths = FileListDesignWidths();
    // The name column gains the path column's width less 13: 113 + 36 - 13 = 136. The path column
    // is then squeezed to 1, and every other column gains 2.
    widths[FileListNameColumn] += widths[FileListPathColumn] - 13;
    for (int column : {1, 2, 3, 4, 6, 7})
        widths[column] += 2;
    widths[FileListPathColumn] = 1;
    return widths;
}

bool FileListColumnRightAligned(int column) {
    return column != FileListNameColumn && column != FileListPathColumn;
}

std::string FileListColumnKey(int column, bool imperialUnits) {
    switch (column) {
    case 0:
        return "FileList_Col_Name";
    case 1:
        return "FileList_Col_Duration";
    case 2:
        return "FileList_Col_DateTime";
    case 3:
        return "FileList_Col_Track";
    case 4:
        return imperialUnits ? "MilesPerH" : "KmetersPerH";
    case 5:
        return "FileList_Col_FilePath";
    case 6:
        return "Mb";
    default:
        return "FileList_Col_PictSize";
    }
}

void RestoreColumnLayout(QHeaderView& header, const TColumnWidths& design) {
    for (int column = 0; column < FileListColumnCount; ++column) {
        const int width = ReadSettingInt(WidthName(column), -1);
        if (width < 0) continue;
        // A stored width equal to the design is removed from the settings rather than applied.
        if (width == design[static_cast<size_t>(column)])
            DeleteSetting(WidthName(column));
        else
            header.resizeSection(column, std::max(1, width));
    }
    for (int position = 0; position < FileListColumnCount; ++position) {
        // A missing key defaults to the position itself, meaning no move. Positions are filled in
        // ascending order.
        const int column = ReadSettingInt(OrderName(position), position);
        if (column < 0 || column >= FileListColumnCount) continue; // names no column
        const int from = header.visualIndex(column);
        if (from != position) header.moveSection(from, position);
    }
}

void SaveColumnLayout(const QHeaderView& header, const TColumnWidths& design) {
    for (int position = 0; position < FileListColumnCount; ++position) {
        const int column = header.logicalIndex(position);
        if (column < 0) continue;
        // The width is kept at least 1, as in RestoreColumnLayout, so the two agree on what equals
        // the design.
        const int width = std::max(1, header.sectionSize(column));
        if (width == design[static_cast<size_t>(column)])
            DeleteSetting(WidthName(column));
        else
            WriteSettingInt(WidthName(column), width);
        if (column == position)
            DeleteSetting(OrderName(position));
        else
            WriteSettingInt(OrderName(position), column);
    }
}

} // namespace korvant
