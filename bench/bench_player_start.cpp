// The player's start with the folder given on the command line (as `korvant-player FOLDER` opens
// it), in milliseconds from the start of the process: to the window's first paint, to the first
// painted list row of an entry and to the first picture of the opened entry; then the peak
// memory once the window has been idle for a second. Prints one line
//   SHOWN_MS FIRST_ROW_MS FIRST_PICTURE_MS PEAK_MB
// ("-" for a point never reached) and quits; bench/player_start.sh runs it several times.
#include "BenchEnvironment.h"
#include "library/FileManager.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "player/video/VideoOutput.h"
#include "player/window/FormMain.h"
#include "player/window/PlayerApplication.h"
#include "views/MapTileStore.h"

#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

// A picture that never comes (no decoder, a broken card) ends the run after this long.
constexpr int PictureWaitMs = 15000;
constexpr int IdleMs = 1000;

double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Watches every paint of the window for the three points of the start.
class TStartWatch : public QObject {
public:
    TStartWatch(korvant::TFormMain& window, TClock::time_point start) : window_(window), start_(start) {}

    void Report() {
        auto text = [](const std::optional<double>& ms) {
            char buffer[32] = "-";
            if (ms) std::snprintf(buffer, sizeof buffer, "%.1f", *ms);
            return std::string(buffer);
        };
        std::printf("%s %s %s %.1f\n", text(shown_).c_str(), text(firstRow_).c_str(),
                    text(firstPicture_).c_str(), PeakMb());
        std::fflush(stdout);
        QCoreApplication::quit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !finishing_) Seen(watched);
        return QObject::eventFilter(watched, event);
    }

private:
    double Elapsed() const {
        return std::chrono::duration<double, std::milli>(TClock::now() - start_).count();
    }

    void Seen(QObject* watched) {
        if (!shown_) shown_ = Elapsed();
        korvant::TFileManager* manager = window_.FileManager();
        korvant::TFileListPanel* list = window_.FileList();
        if (!firstRow_ && list != nullptr && watched == list->ListView()->viewport() && manager != nullptr &&
            manager->Model().EntryCount() > 0) {
            firstRow_ = Elapsed();
            QTimer::singleShot(PictureWaitMs, this, [this] { Finish(); });
        }
        korvant::IVideoOutput* output = window_.VideoOutput();
        if (!firstPicture_ && output != nullptr && watched == output->Widget() && output->View().HasPicture())
            firstPicture_ = Elapsed();
        if (firstRow_ && firstPicture_) Finish();
    }

    void Finish() {
        if (finishing_) return;
        finishing_ = true;
        QTimer::singleShot(IdleMs, this, [this] { Report(); });
    }

    korvant::TFormMain& window_;
    TClock::time_point start_;
    std::optional<double> shown_, firstRow_, firstPicture_;
    bool finishing_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const auto start = TClock::now();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_player_start FOLDER\n");
        return 2;
    }
    korvant::bench::AllowMapWithoutSandboxAsRoot();
    // As korvant-player starts.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    korvant::RegisterMapTileScheme();
    korvant::TPlayerApplication application(argc, argv);
    korvant::TFormMain window({QString::fromLocal8Bit(argv[1])});
    TStartWatch watch(window, start);
    application.installEventFilter(&watch);
    window.show();
    QTimer::singleShot(120000, &watch, [&watch] { watch.Report(); });
    return application.exec();
}
