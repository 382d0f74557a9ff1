// korvant-player: the desktop window.
#include "infra/Exception.h"
#include "infra/Translate.h"
#include "player/window/FormMain.h"
#include "player/window/PlayerApplication.h"
#include "views/MapBrowserCheck.h"
#include "views/MapTileStore.h"

#include <QStringList>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A fresh instance after Reset All Settings, started once this one and its browser processes are
// gone; it inherits no descriptor that would keep those processes waiting.
void StartAgain(char* program, bool noSandbox) {
    std::string sandboxOption = korvant::NoSandboxOption;
    std::vector<char*> argv{program};
    if (noSandbox) argv.push_back(sandboxOption.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        std::fprintf(stderr, "korvant-player: cannot start again\n");
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

int main(int argc, char** argv) {
    int result = 0;
    bool restart = false;
    bool noSandbox = false;
    {
        // The map pane's browser shares GL contexts and serves stored tiles through its own
        // scheme; both must be in place before the application exists.
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        korvant::RegisterMapTileScheme();
        korvant::TPlayerApplication application(argc, argv);
        korvant::InstallExceptionHook();
        QStringList arguments = application.arguments();
        arguments.removeFirst();
        noSandbox = arguments.removeAll(korvant::NoSandboxOption) > 0;
        korvant::TFormMain window(arguments);
        // Started from a terminal, the user learns at once why the map stays off.
        if (const auto& map = korvant::MapBrowser(); !map.Usable)
            std::fprintf(stderr, "korvant-player: %s\n", korvant::Translate(map.ReasonKey).c_str());
        korvant::SetExceptionWindow(&window.UserPrompt());
        window.show();
        result = application.exec();
        korvant::SetExceptionWindow(nullptr);
        restart = window.RestartRequested();
    }
    if (restart) StartAgain(argv[0], noSandbox);
    return result;
}
