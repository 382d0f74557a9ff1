// The main window on the sample card, in English and in Russian.
#include "Screenshots.h"

#include "infra/UnitTranslate.h"
#include "player/FormMain.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

namespace {

QImage MainWindowShot(const char* language) {
    korvant::LoadLanguages();
    korvant::TFormMain window(QStringList{QString::fromStdString(korvant::shots::SampleCardFolder())});
    for (QAction* item : window.Menus().Menu("N_View_Language")->actions()) {
        if (item->objectName() == QString("N_View_Language_") + language) item->trigger();
    }
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    window.show();
    window.RunStartWork();
    QTest::qWait(300);
    return window.grab().toImage();
}

} // namespace

KORVANT_SCREENSHOT("main-window") {
    return MainWindowShot("en");
}

KORVANT_SCREENSHOT("main-window-ru") {
    return MainWindowShot("ru");
}
