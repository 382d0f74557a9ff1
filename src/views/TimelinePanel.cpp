/*
 * Stacks a zoom strip, the seek strip and one strip per chosen graph kind, and turns their mouse,
 * wheel and scroll-bar input into signals while the owner feeds back the entry, visible range,
 * marks and play position. Drawing follows one order: RedrawSeek and RedrawStrip rebuild spans,
 * rulers and graphs into backgrounds, then DrawPosition paints the knob and markers over copies of
 * them, so a background redraw must be followed by DrawPosition. lastPosition_ keeps the position
 * for those repaints, and dragging_ tracks a knob drag from press to release.
 */
#include "views/TimelinePanel.h"

#include "infra/Locale.h"
#include "infra/Translate.h"
#include "views/Pictures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace korvant {

namespace {

QToolButton* ZoomButton(QWidget* parent, const char* name, const char* picture, const char* caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    const QIcon icon = LoadPictureIcon(picture);
    // Without a picture the button shows its caption text instead.
    if (icon.isNull())
        button->setText(caption);
    else
        button->setIcon(icon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TTimelinePanel::TTimelinePanel(QWidget* parent) : QWidget(parent), backColour_(SystemColor("clBtnFace")) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    zoomStrip_ = new QWidget(this);
    auto* zoomLayout = new QHBoxLayout(zoomStrip_);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(0);
    buttonZoomOut_ = ZoomButton(zoomStrip_, "ButtonZoomOut", "Btn_ZoomOut.bmp", "-");
    scrollBarZoom_ = new QScrollBar(Qt::Horizontal, zoomStrip_);
    scrollBarZoom_->setObjectName("ScrollBarZoom");
    scrollBarZoom_->setRange(1, 4);
    scrollBarZoom_->setValue(2);
    scrollBarZoom_->setEnabled(false);
    buttonZoomIn_ = ZoomButton(zoomStrip_, "ButtonZoomIn", "Btn_ZoomIn.bmp", "+");
    // The strip is at least 18 pixels tall; the buttons are 4 pixels wider than tall and their
    // icons 4 pixels smaller than that height.
    const int stripHeight = std::max(18, scrollBarZoom_->sizeHint().height());
    for (QToolButton* button : {buttonZoomOut_, buttonZoomIn_}) {
        button->setFixedSize(stripHeight + 4, stripHeight);
        button->setIconSize(QSize(stripHeight - 4, stripHeight - 4));
    }
    scrollBarZoom_->setFixedHeight(stripHeight);
    zoomLayout->addWidget(buttonZoomOut_);
    zoomLayout->addWidget(scrollBarZoom_, 1);
    zoomLayout->addWidget(buttonZoomIn_);
    zoomStrip_->setFixedHeight(stripHeight);
    // These two filters catch the wheel over the zoom strip; the seek image's filter below catches
    // its resizes.
    zoomStrip_->installEventFilter(this);
    scrollBarZoom_->installEventFilter(this);
    layout_->addWidget(zoomStrip_);

    seekImage_ = new TBS_Image(this);
    seekImage_->setObjectName("ImageSeek");
    seekImage_->setFixedHeight(SeekHeight);
    seekImage_->setMinimumWidth(100);
    seekImage_->resize(width(), SeekHeight);
    seek_ = std::make_unique<TSeekBitmap>(seekImage_);
    seekImage_->installEventFilter(this);
    ConnectMouse(seekImage_, -1);
    layout_->addWidget(seekImage_);
    layout_->addStretch(0);

    connect(buttonZoomIn_, &QToolButton::clicked, this, [this] { emit ZoomInRequested(ButtonZoomFactor); });
    connect(buttonZoomOut_, &QToolButton::clicked, this, [this] { emit ZoomOutRequested(ButtonZoomFactor); });
    // Programmatic sets from UpdateScrollBar raise updatingScrollBar_, so only user moves emit.
    // There the range maximum plus the page step equals the computed max, so value / max gives
    // back range_.From.
    connect(scrollBarZoom_, &QScrollBar::valueChanged, this, [this](int value) {
        if (updatingScrollBar_) return;
        const int max = scrollBarZoom_->maximum() + scrollBarZoom_->pageStep();
        emit ZoomScrolled(max > 0 ? static_cast<double>(value) / max : 0.0);
    });
    ApplyLanguage();
}

TTimelinePanel::~TTimelinePanel() = default;

void TTimelinePanel::ApplyLanguage() {
    buttonZoomIn_->setToolTip(QString::fromStdString(Translate("N_View_Time_ZoomIn")));
    buttonZoomOut_->setToolTip(QString::fromStdString(Translate("N_View_Time_ZoomOut")));
}

void TTimelinePanel::SetGraphs(const std::vector<TGraphKind>& kinds) {
    // Each strip's graphic is released before the image it draws on is deleted.
    for (TStrip& strip : strips_) {
        strip.Graphic.reset();
        delete strip.Image;
    }
    strips_.clear();
    // The stretch sits last; strips go in before it in stacking order.
    delete layout_->takeAt(layout_->count() - 1);
    // Strips are created in AllGraphKinds order, whatever the order or duplicates in kinds, and
    // Graphs returns that order.
    for (const TGraphKind kind : AllGraphKinds) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        TStrip strip;
        strip.Image = new TBS_Image(this);
        strip.Image->setObjectName(QStringLiteral("ImageGraph_") + QLatin1Char(GraphMenuKey(kind)[16]));
        strip.Image->setMinimumHeight(MinGraphHeight);
        strip.Image->resize(seekImage_->width(), MinGraphHeight);
        // The graphic is built with Margin(), the same margin PlotWidth takes off the seek image;
        // mouse positions on every strip are mapped through the seek strip's PositionAt.
        strip.Graphic = CreateGraphic(kind, strip.Image, Margin());
        strip.Image->installEventFilter(this);
        ConnectMouse(strip.Image, static_cast<int>(kind));
        layout_->addWidget(strip.Image, 1);
        strips_.push_back(std::move(strip));
    }
    // With no strips the closing stretch takes the spare height; otherwise the strips, added with
    // stretch 1, share it.
    if (strips_.empty())
        layout_->addStretch(1);
    else
        layout_->addStretch(0);
    for (TStrip& strip : strips_)
        RedrawStrip(strip);
}

std::vector<TGraphKind> TTimelinePanel::Graphs() const {
    std::vector<TGraphKind> kinds;
    for (const TStrip& strip : strips_)
        kinds.push_back(strip.Graphic->Kind());
    return kinds;
}

TMyGraphic* TTimelinePanel::Graphic(TGraphKind kind) const {
    for (const TStrip& strip : strips_)
        if (strip.Graphic->Kind() == kind) return strip.Graphic.get();
    return nullptr;
}

void TTimelinePanel::SetEntry(const TTimelineEntry& value) {
    entry_ = value;
    dragging_ = false;
    UpdateScrollBar();
    Redraw();
}

void TTimelinePanel::SetRange(long double from, long double to) {
    range_.From = from;
    range_.To = to;
    UpdateScrollBar();
    Redraw();
}

void TTimelinePanel::SetMarks(long double markA, long double markB) {
    range_.MarkA = markA;
    range_.MarkB = markB;
    Redraw();
}

void TTimelinePanel::SetBackColour(const QColor& colour) {
    backColour_ = colour;
    RedrawSeek();
    DrawPosition(lastPosition_);
}

int TTimelinePanel::PlotWidth() const {
    return std::max(1, seekImage_->width() - 2 * Margin());
}

long double TTimelinePanel::PositionAt(int x) const {
    bool onKnob = false;
    return seek_->PositionAt(x, onKnob);
}

long double TTimelinePanel::MinimumSpan() const {
    // Half a second as a fraction of the entry's span; the extra second keeps the divisor positive
    // for an empty entry, giving 0.5. A 59-second entry gives 0.5 / 60, about 0.0083.
    return 0.5 * OneSecond / (entry_.TotalDays() + OneSecond);
}

int TTimelinePanel::HeightForGraphs(int currentHeight) const {
    const int fixed = SeekHeight + zoomStrip_->height();
    if (strips_.empty()) return fixed;
    // Never shrinks the panel: with every kind shown it asks for at least 320 pixels, with some
    // shown 185, with none just the fixed rows.
    return std::max(currentHeight, strips_.size() == std::size(AllGraphKinds) ? 320 : 185);
}

void TTimelinePanel::UpdateScrollBar() {
    // Page is a tenth of the plot; the bar scrolls over the whole entry at the current span.
    const long double span = std::abs(range_.To - range_.From);
    const int page = std::max(1, PlotWidth() / 10);
    // Example: a 500-pixel plot gives page 50; at span 0.1 max is 499, the bar runs 0..449 and
    // From 0.5 sets value 250. With span 1 max is 49, below the page, so the bar is disabled.
    const int max =
        span > 0 ? static_cast<int>(std::min<long double>(std::llround(page / span) - 1, 1 << 30)) : 0;
    updatingScrollBar_ = true;
    if (max > 1 && page < max) {
        scrollBarZoom_->setEnabled(true);
        scrollBarZoom_->setRange(0, max - page);
        scrollBarZoom_->setPageStep(page);
        scrollBarZoom_->setSingleStep(std::max(1, page / 10));
        scrollBarZoom_->setValue(static_cast<int>(std::llround(static_cast<double>(max * range_.From))));
    } else {
        scrollBarZoom_->setEnabled(false);
    }
    updatingScrollBar_ = false;
}

void TTimelinePanel::Redraw() {
    RedrawSeek();
    for (TStrip& strip : strips_)
        RedrawStrip(strip);
    // RedrawSeek leaves the bare background on the picture, so the knob has to be drawn again.
    DrawPosition(lastPosition_);
}

void TTimelinePanel::RedrawSeek() {
    const TSelections selections = BuildSelections(entry_, range_, PlotWidth());
    // Without an entry the span is 0..0, so the seek strip draws only the spans and the track,
    // with no rulers.
    if (entry_.Empty())
        seek_->Redraw(backColour_, selections, 0, 0, range_.From, range_.To);
    else
        seek_->Redraw(backColour_, selections, entry_.SpanStart, entry_.SpanEnd, range_.From, range_.To);
}

void TTimelinePanel::RedrawStrip(TStrip& strip) {
    TMyGraphic& graphic = *strip.Graphic;
    graphic.Resize();
    graphic.Fill(ViewColor("colorGraphBG"));
    if (!entry_.Empty()) {
        // Columns and spans use the graphic's own plot width, from its LeftMargin, not the seek
        // strip's.
        const int width = std::max(1, graphic.Width() - 2 * graphic.LeftMargin);
        graphic.DrawGraph(
            BuildColumns(entry_, graphic.Kind(), range_.From, range_.To, width, UseImperialUnits()),
            BuildSelections(entry_, range_, width), range_.From, range_.To);
    }
    graphic.DrawBorders();
    graphic.DrawMarker(lastPosition_);
}

void TTimelinePanel::DrawPosition(long double position) {
    lastPosition_ = position;
    const int precision =
        entry_.Empty() ? 0 : SeekPrecision(SecondsPerPixel(entry_, range_.From, range_.To, PlotWidth()));
    // Without an entry the position -1 falls left of the visible part, so the seek strip shows
    // only its background.
    seek_->DrawPosition(precision, entry_.Empty() ? -1 : position);
    for (TStrip& strip : strips_)
        strip.Graphic->DrawMarker(position);
}

bool TTimelinePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == seekImage_) {
            RedrawSeek();
            // The page step is a tenth of the plot width, so a resize also rebuilds the scroll
            // bar.
            UpdateScrollBar();
            DrawPosition(lastPosition_);
        }
        for (TStrip& strip : strips_)
            if (watched == strip.Image) RedrawStrip(strip);
    } else if (event->type() == QEvent::Wheel && (watched == zoomStrip_ || watched == scrollBarZoom_)) {
        // Over the zoom strip the wheel scrolls by large steps.
        const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (steps != 0 && scrollBarZoom_->isEnabled())
            scrollBarZoom_->setValue(std::clamp(scrollBarZoom_->value() - steps * 10,
                                                scrollBarZoom_->minimum(), scrollBarZoom_->maximum()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TTimelinePanel::ConnectMouse(TBS_Image* image, int graphKind) {
    connect(image, &TBS_Image::MousePress, this,
            [this, image](QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers) {
                OnPress(image, pos, button);
            });
    connect(image, &TBS_Image::MouseMove, this,
            [this, image, graphKind](QPoint pos, Qt::MouseButtons) { OnMove(image, graphKind, pos); });
    connect(image, &TBS_Image::MouseRelease, this, [this](QPoint pos, Qt::MouseButton) { OnRelease(pos); });
    connect(image, &TBS_Image::MouseLeave, this, [this] { emit HoverLeft(); });
    connect(image, &TBS_Image::MouseWheel, this, [this](QPoint, int delta) { OnWheel(delta); });
}

void TTimelinePanel::OnPress(TBS_Image* image, QPoint pos, Qt::MouseButton button) {
    if (button == Qt::RightButton) {
        emit ContextMenuRequested(image->mapToGlobal(pos));
        return;
    }
    // Positions come from the seek strip's mapping for every strip; only a press on the seek
    // strip's knob starts a drag, any other left press seeks.
    if (button != Qt::LeftButton || entry_.Empty()) return;
    bool onKnob = false;
    const long double position = seek_->PositionAt(pos.x(), onKnob);
    if (image == seekImage_ && onKnob) {
        dragging_ = true;
        emit DragStarted(static_cast<double>(position));
    } else {
        emit SeekRequested(static_cast<double>(position));
    }
}

void TTimelinePanel::OnMove(TBS_Image* image, int graphKind, QPoint pos) {
    // During a drag each move reports a position clamped to the visible part, and hovering is
    // skipped.
    if (dragging_) {
        emit DragMoved(static_cast<double>(PositionAt(pos.x())));
        return;
    }
    bool onKnob = false;
    const long double position = seek_->PositionAt(pos.x(), onKnob);
    image->setCursor(image == seekImage_ && onKnob && !entry_.Empty() ? Qt::PointingHandCursor
                                                                    : Qt::ArrowCursor);
    const int margin = Margin();
    // The 5-pixel allowance past each margin matches the track's ends; outside it, or without an
    // entry, hovering ends.
    if (entry_.Empty() || pos.x() < margin - 5 || pos.x() > image->width() - margin + 5) {
        emit HoverLeft();
        return;
    }
    // The hover span covers 20 pixels of the plot; below MinimumSpan the graph kind is replaced by
    // -1.
    const long double span = 20 * (range_.To - range_.From) / PlotWidth();
    const int kind = span >= MinimumSpan() ? graphKind : -1;
    emit HoverMoved(static_cast<double>(position), static_cast<double>(span), kind, image->mapToGlobal(pos));
}

void TTimelinePanel::OnRelease(QPoint pos) {
    // A release without a drag, such as after a click that seeked, does nothing.
    if (!dragging_) return;
    dragging_ = false;
    emit DragFinished(static_cast<double>(PositionAt(pos.x())));
}

void TTimelinePanel::OnWheel(int angleDelta) {
    // Integer division makes a single event under 120 do nothing; three notches zoom by
    // WheelZoomFactor cubed.
    const int steps = angleDelta / 120;
    if (steps > 0) emit ZoomInRequested(std::pow(WheelZoomFactor, steps));
    if (steps < 0) emit ZoomOutRequested(std::pow(WheelZoomFactor, -steps));
}

} // namespace korvant
