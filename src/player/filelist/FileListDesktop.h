// The file list's dialogs and desktop calls as the running program makes them.
#pragma once

#include "player/filelist/FileListPanel.h"

#include <QStringList>
#include <string_view>

namespace korvant {

TFileListDialogs DesktopFileListDialogs(QWidget* parent);

// "desc|pattern|desc|pattern|" as file dialog filters ("desc (pattern)").
QStringList DialogFilters(std::string_view pairs);

// Asks the desktop's file manager over D-Bus to show the file selected; false when none answered.
bool ShowFileInFileManager(const std::string& path);

} // namespace korvant
