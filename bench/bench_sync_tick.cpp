// One pass of the player's synchronisation with the sample card open: speed gauge, compass,
// G-sensor, seek bar, every graph strip and the details marker redrawn (and painted) at a new
// position.
// Run on the offscreen platform: KORVANT_BUILD=build build/bench/bench_sync_tick
#include "BenchEnvironment.h"
#include "library/FileManager.h"
#include "player/window/FormMain.h"
#include "views/TimelinePanel.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::unique_ptr<korvant::TFormMain> window;

korvant::TFormMain* Window() {
    if (!window)
        window = [] {
            auto w = std::make_unique<korvant::TFormMain>();
            w->resize(1280, 800);
            w->show();
            w->RunStartWork();
            const char* build = std::getenv("KORVANT_BUILD");
            const std::filesystem::path card = std::filesystem::path(build ? build : "build") / "sample-card";
            w->AddPaths({QString::fromStdString(card.string())});
            w->FileManager()->WaitIdle(true, 60000);
            QTest::qWait(200);
            for (int r = 0; r < w->FileManager()->Model().EntryCount(); ++r) {
                korvant::TFileItem item;
                w->FileManager()->GetItem(r, item);
                if (!item.Files.empty() && item.Files[0].Video.Path.find("sample-card") != std::string::npos)
                    w->OpenRecording(r, false);
            }
            for (const char* graph : {"N_View_Graphics_S", "N_View_Graphics_H", "N_View_Graphics_G"}) {
                if (!w->Menus().Action(graph)->isChecked()) w->Menus().Action(graph)->trigger();
            }
            if (!w->Menus().Action(korvant::TMenuItem::N_View_Details)->isChecked())
                w->Menus().Action(korvant::TMenuItem::N_View_Details)->trigger();
            QTest::qWait(200);
            return w;
        }();
    return window.get();
}

void BM_SyncTick(benchmark::State& state) {
    korvant::TFormMain* window = Window();
    auto* timeline = window->findChild<korvant::TTimelinePanel*>();
    if (window->OpenEntry() == nullptr || timeline == nullptr) {
        state.SkipWithError("the sample card did not open");
        return;
    }
    double position = 0.1;
    for (auto _ : state) {
        // A drag moves every read-out without moving the media: exactly one pass.
        emit timeline->DragMoved(position);
        // The repaints it asked for belong to the pass.
        QApplication::processEvents();
        position = position > 0.9 ? 0.1 : position + 0.001;
    }
    state.SetLabel("gauges, seek bar, graphs, details");
}
BENCHMARK(BM_SyncTick)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    korvant::bench::AllowMapWithoutSandboxAsRoot();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    window.reset();
    benchmark::Shutdown();
    return 0;
}
