// The main window on the sample card, in English and in Russian.
#include "Screenshots.h"

#include "infra/Translate.h"
#include "player/window/FormMain.h"
#include "player/window/FormWhatsNew.h"
#include "views/FormShowMessage.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

namespace {

// The language is switched by triggering the menu action named N_View_Language_ plus the id, the
// same action a user would pick. An id with no such action leaves the current language in place.
QImage MainWindowShot(const char* language) {
    korvant::LoadLanguages();
    korvant::TFormMain window(QStringList{QString::fromStdString(korvant::shots::SampleCardFolder())});
    for (QAction* item : window.Menus().Menu(korvant::TMenuItem::N_View_Language)->actions()) {
        if (item->objectName() == QString("N_View_Language_") + language) item->trigger();
    }
    // The window state is reset to normal so that resize takes effect and every shot comes out
    // 1280x800.
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    window.show();
    // RunStartWork is called after show, so the window is on screen before it opens the sample
    // card.
    window.RunStartWork();
    // The map page reports itself ready and draws the route a moment later.
    QTest::qWait(3000);
    return window.grab().toImage();
}

} // namespace

KORVANT_SCREENSHOT("main-window") {
    return MainWindowShot("en");
}

KORVANT_SCREENSHOT("main-window-ru") {
    return MainWindowShot("ru");
}

KORVANT_SCREENSHOT("about") {
    korvant::LoadLanguages();
    korvant::TFormAbout about(nullptr);
    about.show();
    // The short wait lets the dialog handle its show and layout events before it is grabbed.
    QTest::qWait(50);
    return about.grab().toImage();
}

KORVANT_SCREENSHOT("whats-new") {
    korvant::LoadLanguages();
    korvant::TFormWhatsNew whatsNew(nullptr);
    whatsNew.show();
    QTest::qWait(50);
    return whatsNew.grab().toImage();
}

KORVANT_SCREENSHOT("message-window") {
    korvant::LoadLanguages();
    // The message text is fixed, so the picture comes out the same on every run.
    korvant::TFormShowMessage form("Cannot open video file\n/media/card/DCIM/Movie/2026_0514_083000_001.MP4",
                                   "Error", korvant::TMessageButtons::Ok, korvant::TMessageIcon::Error,
                                   nullptr);
    form.show();
    QTest::qWait(50);
    return form.grab().toImage();
}
