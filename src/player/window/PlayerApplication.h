// The player's application object: no exception crosses Qt's event loop. One that escapes an
// event handler is reported in the message window with its call stack; errors of the media
// pipeline are reported where they happen and never reach this handler.
#pragma once

#include <QApplication>

namespace korvant {

class TPlayerApplication : public QApplication {
public:
    TPlayerApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace korvant
