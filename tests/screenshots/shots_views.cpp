// Pictures of the telemetry views: the three gauges at rest, in town and on the motorway (metric
// and imperial), the seek strip with every kind of span, each graph kind over a made-up drive,
// and the details overlay.
#include "Screenshots.h"
#include "views/SampleDrive.h"

#include "infra/Locale.h"
#include "infra/Translate.h"
#include "views/FormDetails.h"
#include "views/Gauges.h"
#include "views/Pictures.h"
#include "views/TimelinePanel.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace korvant::shots {
namespace {

// The lambda runs once per process, loading languages and installing system colors; every views
// shot calls this first.
void PrepareViews() {
    static const bool prepared = [] {
        LoadLanguagesFrom(BuiltInLangResources(), 1033);
        InstallSystemColors();
        return true;
    }();
    (void)prepared;
}

// One sheet row: its caption, whether imperial units are drawn, and the values the speed, g-sensor
// and compass gauges show.
struct TGaugeValues {
    const char* Caption;
    bool Imperial;
    double Speed, Trip, Altitude, Bearing, X, Y, Z;
};

QImage GaugesShot() {
    PrepareViews();
    // Each metric row has an imperial twin with the same raw values; only the stopped pair
    // differs, in X, Y and Z.
    const TGaugeValues rows[] = {
        {"stopped", false, 0, 0, 0, -1, 0.0, 0.0, 0.0},
        {"city", false, 42.4, 3456, 152, 75, 0.12, -0.25, 0.05},
        {"motorway", false, 118, 123456, 231, 250, -0.05, 0.1, -0.08},
        {"stopped (imperial)", true, 0, 0, 0, -1, 10, 10, 10},
        {"city (imperial)", true, 42.4, 3456, 152, 75, 0.12, -0.25, 0.05},
        {"motorway (imperial)", true, 118, 123456, 231, 250, -0.05, 0.1, -0.08},
    };
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    // The sheet's window color is also handed to each gauge bitmap, so both use the same
    // background.
    const QColor window = SystemColor("clBtnFace");
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, window);
    sheet.setPalette(palette);
    const int rowHeight = 112;
    // Height is 8 plus 112 per row: 8 + 112 * 6 = 680.
    sheet.resize(420, 8 + rowHeight * static_cast<int>(std::size(rows)));
    // The gauge bitmaps are kept here until grab; the labels and images are children of the sheet.
    std::vector<std::unique_ptr<TMyBitmap>> gauges;
    int y = 6;
    for (const TGaugeValues& row : rows) {
        auto* caption = new QLabel(row.Caption, &sheet);
        caption->setGeometry(8, y, 130, 16);
        auto* speedImage = new TBS_Image(&sheet);
        speedImage->setGeometry(140, y, 134, 100);
        // The dial picture is loaded at the image's own scale, so it is drawn pixel for pixel.
        speedImage->SetPicture(LoadPicture("Form_Main_speed.bmp", QSize(134, 100), speedImage->Scale()));
        auto* gImage = new TBS_Image(&sheet);
        gImage->setGeometry(282, y + 35, 65, 65);
        auto* compassImage = new TBS_Image(&sheet);
        compassImage->setGeometry(355, y + 43, 57, 57);
        auto speed = std::make_unique<TSpeedBitmap>(speedImage, window);
        auto gsensor = std::make_unique<TGSensorBitmap>(gImage, window);
        auto compass = std::make_unique<TAzimutBitmap>(compassImage, window);
        // Imperial values are converted before drawing: 118 km/h / 1.609344 is about 73.3 mph,
        // 123456 m / 1000 / 1.609344 about 76.7 miles and 231 m / 0.3048 about 757.9 ft; the
        // metric branch passes trip unchanged.
        if (row.Imperial)
            speed->Draw(3, row.Speed / 1.609344, row.Trip / 1000 / 1.609344, row.Altitude / 0.3048);
        else
            speed->Draw(0, row.Speed, row.Trip, row.Altitude);
        gsensor->Draw(row.X, row.Y, row.Z);
        compass->Draw(row.Bearing);
        gauges.push_back(std::move(speed));
        gauges.push_back(std::move(gsensor));
        gauges.push_back(std::move(compass));
        y += rowHeight;
    }
    // grab renders the sheet with all its child labels and gauge images into one image.
    return sheet.grab().toImage();
}

KORVANT_SCREENSHOT("views-gauges") {
    return GaugesShot();
}

