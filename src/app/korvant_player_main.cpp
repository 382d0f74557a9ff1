// korvant-player: the desktop window.
#include "infra/UnitException.h"
#include "player/FormMain.h"
#include "player/PlayerApplication.h"

#include <QStringList>

int main(int argc, char** argv) {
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
