// What every tool window shares: translated texts, and a size and position kept in the settings
// under the window's name.
#pragma once

#include "infra/Reg.h"
#include "infra/Translate.h"
#include "views/ViewText.h"

#include <QByteArray>
#include <QDir>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

namespace korvant {

inline void RestorePlacement(QWidget& window, const char* name) {
    const std::string saved = ReadSetting(std::string(name) + "Placement");
    if (!saved.empty()) {
        window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)));
        return;
    }
    // Opened the first time: centred over the main window, never in the screen's corner.
    if (const QWidget* owner = window.parentWidget()) {
        const QSize size = window.size().expandedTo(window.sizeHint());
        window.move(owner->window()->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

inline void SavePlacement(const QWidget& window, const char* name) {
    WriteSetting(std::string(name) + "Placement", window.saveGeometry().toBase64().toStdString());
}

// The folder last chosen for copies and outputs, with a trailing '/'.
inline std::string CopyFolder() {
    std::string folder = ReadSetting("copyFolder");
    if (folder.empty()) folder = QDir::homePath().toStdString();
    if (folder.back() != '/') folder += '/';
    return folder;
}

} // namespace korvant