// The bottom panel over the sample drive, with the given graphs.
QImage PanelShot(const std::vector<TGraphKind>& kinds, QSize size, bool imperial) {
    // Imperial units are switched on for this shot and reset to metric after the grab, so later
    // shots start metric.
    PrepareViews();
    SetUseImperialUnits(imperial);
    auto drive = test::MakeSampleDrive();
    drive->Entry.Files[1].Video.Locked = 1;
    TTimelinePanel panel;
    panel.resize(size);
    panel.SetGraphs(kinds);
    // The panel is shown and events are processed before the entry is set, and again after
    // drawing, before the grab.
    panel.show();
    QApplication::processEvents();
    panel.SetEntry(drive->Entry);
    // Marks at 0.42 and 0.55 and the play position at 0.47, on the 0 to 1 scale of the entry.
    panel.SetMarks(0.42, 0.55);
    panel.DrawPosition(0.47);
    QApplication::processEvents();
    const QImage image = panel.grab().toImage();
    SetUseImperialUnits(false);
    return image;
}

KORVANT_SCREENSHOT("views-graphs-all") {
    return PanelShot({std::begin(AllGraphKinds), std::end(AllGraphKinds)}, QSize(1000, 640), false);
}
KORVANT_SCREENSHOT("views-graphs-default") {
    return PanelShot({TGraphKind::Speed, TGraphKind::GsensorG}, QSize(1000, 185), false);
}
KORVANT_SCREENSHOT("views-graphs-imperial") {
    return PanelShot({TGraphKind::Speed, TGraphKind::Altitude}, QSize(1000, 240), true);
}

// Seek strips: a five-file entry with a locked and an unreadable file and an A-B selection, the
// whole entry and a zoom window of under four minutes.
KORVANT_SCREENSHOT("views-seek") {
    PrepareViews();
    // Five files, the second locked and the fourth given state 2.
    auto drive = test::MakeSampleDrive(5, 60);
    drive->Entry.Files[1].Video.Locked = 1;
    drive->Entry.Files[3].Video.State = 2;
    QWidget sheet;
    sheet.resize(900, 3 * 40 + 8);
    std::vector<std::unique_ptr<TSeekBitmap>> strips;
    // Each view is a From to To window of the entry, the position inside it and the precision
    // handed to DrawPosition; precision rises as the window narrows.
    const struct {
        long double From, To, Position;
        int Precision;
    } views[] = {{0, 1, 0.5, 0}, {0.3, 0.5, 0.41, 1}, {0.4, 0.404, 0.402, 3}};
    int y = 0;
    for (const auto& view : views) {
        auto* image = new TBS_Image(&sheet);
        image->setGeometry(0, y, 900, 40);
        auto seek = std::make_unique<TSeekBitmap>(image);
        const TTimelineRange range{view.From, view.To, 0.25, 0.45};
        // Selections are built for the strip width less a margin on each side, 900 - 2 * Margin
        // pixels, with the A-B range at 0.25 to 0.45.
        seek->Redraw(SystemColor("clBtnFace"), BuildSelections(drive->Entry, range, 900 - 2 * seek->Margin),
                     drive->Entry.SpanStart, drive->Entry.SpanEnd, view.From, view.To);
        seek->DrawPosition(view.Precision, view.Position);
        strips.push_back(std::move(seek));
        // Strips are 40 pixels tall and 44 apart, so the third ends at 2 * 44 + 40 = 128, the
        // sheet height 3 * 40 + 8.
        y += 44;
    }
    return sheet.grab().toImage();
}

QImage DetailsShot(std::optional<TGraphKind> kind) {
    PrepareViews();
    auto drive = test::MakeSampleDrive();
    TFormDetails details;
    details.ApplyLanguage();
    const long double position = 0.3;
    // The value is taken from the first model at the clock time of position 0.3, the same position
    // the details are shown for.
    const TMovingValue value = drive->Models[0].ValueAt(drive->Entry.ClockAt(position));
    details.ShowDetails(drive->Entry, {0, 1, 0.5, 0.6}, kind, position, position, 0.02, value,
                        QPoint(50, 50));
    QApplication::processEvents();
    QImage image = details.grab().toImage();
    // Hidden only after the grab, so the image holds the overlay as it was shown.
    details.HideDetails();
    return image;
}

KORVANT_SCREENSHOT("views-details") {
    // The three details shots differ only in graph kind; std::nullopt passes none.
    return DetailsShot(TGraphKind::Speed);
}
KORVANT_SCREENSHOT("views-details-gsensor") {
    return DetailsShot(TGraphKind::GsensorY);
}
KORVANT_SCREENSHOT("views-details-compact") {
    return DetailsShot(std::nullopt);
}

} // namespace
} // namespace korvant::shots
