// The main window playing the sample card mid-drive, and the video panel in each zoom mode.
#include "Screenshots.h"

#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/window/FormMain.h"
#include "views/TimelinePanel.h"

#include <QAction>
#include <QFrame>
#include <QTest>
#include <memory>

namespace {

// A window playing the sample card from the middle of the drive.
std::unique_ptr<korvant::TFormMain> PlayingWindow() {
    korvant::LoadLanguages();
    // As `make run` opens it: the sample card on the command line.
    auto window = std::make_unique<korvant::TFormMain>(
        QStringList{QString::fromStdString(korvant::shots::SampleCardFolder())});
    window->setWindowState(Qt::WindowNoState);
    window->resize(1280, 800);
    window->show();
    window->RunStartWork();
    window->FileManager()->WaitIdle(true, 60000);
    int row = -1;
    for (int wait = 0; wait < 300 && row < 0; ++wait) {
        QTest::qWait(100);
        for (int r = 0; r < window->FileManager()->Model().EntryCount(); ++r) {
            korvant::TFileItem item;
            window->FileManager()->GetItem(r, item);
            if (!item.Files.empty() && item.Files[0].Video.Path.find("sample-card") != std::string::npos)
                row = r;
        }
    }
    window->OpenRecording(row, true);
    emit window->findChild<korvant::TTimelinePanel*>()->SeekRequested(0.45);
    QTest::qWait(1500);
    return window;
}

QImage ZoomShot(const char* item, const char* command = nullptr) {
    auto window = PlayingWindow();
    window->Menus()
        .Action(korvant::TMenuItem::N_Playback_Play)
        ->trigger(); // paused, so the picture holds still
    // Flips are remembered between runs: each shot starts unflipped.
    for (const char* flip : {"N_VideoZoom_FlipH", "N_VideoZoom_FlipV"}) {
        if (window->Menus().Action(flip)->isChecked()) window->Menus().Action(flip)->trigger();
    }
    window->Menus().Action(item)->trigger();
    if (command != nullptr) window->Menus().Action(command)->trigger();
    QTest::qWait(300);
    QImage shot = window->PanelVideo()->grab().toImage();
    if (window->Menus().Action(korvant::TMenuItem::N_VideoZoom_FlipH)->isChecked())
        window->Menus().Action(korvant::TMenuItem::N_VideoZoom_FlipH)->trigger();
    return shot;
}

} // namespace

KORVANT_SCREENSHOT("main-window-playing") {
    auto window = PlayingWindow();
    return window->grab().toImage();
}

KORVANT_SCREENSHOT("video-zoom-letterbox") {
    return ZoomShot("N_VideoZoom_Letterbox");
}

KORVANT_SCREENSHOT("video-zoom-pan-and-scan") {
    return ZoomShot("N_VideoZoom_PanAndScan");
}

KORVANT_SCREENSHOT("video-zoom-stretch") {
    return ZoomShot("N_VideoZoom_Stretch");
}

KORVANT_SCREENSHOT("video-zoom-not-linear") {
    return ZoomShot("N_VideoZoom_NotLinear");
}

KORVANT_SCREENSHOT("video-zoom-custom-200") {
    return ZoomShot("N_VideoZoom_Letterbox", "N_VideoZoom_200");
}

KORVANT_SCREENSHOT("video-zoom-custom-25-flipped") {
    return ZoomShot("N_VideoZoom_FlipH", "N_VideoZoom_25");
}
