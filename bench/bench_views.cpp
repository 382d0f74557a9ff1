// Painting cost of the telemetry views on one synchronisation tick: the bottom panel (seek strip
// and four graphs, 1920 pixels wide) and the three gauges, each with and without the event loop
// showing the changed pictures on the (offscreen) screen; and the full redraw after a zoom or
// resize, for reference.
#include "TestEnvironment.h"
#include "views/SampleDrive.h"

#include "infra/Translate.h"
#include "views/Gauges.h"
#include "views/Pictures.h"
#include "views/TimelinePanel.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace korvant {
namespace {

struct TPanelFixture {
    std::unique_ptr<test::TSampleDrive> Drive = test::MakeSampleDrive(10, 60);
    TTimelinePanel Panel;
    TPanelFixture() {
        Panel.resize(1920, 40 + 22 + 4 * 70);
        Panel.SetGraphs(
            {TGraphKind::Speed, TGraphKind::Altitude, TGraphKind::GsensorG, TGraphKind::GsensorV});
        Panel.show();
        QApplication::processEvents();
        Panel.SetEntry(Drive->Entry);
        Panel.SetMarks(0.3, 0.4);
        QApplication::processEvents();
    }
};

struct TGaugesFixture {
    QWidget Sheet;
    TBS_Image* SpeedImage = new TBS_Image(&Sheet);
    TBS_Image* GImage = new TBS_Image(&Sheet);
    TBS_Image* CompassImage = new TBS_Image(&Sheet);
    std::unique_ptr<TSpeedBitmap> Speed;
    std::unique_ptr<TGSensorBitmap> GSensor;
    std::unique_ptr<TAzimutBitmap> Compass;
    TGaugesFixture() {
        Sheet.resize(300, 110);
        SpeedImage->setGeometry(0, 0, 134, 100);
        GImage->setGeometry(140, 35, 65, 65);
        CompassImage->setGeometry(210, 43, 57, 57);
        SpeedImage->SetPicture(LoadPicture("Form_Main_speed.bmp", QSize(134, 100)));
        const QColor window(240, 240, 240);
        Speed = std::make_unique<TSpeedBitmap>(SpeedImage, window);
        GSensor = std::make_unique<TGSensorBitmap>(GImage, window);
        Compass = std::make_unique<TAzimutBitmap>(CompassImage, window);
        Sheet.show();
        QApplication::processEvents();
    }
    void Tick(int i) {
        const double t = i * 0.1;
        Speed->Draw(0, 40 + 30 * std::sin(t), 1000 + i, 150);
        Compass->Draw(std::fmod(i * 3.0, 360));
        GSensor->Draw(0.2 * std::sin(t), 0.1 * std::cos(t), 0.05);
    }
};

void BM_TickBottomPanel(benchmark::State& state) {
    TPanelFixture fixture;
    const bool repaint = state.range(0) != 0;
    int i = 0;
    for (auto _ : state) {
        fixture.Panel.DrawPosition(0.2 + (i++ % 1000) * 0.0005);
        if (repaint) QApplication::processEvents(); // paints what the tick marked dirty
    }
}
BENCHMARK(BM_TickBottomPanel)->ArgName("repaint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TickGauges(benchmark::State& state) {
    TGaugesFixture fixture;
    const bool repaint = state.range(0) != 0;
    int i = 0;
    for (auto _ : state) {
        fixture.Tick(i++);
        if (repaint) QApplication::processEvents();
    }
}
BENCHMARK(BM_TickGauges)->ArgName("repaint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole tick the main window pays: panel and gauges, shown on the screen.
void BM_TickAll(benchmark::State& state) {
    TPanelFixture panel;
    TGaugesFixture gauges;
    int i = 0;
    for (auto _ : state) {
        panel.Panel.DrawPosition(0.2 + (i % 1000) * 0.0005);
        gauges.Tick(i++);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TickAll)->Unit(benchmark::kMicrosecond);

// After a resize, a new entry or a zoom: rulers, spans, columns from the telemetry and curves.
void BM_FullRedraw(benchmark::State& state) {
    TPanelFixture fixture;
    for (auto _ : state)
        fixture.Panel.Redraw();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvant

int main(int argc, char** argv) {
    const auto config = korvant::test::PrepareTestEnvironment();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    korvant::LoadLanguagesFrom(korvant::BuiltInLangResources(), 1033);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    korvant::test::RemoveTestEnvironment(config);
    return 0;
}
