// The open entry's telemetry in the gauges, the seek bar, the graphs and the details read-out,
// and the timeline commands (zoom, A-B marks, loop) that do not need the media pipeline.
#include "infra/Locale.h"
#include "infra/Translate.h"
#include "infra/Units.h"
#include "library/FileManager.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"
#include "views/BS_Image.h"
#include "views/FormDetails.h"
#include "views/Gauges.h"
#include "views/MapBridge.h"
#include "views/Pictures.h"
#include "views/TimelinePanel.h"
#include "views/ViewText.h"

#include <QAction>
#include <QCheckBox>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>

namespace korvant {

namespace {

// Indexed by the integer value of TGraphKind, so the order must match the enumerators: kind 0
// reads "N_View_Graphics_S".
const char* const GraphItemOfKind[] = {"N_View_Graphics_S", "N_View_Graphics_H", "N_View_Graphics_G",
                                       "N_View_Graphics_V", "N_View_Graphics_X", "N_View_Graphics_Y",
                                       "N_View_Graphics_Z"};

// A named image child of fixed size; the parent widget owns it.
TBS_Image* MakeGaugeImage(const char* name, QSize size, QWidget* parent) {
    auto* image = new TBS_Image(parent);
    image->setObjectName(name);
    image->setFixedSize(size);
    return image;
}

} // namespace

// Puts the timeline panel into its host and three gauge images into the control panel, then
// creates the painters that draw into them on the window colour, and the details window over the
// bottom panel, before connecting the signals.
void TFormMain::BuildTimeline() {
    timelinePanel_ = new TTimelinePanel(timelineHost_);
    timelineHost_->layout()->addWidget(timelinePanel_);
    imageSpeed_ = MakeGaugeImage("ImageSpeed", QSize(134, 100), controlPanel_);
    imageGSensor_ = MakeGaugeImage("ImageGSensor", QSize(65, 65), controlPanel_);
    imageAzimut_ = MakeGaugeImage("ImageAzimut", QSize(57, 57), controlPanel_);
    imageSpeed_->SetPicture(LoadPicture("Form_Main_speed.bmp", QSize(134, 100), imageSpeed_->Scale()));
    const QColor window = ViewColor("colorMainBG");
    // The painters are owned through unique_ptr; their images belong to the control panel.
    speedGauge_ = std::make_unique<TSpeedBitmap>(imageSpeed_, window);
    gsensorGauge_ = std::make_unique<TGSensorBitmap>(imageGSensor_, window);
    azimutGauge_ = std::make_unique<TAzimutBitmap>(imageAzimut_, window);
    controlPanel_->SetGauges({imageSpeed_, imageGSensor_, imageAzimut_});
    timelinePanel_->SetBackColour(window);
    details_ = new TFormDetails(this);
    details_->SetLowerPanel(panelBottom_);
    ConnectTimeline();
}

void TFormMain::ConnectTimeline() {
    // The bar speaks fractions of the entry's span.
    auto seekToFraction = [this](double fraction) {
        // No entry or a fraction outside 0..1 only ends a drag; otherwise SeekTo clears dragging_
        // itself.
        if (!core_->Entry() || fraction < 0 || fraction > 1) {
            dragging_ = false;
            return;
        }
        SeekTo(core_->Entry()->TimeAt(fraction));
    };
    connect(timelinePanel_, &TTimelinePanel::SeekRequested, this, seekToFraction);
    connect(timelinePanel_, &TTimelinePanel::DragMoved, this, [this](double fraction) {
        if (!core_->Entry()) return;
        // The media waits for the release; the read-outs follow the mouse.
        dragging_ = true;
        core_->ShowPosition(core_->Entry()->TimeAt(fraction));
        SyncTick();
    });
    // Releasing seeks exactly like a click.
    connect(timelinePanel_, &TTimelinePanel::DragFinished, this, seekToFraction);
    connect(timelinePanel_, &TTimelinePanel::HoverMoved, this, &TFormMain::ShowHoverDetails);
    connect(timelinePanel_, &TTimelinePanel::HoverLeft, details_, &TFormDetails::HideDetails);
    connect(timelinePanel_, &TTimelinePanel::ZoomInRequested, this, [this](double factor) {
        if (!core_->Entry()) return;
        core_->Timeline().Zoom(factor, core_->PositionFraction(), core_->Entry()->Length());
        ApplyTimelineRange();
    });
    connect(timelinePanel_, &TTimelinePanel::ZoomOutRequested, this, [this](double factor) {
        if (!core_->Entry()) return;
        // Zooming out reuses Zoom with the reciprocal, a factor of 2 giving 0.5, around the
        // current position.
        core_->Timeline().Zoom(1 / factor, core_->PositionFraction(), core_->Entry()->Length());
        ApplyTimelineRange();
    });
    // Keeps the width of the view: 0.2..0.5 scrolled to 0.6 gives 0.6..0.9, which Normalise then
    // brings within the entry's length.
    connect(timelinePanel_, &TTimelinePanel::ZoomScrolled, this, [this](double visibleStart) {
        if (!core_->Entry()) return;
        const double span = core_->Timeline().VisibleEnd - core_->Timeline().VisibleStart;
        core_->Timeline().VisibleStart = visibleStart;
        core_->Timeline().VisibleEnd = visibleStart + span;
        core_->Timeline().Normalise(core_->Entry()->Length());
        ApplyTimelineRange();
    });
    connect(timelinePanel_, &TTimelinePanel::ContextMenuRequested, this,
            [this](QPoint pointer) { popupGraphics_->popup(pointer); });

    // The menu emits the panel's own signals, so menu and panel zoom run through the same handlers
    // above.
    connect(menus_.Action(TMenuItem::N_View_Time_ZoomIn), &QAction::triggered, this,
            [this] { emit timelinePanel_->ZoomInRequested(TTimelinePanel::ButtonZoomFactor); });
    connect(menus_.Action(TMenuItem::N_View_Time_ZoomOut), &QAction::triggered, this,
            [this] { emit timelinePanel_->ZoomOutRequested(TTimelinePanel::ButtonZoomFactor); });
    // A and B are set at the current position fraction; ApplyTimelineRange redraws the marks.
    connect(menus_.Action(TMenuItem::N_View_Time_SetA), &QAction::triggered, this, [this] {
        core_->Timeline().SetA(core_->PositionFraction());
        ApplyTimelineRange();
    });
    connect(menus_.Action(TMenuItem::N_View_Time_SetB), &QAction::triggered, this, [this] {
        core_->Timeline().SetB(core_->PositionFraction());
        ApplyTimelineRange();
    });
    connect(menus_.Action(TMenuItem::N_View_Time_LoopAB), &QAction::toggled, this, [this](bool on) {
        // The hint appears only when loop is turned on without a selection and not while
        // restoring_ is set.
        if (on && !core_->Timeline().HasSelection() && !restoring_) {
            ShowMessageWindow(Tr("Cropping_Info"), "KORVANT PLAYER", TMessageButtons::Ok,
                              TMessageIcon::Information, this);
        }
    });
}

// Strips are built from the checked items in AllGraphKinds order; a redraw happens only with an
// entry open.
void TFormMain::RebuildGraphStrips() {
    std::vector<TGraphKind> kinds;
    for (TGraphKind kind : AllGraphKinds) {
        if (menus_.Action(GraphItemOfKind[static_cast<int>(kind)])->isChecked()) kinds.push_back(kind);
    }
    timelinePanel_->SetGraphs(kinds);
    if (core_->Entry()) SyncTick();
}

int TFormMain::BottomHeightForGraphs(int currentHeight) const {
    return timelinePanel_->HeightForGraphs(currentHeight);
}

void TFormMain::ShowGauges(bool speedAndCompass, bool gsensor) {
    imageSpeed_->setVisible(speedAndCompass);
    imageAzimut_->setVisible(speedAndCompass);
    imageGSensor_->setVisible(gsensor);
    // Without speed the profile is VideoOnly; with speed it is GpsAndGSensor when the G-sensor is
    // shown as well, otherwise Gps.
    details_->ApplyProfile(!speedAndCompass ? TViewProfile::VideoOnly
                                            : (gsensor ? TViewProfile::GpsAndGSensor : TViewProfile::Gps));
    controlPanel_->LayOut();
}

void TFormMain::ReloadTelemetry() {
    // Only when a row is open, OpenedRow giving -1 otherwise.
    if (const int row = OpenedRow(); row >= 0) ReloadRow(row);
}

void TFormMain::ApplyLanguageToViews() {
    timelinePanel_->ApplyLanguage();
    details_->ApplyLanguage();
    map_->ApplyLanguage();
    imageAzimut_->setToolTip(Tr("Azimut"));
    imageGSensor_->setToolTip("x - " + Tr("N_View_Graphics_X") + "\ny - " + Tr("N_View_Graphics_Y") +
                              "\nz - " + Tr("N_View_Graphics_Z"));
    // The panel is redrawn only with an entry, as otherwise it has nothing to show.
    if (core_->Entry()) {
        timelinePanel_->Redraw();
        SyncTick();
    }
}

// With no entry the panel gets an empty entry, the position -1 and the gauges the same empty
// values SyncTick uses for a missing point or sample. With an entry the time-zone shift is stored
// before SetEntry, so the panel gets the shifted timeline.
void TFormMain::ShowOpenEntry() {
    details_->HideDetails();
    if (!core_->Entry()) {
        timelinePanel_->SetEntry(TTimelineEntry{});
        timelinePanel_->DrawPosition(-1);
        speedGauge_->Draw(0, -1, -1, 0);
        gsensorGauge_->Draw(10, 10, 10);
        azimutGauge_->Draw(-1);
        MapShowEntry();
        return;
    }
    core_->Entry()->Timeline.TimeZoneShift = timeZoneShift_;
    timelinePanel_->SetEntry(core_->Entry()->Timeline);
    MapShowEntry();
    ApplyTimelineRange();
}

void TFormMain::ShowTimeZoneOfEntry() {
    if (!core_->Entry()) return;
    // The rulers and the details show clock times in the chosen zone.
    core_->Entry()->Timeline.TimeZoneShift = timeZoneShift_;
    timelinePanel_->SetEntry(core_->Entry()->Timeline);
    ApplyTimelineRange();
}

// Pushes range and marks to the bar and the map, then redraws the position.
void TFormMain::ApplyTimelineRange() {
    timelinePanel_->SetRange(core_->Timeline().VisibleStart, core_->Timeline().VisibleEnd);
    timelinePanel_->SetMarks(core_->Timeline().MarkA, core_->Timeline().MarkB);
    MapRange();
    SyncTick();
}

// dragging_ is cleared even when the position is refused; positions below zero or past the length
// are ignored. A failed seek is reported in a message window, and active is read before seeking.
void TFormMain::SeekTo(TMediaTime position) {
    dragging_ = false;
    if (!core_->Entry() || position < TMediaTime::zero() || position > core_->Entry()->Length()) return;
    map_->AllowFollow();
    const bool active = core_->Playback()->Active();
    if (TResult sought = core_->SeekTo(position); !sought) {
        ShowMessageWindow(QString::fromStdString(RenderResult(sought)), Tr("Error"), TMessageButtons::Ok,
                          TMessageIcon::Error, this);
    }
    if (active && frameStepping_ && !core_->Playing()) frameStepping_ = false;
    SyncTick();
}

// The one redraw of every read-out, called by the timer and by each user action.
void TFormMain::SyncTick() {
    if (!core_->Entry()) return;
    if (!dragging_) core_->ReadPosition();
    const TMovingValue value = core_->Entry()->ValueAt(core_->Position());
    if (!ProfileVideoOnly()) MapSync(value, syncByTimer_, core_->Playing());
    if (!ProfileVideoOnly() && controlPanel_->isVisible()) {
        if (value.HasPoint()) {
            const TMovingPoint& point = value.Point;
            // Imperial units pass 3 first, divide speed by KilometresPerMile, trip by 1000 and
            // then by KilometresPerMile, and altitude by MetresPerFoot; metric passes 0 and the
            // raw values.
            if (korvant::UseImperialUnits()) {
                speedGauge_->Draw(3, point.Speed / KilometresPerMile,
                                  static_cast<double>(point.Trip) / 1000 / KilometresPerMile,
                                  point.Alt / MetresPerFoot);
            } else {
                speedGauge_->Draw(0, point.Speed, static_cast<double>(point.Trip), point.Alt);
            }
            azimutGauge_->Draw(point.Course);
        } else {
            // With no point, -1 stands for speed, trip and course, as when no entry is open.
            speedGauge_->Draw(0, -1, -1, 0);
            azimutGauge_->Draw(-1);
        }
        if (value.HasSample()) {
            gsensorGauge_->Draw(value.Sample.X, value.Sample.Y, value.Sample.Z);
        } else {
            // With no sample the G-sensor gauge gets 10, 10, 10, the same as when no entry is
            // open.
            gsensorGauge_->Draw(10, 10, 10);
        }
    }
    // The bar and the details marker share one fraction.
    const double fraction = core_->PositionFraction();
    timelinePanel_->DrawPosition(fraction);
    details_->DrawDetailsMarker(fraction);
}

// Shown only with an entry, the Details item checked and the window not in full screen; a negative
// graphKind means no graph was hovered, and the position is passed twice.
void TFormMain::ShowHoverDetails(double position, double span, int graphKind, QPoint pointer) {
    if (!core_->Entry() || !menus_.Action(TMenuItem::N_View_Details)->isChecked() || isFullScreen()) return;
    std::optional<TGraphKind> kind;
    if (graphKind >= 0) kind = static_cast<TGraphKind>(graphKind);
    const TTimelineRange range{core_->Timeline().VisibleStart, core_->Timeline().VisibleEnd,
                               core_->Timeline().MarkA, core_->Timeline().MarkB};
    details_->ShowDetails(core_->Entry()->Timeline, range, kind, position, position, span,
                          core_->Entry()->ValueAt(position), pointer);
}

} // namespace korvant
