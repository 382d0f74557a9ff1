/*
 * Builds and runs the bottom timeline panel: a zoom strip (two buttons around a scroll bar), a
 * seek strip drawn through TSeekBitmap, and one image strip per graph kind drawn through
 * TMyGraphic. Each setter stores the entry, range or marks and then redraws. Redraw repaints the
 * seek strip and every graph strip, then repeats the last position so the knob and markers come
 * back. Mouse signals from every strip pass through ConnectMouse into the On* handlers, which turn
 * pixels into positions with the seek strip's mapping and only emit signals. The event filter
 * redraws strips on resize and turns the wheel over the zoom strip into scroll-bar moves.
 */
#include "views/UnitTimelinePanel.h"

#include "infra/UnitLocale.h"
#include "infra/UnitTranslate.h"
#include "views/UnitPictures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace korvant {

namespace {

// When the picture does not load, the button shows the text caption instead, so it is never blank.
QToolButton* ZoomButton(QWidget* parent, const char* name, const char* picture, const char* caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    const QIcon icon = LoadPictureIcon(picture);
    if (icon.isNull())
        button->setText(caption);
    else
        button->setIcon(icon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The seek background stays the button-face colour until SetBackColour replaces it.
TTimelinePanel::TTimelinePanel(QWidget* parent) : QWidget(parent), backColour(SystemColor("clBtnFace")) {
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    zoomStrip = new QWidget(this);
    auto* zoomLayout = new QHBoxLayout(zoomStrip);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(0);
    buttonZoomOut = ZoomButton(zoomStrip, "ButtonZoomOut", "Btn_ZoomOut.bmp", "-");
    scrollBarZoom = new QScrollBar(Qt::Horizontal, zoomStrip);
    scrollBarZoom->setObjectName("ScrollBarZoom");
    // These are placeholders while the bar is disabled; UpdateScrollBar sets the real range once
    // an entry or range arrives.
    scrollBarZoom->setRange(1, 4);
    scrollBarZoom->setValue(2);
    scrollBarZoom->setEnabled(false);
    buttonZoomIn = ZoomButton(zoomStrip, "ButtonZoomIn", "Btn_ZoomIn.bmp", "+");
    // The strip is at least 18 pixels high. Each button is 4 pixels wider than it is tall, and its
    // icon is 4 pixels smaller than the strip.
    const int stripHeight = std::max(18, scrollBarZoom->sizeHint().height());
    for (QToolButton* button : {buttonZoomOut, buttonZoomIn}) {
        button->setFixedSize(stripHeight + 4, stripHeight);
        button->setIconSize(QSize(stripHeight - 4, stripHeight - 4));
    }
    scrollBarZoom->setFixedHeight(stripHeight);
    zoomLayout->addWidget(buttonZoomOut);
    zoomLayout->addWidget(scrollBarZoom, 1);
    zoomLayout->addWidget(buttonZoomIn);
    zoomStrip->setFixedHeight(stripHeight);
    // These filters let eventFilter catch wheel events over the zoom strip and its bar before the
    // bar scrolls itself.
    zoomStrip->installEventFilter(this);
    scrollBarZoom->installEventFilter(this);
    layout->addWidget(zoomStrip);

    seekImage = new TBS_Image(this);
    seekImage->setObjectName("ImageSeek");
    seekImage->setFixedHeight(SeekHeight);
    seekImage->setMinimumWidth(100);
    seekImage->resize(width(), SeekHeight);
    seek = std::make_unique<TSeekBitmap>(seekImage);
    seekImage->installEventFilter(this);
    // -1 stands for the seek strip in the graphKind of the hover signals.
    ConnectMouse(seekImage, -1);
    layout->addWidget(seekImage);
    // This trailing stretch must stay the layout's last item, because SetGraphs removes it by
    // position and adds it again.
    layout->addStretch(0);

    connect(buttonZoomIn, &QToolButton::clicked, this, [this] { emit ZoomInRequested(ButtonZoomFactor); });
    connect(buttonZoomOut, &QToolButton::clicked, this, [this] { emit ZoomOutRequested(ButtonZoomFactor); });
    // The guard drops value changes made by UpdateScrollBar, so only user scrolling emits. The
    // start is value / (maximum + page): with maximum 90 and page 10, value 45 gives 0.45.
    connect(scrollBarZoom, &QScrollBar::valueChanged, this, [this](int value) {
        if (updatingScrollBar) return;
        const int max = scrollBarZoom->maximum() + scrollBarZoom->pageStep();
        emit ZoomScrolled(max > 0 ? static_cast<double>(value) / max : 0.0);
    });
    ApplyLanguage();
}

TTimelinePanel::~TTimelinePanel() = default;

void TTimelinePanel::ApplyLanguage() {
    buttonZoomIn->setToolTip(QString::fromStdString(Translate("N_View_Time_ZoomIn")));
    buttonZoomOut->setToolTip(QString::fromStdString(Translate("N_View_Time_ZoomOut")));
}

// Each graphic is released before the image it was created on is deleted.
void TTimelinePanel::SetGraphs(const std::vector<TGraphKind>& kinds) {
    for (TStrip& strip : strips) {
        strip.Graphic.reset();
        delete strip.Image;
    }
    strips.clear();
    // The stretch sits last; strips go in before it in stacking order.
    delete layout->takeAt(layout->count() - 1);
    // Strip order comes from AllGraphKinds, not from the order of kinds; kinds is only tested for
    // membership.
    for (const TGraphKind kind : AllGraphKinds) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        TStrip strip;
        strip.Image = new TBS_Image(this);
        strip.Image->setObjectName(QStringLiteral("ImageGraph_") + QLatin1Char(GraphMenuKey(kind)[16]));
        strip.Image->setMinimumHeight(MinGraphHeight);
        strip.Image->resize(seekImage->width(), MinGraphHeight);
        // Graphs get the seek strip's margin, so one x maps to the same position in every strip.
        strip.Graphic = CreateGraphic(kind, strip.Image, Margin());
        strip.Image->installEventFilter(this);
        ConnectMouse(strip.Image, static_cast<int>(kind));
        layout->addWidget(strip.Image, 1);
        strips.push_back(std::move(strip));
    }
    // With no graphs, a stretch of 1 takes the spare height. Otherwise the graph strips, each with
    // a stretch of 1, share it.
    if (strips.empty())
        layout->addStretch(1);
    else
        layout->addStretch(0);
    for (TStrip& strip : strips)
        RedrawStrip(strip);
}

std::vector<TGraphKind> TTimelinePanel::Graphs() const {
    std::vector<TGraphKind> kinds;
    for (const TStrip& strip : strips)
        kinds.push_back(strip.Graphic->Kind());
    return kinds;
}

TMyGraphic* TTimelinePanel::Graphic(TGraphKind kind) const {
    for (const TStrip& strip : strips)
        if (strip.Graphic->Kind() == kind) return strip.Graphic.get();
    return nullptr;
}

void TTimelinePanel::SetEntry(const TTimelineEntry& value) {
    entry = value;
    dragging = false;
    UpdateScrollBar();
    Redraw();
}

void TTimelinePanel::SetRange(long double from, long double to) {
    range.From = from;
    range.To = to;
    UpdateScrollBar();
    Redraw();
}

void TTimelinePanel::SetMarks(long double markA, long double markB) {
    range.MarkA = markA;
    range.MarkB = markB;
    Redraw();
}

void TTimelinePanel::SetBackColour(const QColor& colour) {
    backColour = colour;
    RedrawSeek();
    DrawPosition(lastPosition);
}

int TTimelinePanel::PlotWidth() const {
    return std::max(1, seekImage->width() - 2 * Margin());
}

long double TTimelinePanel::PositionAt(int x) const {
    bool onKnob = false;
    return seek->PositionAt(x, onKnob);
}

// The span is half a second over the entry's length plus one second. For a 99-second entry, 0.5 /
// 100 gives 0.005 of the span.
long double TTimelinePanel::MinimumSpan() const {
    return 0.5 * OneSecond / (entry.TotalDays() + OneSecond);
}

// Without graphs only the seek and zoom strips count. With every kind shown the height is at least
// 320, else at least 185, and never below the current height.
int TTimelinePanel::HeightForGraphs(int currentHeight) const {
    const int fixed = SeekHeight + zoomStrip->height();
    if (strips.empty()) return fixed;
    return std::max(currentHeight, strips.size() == std::size(AllGraphKinds) ? 320 : 185);
}

// Example: a plot 800 pixels wide gives a page of 80. A span of 0.1 gives max = 800 - 1 = 799, a
// range of 0..719 and value round(799 x From). A span of 1 gives max 79, which is below the page,
// so the bar is disabled. The 1 << 30 cap keeps tiny spans from overflowing int.
void TTimelinePanel::UpdateScrollBar() {
    // Page is a tenth of the plot; the bar scrolls over the whole entry at the current span.
    const long double span = std::abs(range.To - range.From);
    const int page = std::max(1, PlotWidth() / 10);
    const int max =
        span > 0 ? static_cast<int>(std::min<long double>(std::llround(page / span) - 1, 1 << 30)) : 0;
    updatingScrollBar = true;
    if (max > 1 && page < max) {
        scrollBarZoom->setEnabled(true);
        scrollBarZoom->setRange(0, max - page);
        scrollBarZoom->setPageStep(page);
        scrollBarZoom->setSingleStep(std::max(1, page / 10));
        scrollBarZoom->setValue(static_cast<int>(std::llround(static_cast<double>(max * range.From))));
    } else {
        scrollBarZoom->setEnabled(false);
    }
    updatingScrollBar = false;
}

// The position is drawn last because repainting the seek and graph strips draws them without the
// knob or markers.
void TTimelinePanel::Redraw() {
    RedrawSeek();
    for (TStrip& strip : strips)
        RedrawStrip(strip);
    DrawPosition(lastPosition);
}

void TTimelinePanel::RedrawSeek() {
    const TSelections selections = BuildSelections(entry, range, PlotWidth());
    // An empty entry is drawn with a 0..0 span.
    if (entry.Empty())
        seek->Redraw(backColour, selections, 0, 0, range.From, range.To);
    else
        seek->Redraw(backColour, selections, entry.SpanStart, entry.SpanEnd, range.From, range.To);
}

// The order matters: resize, fill the background, plot only when there is an entry, then borders,
// and the marker last so it sits on top.
void TTimelinePanel::RedrawStrip(TStrip& strip) {
    TMyGraphic& graphic = *strip.Graphic;
    graphic.Resize();
    graphic.Fill(ViewColor("colorGraphBG"));
    if (!entry.Empty()) {
        const int width = std::max(1, graphic.Width() - 2 * graphic.LeftMargin);
        graphic.DrawGraph(
            BuildColumns(entry, graphic.Kind(), range.From, range.To, width, UseImperialUnits()),
            BuildSelections(entry, range, width), range.From, range.To);
    }
    graphic.DrawBorders();
    graphic.DrawMarker(lastPosition);
}

// The position is kept for later redraws and colour changes. The knob's precision comes from the
// seconds per pixel of the visible range. An empty entry sends -1 to the knob, but the graph
// markers still get the raw position.
void TTimelinePanel::DrawPosition(long double position) {
    lastPosition = position;
    const int precision =
        entry.Empty() ? 0 : SeekPrecision(SecondsPerPixel(entry, range.From, range.To, PlotWidth()));
    seek->DrawPosition(precision, entry.Empty() ? -1 : position);
    for (TStrip& strip : strips)
        strip.Graphic->DrawMarker(position);
}

bool TTimelinePanel::eventFilter(QObject* watched, QEvent* event) {
    // Only a resize of the seek strip changes PlotWidth, so only that resize updates the scroll
    // bar and the knob.
    if (event->type() == QEvent::Resize) {
        if (watched == seekImage) {
            RedrawSeek();
            UpdateScrollBar();
            DrawPosition(lastPosition);
        }
        for (TStrip& strip : strips)
            if (watched == strip.Image) RedrawStrip(strip);
    } else if (event->type() == QEvent::Wheel && (watched == zoomStrip || watched == scrollBarZoom)) {
        // Over the zoom strip the wheel scrolls by large steps.
        const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (steps != 0 && scrollBarZoom->isEnabled())
            scrollBarZoom->setValue(std::clamp(scrollBarZoom->value() - steps * 10, scrollBarZoom->minimum(),
                                               scrollBarZoom->maximum()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The captured image lets the handlers tell the seek strip from graph strips and map to screen
// coordinates.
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

// A right press opens the context menu even with no entry. A left press with no entry, and any
// other button, does nothing.
void TTimelinePanel::OnPress(TBS_Image* image, QPoint pos, Qt::MouseButton button) {
    if (button == Qt::RightButton) {
        emit ContextMenuRequested(image->mapToGlobal(pos));
        return;
    }
    if (button != Qt::LeftButton || entry.Empty()) return;
    bool onKnob = false;
    // Every strip uses the seek strip's pixel-to-position mapping. Only a press on the knob in the
    // seek strip starts a drag.
    const long double position = seek->PositionAt(pos.x(), onKnob);
    if (image == seekImage && onKnob) {
        dragging = true;
        emit DragStarted(static_cast<double>(position));
    } else {
        emit SeekRequested(static_cast<double>(position));
    }
}

// While dragging, the cursor and hover signals are left alone and only positions are sent.
void TTimelinePanel::OnMove(TBS_Image* image, int graphKind, QPoint pos) {
    if (dragging) {
        emit DragMoved(static_cast<double>(PositionAt(pos.x())));
        return;
    }
    bool onKnob = false;
    const long double position = seek->PositionAt(pos.x(), onKnob);
    image->setCursor(image == seekImage && onKnob && !entry.Empty() ? Qt::PointingHandCursor
                                                                    : Qt::ArrowCursor);
    const int margin = Margin();
    // The hover area reaches 5 pixels past each margin before counting as leaving.
    if (entry.Empty() || pos.x() < margin - 5 || pos.x() > image->width() - margin + 5) {
        emit HoverLeft();
        return;
    }
    // Example: a range of 0.4..0.6 over 800 pixels gives 20 x 0.2 / 800 = 0.005. When that is
    // below MinimumSpan, the kind sent is -1.
    const long double span = 20 * (range.To - range.From) / PlotWidth();
    const int kind = span >= MinimumSpan() ? graphKind : -1;
    emit HoverMoved(static_cast<double>(position), static_cast<double>(span), kind, image->mapToGlobal(pos));
}

// A release that does not end a drag is ignored.
void TTimelinePanel::OnRelease(QPoint pos) {
    if (!dragging) return;
    dragging = false;
    emit DragFinished(static_cast<double>(PositionAt(pos.x())));
}

void TTimelinePanel::OnWheel(int angleDelta) {
    // Integer division drops turns under a notch. 240 units give 2 steps and a zoom-in factor of
    // 1.5² = 2.25.
    const int steps = angleDelta / 120;
    if (steps > 0) emit ZoomInRequested(std::pow(WheelZoomFactor, steps));
    if (steps < 0) emit ZoomOutRequested(std::pow(WheelZoomFactor, -steps));
}

} // namespace korvant
