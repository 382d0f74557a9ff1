// korvant-player: the desktop window.
#include "infra/UnitException.h"
#include "player/FormMain.h"
#include "player/PlayerApplication.h"
#include "views/MapTileStore.h"

#include <QStringList>

int main(int argc, char** argv) {
    // The map pane's browser shares GL contexts and serves stored tiles through its own scheme;
    // both must be in place before the application exists.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    korvant::RegisterMapTileScheme();
    korvant::TPlayerApplication application(argc, argv);
    korvant::InstallExceptionHook();
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    korvant::TFormMain window(arguments);
    korvant::SetExceptionWindow(&window.UserPrompt());
    window.show();
    const int result = application.exec();
    korvant::SetExceptionWindow(nullptr);
    return result;
}
