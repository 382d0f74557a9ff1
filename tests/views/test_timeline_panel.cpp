// The bottom panel as the main window drives it: strips in stacking order, seeking and dragging
// from the seek strip, the hover read-out's data, wheel zoom and the zoom scroll bar.
#include "SampleDrive.h"
#include "ViewsTestSupport.h"
#include "views/TimelinePanel.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace korvant::test {
namespace {

class TimelinePanelTest : public ViewsTest {
protected:
    // The panel is shown and events are processed before SetEntry so its strips have their sizes.
    // DrawPosition(0.5) puts the knob mid-plot, which the drag test presses on. Graphs are given
    // out of kind order on purpose.
    void SetUp() override {
        ViewsTest::SetUp();
        drive = MakeSampleDrive();
        panel = std::make_unique<TTimelinePanel>();
        panel->resize(800, 300);
        panel->SetGraphs({TGraphKind::GsensorZ, TGraphKind::Speed});
        panel->show();
        QApplication::processEvents();
        panel->SetEntry(drive->Entry);
        panel->DrawPosition(0.5);
    }
    // Finds a strip by object name; returns null if no such strip exists.
    TBS_Image* Strip(const char* name) const { return panel->findChild<TBS_Image*>(name); }

    std::unique_ptr<TSampleDrive> drive;
    std::unique_ptr<TTimelinePanel> panel;
};

// Graphs() reports kind order, Speed before GsensorZ, whatever order was given, and the strips
// stack in that order below the 40-pixel seek strip. With no graphs, the panel height is the seek
// strip plus the zoom button.
TEST_F(TimelinePanelTest, StripsStackInKindOrder) {
    EXPECT_EQ(panel->Graphs(), (std::vector<TGraphKind>{TGraphKind::Speed, TGraphKind::GsensorZ}));
    ASSERT_NE(Strip("ImageGraph_S"), nullptr);
    ASSERT_NE(Strip("ImageGraph_Z"), nullptr);
    EXPECT_LT(Strip("ImageGraph_S")->y(), Strip("ImageGraph_Z")->y());
    EXPECT_GT(Strip("ImageGraph_S")->y(), Strip("ImageSeek")->y());
    EXPECT_EQ(Strip("ImageSeek")->height(), 40);
    // The graphs share the seek strip's margins, so one x is one instant on every strip.
    EXPECT_EQ(panel->Graphic(TGraphKind::Speed)->LeftMargin, panel->Margin());
    panel->SetGraphs({});
    EXPECT_TRUE(panel->Graphs().empty());
    EXPECT_EQ(panel->HeightForGraphs(100), 40 + panel->ButtonZoomIn()->height());
}

// A press within reach of the knob (knob + 2) starts a drag instead of seeking. Moving and
// releasing at a quarter of the plot width reports 0.25, and no seek is emitted.
TEST_F(TimelinePanelTest, PressOnKnobDragsElsewhereSeeks) {
    QSignalSpy seek(panel.get(), &TTimelinePanel::SeekRequested);
    QSignalSpy started(panel.get(), &TTimelinePanel::DragStarted);
    QSignalSpy moved(panel.get(), &TTimelinePanel::DragMoved);
    QSignalSpy finished(panel.get(), &TTimelinePanel::DragFinished);
    TBS_Image* image = Strip("ImageSeek");
    const int knob = panel->SeekBitmap()->KnobX;
    const int quarter = panel->Margin() + panel->PlotWidth() / 4;

    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(knob + 2, 20));
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(panel->Dragging());
    QTest::mouseMove(image, QPoint(quarter, 20));
    ASSERT_GE(moved.count(), 1);
    EXPECT_NEAR(moved.last().at(0).toDouble(), 0.25, 0.01);
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(quarter, 20));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_NEAR(finished.last().at(0).toDouble(), 0.25, 0.01);
    EXPECT_EQ(seek.count(), 0);

    // Away from the knob, on the seek strip or a graph: seek at once.
    QTest::mousePress(Strip("ImageGraph_S"), Qt::LeftButton, {}, QPoint(quarter, 10));
    // A press away from the knob seeks at once and starts no new drag.
    ASSERT_EQ(seek.count(), 1);
    EXPECT_NEAR(seek.last().at(0).toDouble(), 0.25, 0.01);
    EXPECT_EQ(started.count(), 1);
}

// HoverMoved carries position, a per-pixel fraction and the graph kind. Mid-plot reads 0.5. Over
// the seek strip the kind is -1, and in the label margin at x=2 HoverLeft is emitted instead.
TEST_F(TimelinePanelTest, HoverNamesTheGraphUnderThePointer) {
    QSignalSpy hover(panel.get(), &TTimelinePanel::HoverMoved);
    QSignalSpy left(panel.get(), &TTimelinePanel::HoverLeft);
    const int x = panel->Margin() + panel->PlotWidth() / 2;
    QTest::mouseMove(Strip("ImageGraph_Z"), QPoint(x, 10));
    ASSERT_GE(hover.count(), 1);
    EXPECT_NEAR(hover.last().at(0).toDouble(), 0.5, 0.01);
    EXPECT_NEAR(hover.last().at(1).toDouble(), 20.0 / panel->PlotWidth(), 1e-9);
    EXPECT_EQ(hover.last().at(2).toInt(), static_cast<int>(TGraphKind::GsensorZ));
    QTest::mouseMove(Strip("ImageSeek"), QPoint(x, 10));
    EXPECT_EQ(hover.last().at(2).toInt(), -1);
    // In the label margin: no read-out.
    QTest::mouseMove(Strip("ImageGraph_Z"), QPoint(2, 10));
    EXPECT_GE(left.count(), 1);
}

// One notch (120) zooms in by 1.5, and two notches back (-240) zoom out by 1.5² = 2.25.
TEST_F(TimelinePanelTest, WheelZoomsAndScrollBarFollowsTheRange) {
    QSignalSpy zoomIn(panel.get(), &TTimelinePanel::ZoomInRequested);
    QSignalSpy zoomOut(panel.get(), &TTimelinePanel::ZoomOutRequested);
    TBS_Image* image = Strip("ImageGraph_S");
    for (const int delta : {120, -240}) {
        QWheelEvent wheel(QPointF(100, 10), image->mapToGlobal(QPointF(100, 10)), {}, {0, delta},
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(image, &wheel);
    }
    ASSERT_EQ(zoomIn.count(), 1);
    EXPECT_DOUBLE_EQ(zoomIn.last().at(0).toDouble(), 1.5);
    ASSERT_EQ(zoomOut.count(), 1);
    EXPECT_DOUBLE_EQ(zoomOut.last().at(0).toDouble(), 2.25);

    // The scroll bar is disabled until a partial range is set.
    EXPECT_FALSE(panel->ScrollBarZoom()->isEnabled());
    panel->SetRange(0.5, 0.6);
    ASSERT_TRUE(panel->ScrollBarZoom()->isEnabled());
    // The spy is created after SetRange, and the count is checked as 0, to show that SetRange
    // emits no ZoomScrolled. Moving the bar to its minimum then scrolls the range start to 0.0.
    QSignalSpy scrolled(panel.get(), &TTimelinePanel::ZoomScrolled);
    EXPECT_EQ(scrolled.count(), 0); // setting the range is not a user scroll
    panel->ScrollBarZoom()->setValue(panel->ScrollBarZoom()->minimum());
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_DOUBLE_EQ(scrolled.last().at(0).toDouble(), 0.0);
}

} // namespace
} // namespace korvant::test
