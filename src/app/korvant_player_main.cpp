// korvant-player: the desktop window.
#include "player/FormMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    korvant::TFormMain window;
    window.show();
    return application.exec();
}
