// Milliseconds from the start of the player to the first painted list row of an entry, with the
// folder given on the command line (as `korvant-player FOLDER` opens it). Prints the figure and
// quits; bench/player_start.sh runs it several times.
#include "library/UnitFileManager.h"
#include "player/FileListPanel.h"
#include "player/FileListView.h"
#include "player/FormMain.h"
#include "player/PlayerApplication.h"

#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace {

// Watches the list's viewport for the first paint that shows an entry rather than the status row.
class TFirstRowWatch : public QObject {
public:
    TFirstRowWatch(korvant::TFormMain& window, std::chrono::steady_clock::time_point start)
        : window_(window), start_(start) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            korvant::TFileManager* manager = window_.FileManager();
            if (manager != nullptr && manager->Model().EntryCount() > 0) {
                done_ = true;
                const auto elapsed = std::chrono::steady_clock::now() - start_;
                std::printf("%.1f\n", std::chrono::duration<double, std::milli>(elapsed).count());
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    korvant::TFormMain& window_;
    std::chrono::steady_clock::time_point start_;
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_player_start FOLDER\n");
        return 2;
    }
    korvant::TPlayerApplication application(argc, argv);
    korvant::TFormMain window({QString::fromLocal8Bit(argv[1])});
    TFirstRowWatch watch(window, start);
    window.FileList()->ListView()->viewport()->installEventFilter(&watch);
    window.show();
    QTimer::singleShot(120000, &application, &QCoreApplication::quit);
    return application.exec();
}
