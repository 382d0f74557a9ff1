/*
 * An application object that sets the name and desktop file name and wraps every event delivery in
 * a catch-all. An escaping exception is reported unless the application is closing down, and the
 * event then counts as unhandled.
 */
#include "player/window/PlayerApplication.h"

#include "infra/Exception.h"

namespace korvant {

TPlayerApplication::TPlayerApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("KORVANT PLAYER");
    setDesktopFileName("korvant-player");
}

bool TPlayerApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // During shutdown nothing is reported; the function simply returns false.
        if (!closingDown()) {
            try {
                ReportUnexpectedException();
            } catch (...) {
                // Errors while reporting are swallowed.
            }
        }
    }
    return false;
}

} // namespace korvant
