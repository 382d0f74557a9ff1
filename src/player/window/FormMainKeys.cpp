// The program-wide keyboard hook: zoom keys of the number pad and "+"/"-" for the video and the
// timeline, Ctrl+A for the list, Esc leaving full screen or closing a secondary window.
#include "player/window/FormMain.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace korvant {

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        if (VideoMouseEvent(watched, event)) return true;
        return QMainWindow::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* active = QApplication::activeWindow();
    // Esc stops and leaves full screen; closing that window would take the picture (and the
    // program) away.
    if (active != nullptr && active == fullScreen_ && key->key() == Qt::Key_Escape) {
        if (QAction* stop = menus_.Action(TMenuItem::N_Playback_Stop); stop->isEnabled()) stop->trigger();
        if (FullScreenShown()) ToggleFullScreen();
        return true;
    }
    if (active != nullptr && active != this && active->parentWidget() == this &&
        key->key() == Qt::Key_Escape) {
        active->close();
        return true;
    }
    if (active != nullptr && active == fullScreen_) {
        // The full-screen window has no menu: the main window's shortcuts work there too.
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : menus_.Actions) {
            if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                action->trigger();
                return true;
            }
        }
    }
    if (active != this && !(active != nullptr && active == fullScreen_))
        return QMainWindow::eventFilter(watched, event);
    const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
    const bool keypad = key->modifiers().testFlag(Qt::KeypadModifier);
    auto trigger = [this](const char* name) {
        if (QAction* action = menus_.Action(name); action != nullptr && action->isEnabled())
            action->trigger();
        return true;
    };
    switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (key->key() == Qt::Key_Plus && !keypad && !ctrl) break;
        return trigger(ctrl ? "N_View_Time_ZoomIn" : "N_VideoZoom_ZoomIn");
    case Qt::Key_Minus:
        return trigger(ctrl ? "N_View_Time_ZoomOut" : "N_VideoZoom_ZoomOut");
    case Qt::Key_Asterisk:
        if (keypad) return trigger("N_VideoZoom_100");
        break;
    case Qt::Key_Slash:
        if (keypad) {
            const bool letterbox = menus_.Action(TMenuItem::N_VideoZoom_Letterbox)->isChecked();
            return trigger(letterbox ? "N_VideoZoom_PanAndScan" : "N_VideoZoom_Letterbox");
        }
        break;
    case Qt::Key_A:
        if (ctrl) {
            SelectAllRows();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace korvant
