// The file list's columns: their design, the widths the window gives them at creation, and the
// layout (widths and order) the user leaves behind, kept in the settings.
#pragma once

#include <array>
#include <string>

class QHeaderView;

namespace korvant {

inline constexpr int FileListColumnCount = 8;
inline constexpr int FileListNameColumn = 0;
inline constexpr int FileListDistanceColumn = 3;
inline constexpr int FileListSpeedColumn = 4;
inline constexpr int FileListPathColumn = 5;

using TColumnWidths = std::array<int, FileListColumnCount>;

// Widths as designed, and after the widening at window creation (the name column takes the room
// of the hidden location column); the latter are what settings are compared with.
TColumnWidths FileListDesignWidths();
TColumnWidths FileListCreationWidths();
bool FileListColumnRightAligned(int column);
// The translation key of a column's caption.
std::string FileListColumnKey(int column, bool imperialUnits);

// "col<i>_w" and "col<p>_i" into the header; settings equal to the design are deleted.
void RestoreColumnLayout(QHeaderView& header, const TColumnWidths& design);
// The header's widths and order into the settings, deleting what equals the design.
void SaveColumnLayout(const QHeaderView& header, const TColumnWidths& design);

} // namespace korvant
