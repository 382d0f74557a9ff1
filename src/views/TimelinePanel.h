// The bottom panel under the video: the zoom strip, the seek strip and one strip per checked
// graph kind, all showing the same visible range of the entry. The main window gives it the
// entry, the range and the marks, calls DrawPosition on every tick and answers its signals.
#pragma once

#include "views/Graphics.h"
#include "views/SeekBitmap.h"
#include "views/TimelineData.h"

#include <QWidget>
#include <memory>
#include <vector>

class QScrollBar;
class QToolButton;
class QVBoxLayout;

namespace korvant {

class TTimelinePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int SeekHeight = 40;
    static constexpr int MinGraphHeight = 16;
    static constexpr double WheelZoomFactor = 1.5;
    static constexpr double ButtonZoomFactor = 2.0;

    explicit TTimelinePanel(QWidget* parent = nullptr);
    ~TTimelinePanel() override;

    // Rebuilds the graph strips, one per kind in the stacking order of TGraphKind.
    void SetGraphs(const std::vector<TGraphKind>& kinds);
    std::vector<TGraphKind> Graphs() const;
    // The entry shown (its telemetry models must outlive it here); an empty entry blanks the
    // strips.
    void SetEntry(const TTimelineEntry& entry_);
    const TTimelineEntry& Entry() const { return entry_; }
    // The visible part of the timeline (fractions of the entry's span); redraws.
    void SetRange(long double from, long double to);
    // The A-B marks, both 0 when unset; redraws.
    void SetMarks(long double markA, long double markB);
    const TTimelineRange& Range() const { return range_; }
    // Background of the seek strip (the window colour).
    void SetBackColour(const QColor& colour);

    // Everything: spans, rulers, columns, curves (after a resize, a new entry, a zoom change,
    // a change of units or colours).
    void Redraw();
    // One synchronisation tick: the seek knob and every graph marker. A negative position
    // blanks the knob and the markers.
    void DrawPosition(long double position);

    // Pixels of the seek strip's plotting width (strip width - 2 x margin).
    int PlotWidth() const;
    int Margin() const { return seek_->Margin; }
    // Position under x of any strip (the strips share the seek strip's margins).
    long double PositionAt(int x) const;
    // Minimum span of the visible range: half a second of the entry (plus one second).
    long double MinimumSpan() const;
    // Height the bottom panel should take for the checked graphs, from its current height.
    int HeightForGraphs(int currentHeight) const;
    bool Dragging() const { return dragging_; }

    TSeekBitmap* SeekBitmap() const { return seek_.get(); }
    TBS_Image* SeekImage() const { return seekImage_; }
    // The strip of a kind, null when it is not shown.
    TMyGraphic* Graphic(TGraphKind kind) const;
    QToolButton* ButtonZoomIn() const { return buttonZoomIn_; }
    QToolButton* ButtonZoomOut() const { return buttonZoomOut_; }
    QScrollBar* ScrollBarZoom() const { return scrollBarZoom_; }

    void ApplyLanguage();

signals:
    // A press away from the knob: move playback there at once.
    void SeekRequested(double position);
    // A press on the knob starts a drag; the media moves only on DragFinished.
    void DragStarted(double position);
    void DragMoved(double position);
    void DragFinished(double position);
    // The pointer over a strip's plotting area: the position under it, 20 pixels' worth of
    // time, the graph kind under it (-1 for the seek strip or when the span is below the
    // minimum) and the pointer on the screen.
    void HoverMoved(double position, double span, int graphKind, QPoint globalPos);
    void HoverLeft();
    // Timeline zoom by a factor (wheel 1.5 per step, buttons 2.0).
    void ZoomInRequested(double factor);
    void ZoomOutRequested(double factor);
    // The zoom scroll bar moved: the new start of the visible range, same span.
    void ZoomScrolled(double visibleStart);
    void ContextMenuRequested(QPoint globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TStrip {
        TBS_Image* Image = nullptr;
        std::unique_ptr<TMyGraphic> Graphic;
    };

    void ConnectMouse(TBS_Image* image, int graphKind);
    void OnPress(TBS_Image* image, QPoint pos, Qt::MouseButton button);
    void OnMove(TBS_Image* image, int graphKind, QPoint pos);
    void OnRelease(QPoint pos);
    void OnWheel(int angleDelta);
    void RedrawSeek();
    void RedrawStrip(TStrip& strip);
    void UpdateScrollBar();

    TTimelineEntry entry_;
    TTimelineRange range_;
    QColor backColour_;
    long double lastPosition_ = -1;
    bool dragging_ = false;
    bool updatingScrollBar_ = false;

    QVBoxLayout* layout_ = nullptr;
    QToolButton* buttonZoomOut_ = nullptr;
    QToolButton* buttonZoomIn_ = nullptr;
    QScrollBar* scrollBarZoom_ = nullptr;
    QWidget* zoomStrip_ = nullptr;
    TBS_Image* seekImage_ = nullptr;
    std::unique_ptr<TSeekBitmap> seek_;
    std::vector<TStrip> strips_;
};

} // namespace korvant
