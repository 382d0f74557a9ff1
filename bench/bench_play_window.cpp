// Playback in the player's window as a user sees it: the recording given on the command line is
// opened and played at 1x with the chosen output in a window of the given size; after a warm-up
// the process's CPU and memory are measured while the pictures painted are counted. Prints one
// line
//   OUTPUT CPU_PERCENT RSS_MB PEAK_MB PAINTED DROPPED PANEL_WxH
// where OUTPUT is the output actually made ("software", "opengl", "simple"), PAINTED the pictures
// painted and DROPPED the pictures between the first and the last painted that never were.
// bench/play_window_vs_mpv.sh runs it under Xvfb beside mpv.
#include "BenchEnvironment.h"
#include "player/playback/PlayerPlayback.h"
#include "player/video/VideoOutput.h"
#include "player/window/FormMain.h"
#include "player/window/MenuSet.h"
#include "player/window/PlayerApplication.h"
#include "views/MapTileStore.h"

#include <QAction>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <time.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024;
    return 0;
}

const char* OutputName(korvant::IVideoOutput* output) {
    if (dynamic_cast<korvant::TVideoOutputOpenGL*>(output)) return "opengl";
    if (dynamic_cast<korvant::TVideoOutputGstSink*>(output)) return "simple";
    return "software";
}

// Counts the pictures painted by the video output while measuring.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(korvant::TFormMain& window) : window_(window) {}
    bool measuring = false;
    std::set<int64_t> painted; // nanoseconds

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Our outputs paint in their widget, or (OpenGL) in a window of their own.
        const bool paint = (event->type() == QEvent::Paint && window_.VideoOutput() != nullptr &&
                            watched == window_.VideoOutput()->Widget()) ||
                           (event->type() == QEvent::UpdateRequest &&
                            dynamic_cast<korvant::TVideoWindowGL*>(watched) != nullptr);
        if (measuring && paint && window_.Playback() != nullptr) {
            if (auto frame = window_.Playback()->LastFrame()) painted.insert(frame->Position.count());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    korvant::TFormMain& window_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_play_window FILE software|opengl WARMUP_S MEASURE_S [WxH]\n");
        return 2;
    }
    const std::string output = argv[2];
    const double warmup = std::stod(argv[3]);
    const double measure = std::stod(argv[4]);
    int width = 1280, height = 720;
    if (argc > 5) std::sscanf(argv[5], "%dx%d", &width, &height);
    korvant::bench::AllowMapWithoutSandboxAsRoot();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    korvant::RegisterMapTileScheme();
    korvant::TPlayerApplication application(argc, argv);
    korvant::TFormMain window({QString::fromLocal8Bit(argv[1])});
    window.Menus()
        .Action(output == "opengl" ? "N_Playback_Renderer_EVR" : "N_Playback_Renderer_WMR")
        ->trigger();
    TPaintWatch watch(window);
    application.installEventFilter(&watch);
    window.resize(width, height);
    window.show();

    double cpu0 = 0, wall0 = 0;
    QTimer::singleShot(int(warmup * 1000), &watch, [&] {
        cpu0 = CpuSeconds();
        wall0 = WallSeconds();
        watch.measuring = true;
    });
    QTimer::singleShot(int((warmup + measure) * 1000), &watch, [&] {
        watch.measuring = false;
        const double cpu = (CpuSeconds() - cpu0) / (WallSeconds() - wall0) * 100;
        // Pictures between the first and the last painted that were never painted.
        int64_t step = 0;
        int64_t previous = -1;
        for (int64_t position : watch.painted) {
            if (previous >= 0 && (step == 0 || position - previous < step)) step = position - previous;
            previous = position;
        }
        int64_t dropped = 0;
        if (step > 0 && watch.painted.size() > 1) {
            const int64_t span = *watch.painted.rbegin() - *watch.painted.begin();
            dropped = std::max<int64_t>(0, (span + step / 2) / step + 1 - int64_t(watch.painted.size()));
        }
        const QSize panel = window.VideoOutput() ? window.VideoOutput()->Widget()->size() : QSize();
        std::printf("%s %.1f %.1f %.1f %zu %lld %dx%d\n", OutputName(window.VideoOutput()), cpu,
                    StatusMb("VmRSS:"), StatusMb("VmHWM:"), watch.painted.size(),
                    static_cast<long long>(dropped), panel.width(), panel.height());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return application.exec();
}
