/*
 * Builds and drives the hover overlay. The constructor creates a framed window of named QLabels,
 * in caption and value pairs for the file, times, GPS and G-sensor, plus a TBS_Image for a mini
 * graph. Every later access finds a label by object name through Label(). ShowDetails fills the
 * labels for one position, keeps, creates or drops the graph to match the hovered kind, sizes and
 * lays out the window, and moves it near the pointer. ApplyLanguage and ApplyProfile change
 * captions or visibility and then re-run Layout. Mouse moves over the window or any filtered child
 * push it away from the pointer.
 */
#include "views/FormDetails.h"

#include "infra/Locale.h"
#include "infra/Translate.h"
#include "infra/Units.h"
#include "infra/UtilsStr.h"
#include "views/ViewText.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <cmath>

namespace korvant {

namespace {

// Every label is fixed to this height, and each row steps down by it.
constexpr int RowHeight = 15;
constexpr int DesignWidth = 296;
constexpr int DesignHeight = 201;
constexpr int TopRow = 4;
// G-sensor values start at this x whatever the caption widths; their captions extend leftwards
// from it.
constexpr int GsensorColumn = 226; // x of the G-sensor values

QString Fixed(double value, int decimals) {
    return QString::fromStdString(FormatFixed(value, decimals));
}

// Rows of the overlay, top to bottom.
enum TRow {
    RowFile,
    RowSystemTime,
    RowVideoTime,
    RowHeader,
    RowLon,
    RowLat,
    RowAlt,
    RowSpeed,
    RowAzimut,
    RowTrack
};
// Rows from the GPS header down sit 4 pixels lower to set them apart from the time block: RowFile
// gives 4, RowVideoTime 34, RowHeader 4+45+4 = 53, RowTrack 4+135+4 = 143.
int RowY(int row) {
    return TopRow + row * RowHeight + (row >= RowHeader ? 4 : 0);
}

// These value labels are cleared when there is no point or sample; their captions keep their text.
const char* const GpsValues[] = {"LabelGPSIndex", "LabelGPSX",      "LabelGPSY",    "LabelGPSAltitude",
                                 "LabelGPSSpeed", "LabelGPSAzimut", "LabelGPSTrack"};
const char* const GsensorValues[] = {"LabelGSensorIndex", "LabelGSensorX", "LabelGSensorY", "LabelGSensorZ",
                                     "LabelGSensorG"};

} // namespace

// Rounds to whole metres and puts one space before the last three digits: 12345.4 gives "12345"
// and then "12 345". Only one space is ever added, so 1234567 gives "1234 567", and three digits
// or fewer come back unchanged.
QString DetailsTripMetres(long double metres) {
    QString text = QString::number(static_cast<qlonglong>(std::llround(static_cast<double>(metres))));
    if (text.size() > 3) text.insert(text.size() - 3, QLatin1Char(' '));
    return text;
}

// Keeps half-2 characters from the head and everything from half+3, so five middle characters
// become "...", two fewer each call: "abcdefghij" (half 5) gives "abc...ij". Texts under 6
// characters come back unchanged.
QString ShortenInMiddle(const QString& text) {
    const qsizetype half = text.size() / 2;
    if (half < 3) return text;
    return text.left(half - 2) + "..." + text.mid(half + 3);
}

TFormDetails::TFormDetails(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("FormDetails");
    setAttribute(Qt::WA_ShowWithoutActivating);
    // 220 of 255 leaves the overlay about 86% opaque.
    setWindowOpacity(220.0 / 255.0);
    setAutoFillBackground(true);
    // A fixed white background and black text keep the overlay the same under any desktop theme.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setFont(ViewFont(8));
    setMouseTracking(true);
    // Only a starting size: ShowDetails later sets the height from the last row or from the graph.
    resize(DesignWidth, DesignHeight);

    frame_ = new QFrame(this);
    frame_->setObjectName("Shape");
    frame_->setFrameShape(QFrame::Box);
    frame_->setMouseTracking(true);
    // Children cover almost the whole window, so the frame, each label and the image are filtered
    // to let moves over them reach SlideAway.
    frame_->installEventFilter(this);

    // Label() finds labels only by these names, so every name used elsewhere in this class must be
    // created here.
    for (const char* name : {"LabelFileCaption",
                             "LabelFile",
                             "LabelSystemTimeCaption",
                             "LabelSystemTime",
                             "LabelVideoTimeCaption",
                             "LabelVideoTime",
                             "LabelGPS",
                             "LabelGPSIndex",
                             "LabelGPSXCaption",
                             "LabelGPSX",
                             "LabelGPSYCaption",
                             "LabelGPSY",
                             "LabelGPSAltitudeCaption",
                             "LabelGPSAltitude",
                             "LabelGPSSpeedCaption",
                             "LabelGPSSpeed",
                             "LabelGPSAzimutCaption",
                             "LabelGPSAzimut",
                             "LabelGPSTrackCaption",
                             "LabelGPSTrack",
                             "LabelGSensor",
                             "LabelGSensorIndex",
                             "LabelGSensorXCaption",
                             "LabelGSensorX",
                             "LabelGSensorYCaption",
                             "LabelGSensorY",
                             "LabelGSensorZCaption",
                             "LabelGSensorZ",
                             "LabelGSensorGCaption",
                             "LabelGSensorG",
                             "LabelGraphicName"})
        AddLabel(name);
    // The G-sensor captions are fixed texts and ApplyLanguage does not change them.
    Label("LabelGSensorXCaption")->setText("x:");
    Label("LabelGSensorYCaption")->setText("y:");
    Label("LabelGSensorZCaption")->setText("z:");
    Label("LabelGSensorGCaption")->setText(QString::fromUtf8("|V|:"));
    QFont bold = font();
    bold.setBold(true);
    Label("LabelGraphicName")->setFont(bold);

    // The image stays hidden until ShowDetails has a graph kind.
    image_ = new TBS_Image(this);
    image_->setObjectName("Image");
    image_->installEventFilter(this);
    image_->hide();
    // ApplyLanguage sets the captions and ends with Layout, so the overlay is placed before it is
    // first shown.
    ApplyLanguage();
}

TFormDetails::~TFormDetails() = default;

// PlaceRow applies the fixed height again after adjustSize, which would otherwise resize it.
QLabel* TFormDetails::AddLabel(const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setMouseTracking(true);
    label->installEventFilter(this);
    label->setFixedHeight(RowHeight);
    return label;
}

// findChild searches all descendants by objectName; an unknown name gives null.
QLabel* TFormDetails::Label(const QString& name) const {
    return findChild<QLabel*>(name);
}

void TFormDetails::ApplyLanguage() {
    const QString colon = ":";
    Label("LabelFileCaption")->setText(Tr("File") + colon);
    Label("LabelSystemTimeCaption")->setText(Tr("SystemTime") + colon);
    Label("LabelVideoTimeCaption")->setText(Tr("VideoTime") + colon);
    Label("LabelGPS")->setText(Tr("GPS"));
    Label("LabelGPSXCaption")->setText(Tr("Longitude") + colon);
    Label("LabelGPSYCaption")->setText(Tr("Latitude") + colon);
    Label("LabelGPSAltitudeCaption")->setText(Tr("Altitude") + colon);
    Label("LabelGPSSpeedCaption")->setText(Tr("Speed") + colon);
    Label("LabelGPSAzimutCaption")->setText(Tr("Azimut") + colon);
    Label("LabelGPSTrackCaption")->setText(Tr("Details_Track_Length") + colon);
    Label("LabelGSensor")->setText(Tr("G-Sensor"));
    // ShowDetails appends these cached unit words to the values.
    meters = Tr("Meters");
    miles = Tr("Miles");
    feets = Tr("Feets");
    kmetersPerH = Tr("KmetersPerH");
    milesPerH_ = Tr("MilesPerH");
    // Refreshed only while a graph exists; otherwise ShowDetails clears this label.
    if (graph_) Label("LabelGraphicName")->setText(Tr(graph_->MenuKey()));
    Layout();
}

// The value's left edge goes at x and the caption ends 2 pixels left of it: with x = 70 and a
// 50-pixel caption, the caption starts at 18.
void TFormDetails::PlaceRow(QLabel* caption, QLabel* value, int x, int y) {
    value->move(x, y);
    value->adjustSize();
    value->setFixedHeight(RowHeight);
    // A null caption places the value alone.
    if (caption == nullptr) return;
    caption->adjustSize();
    caption->setFixedHeight(RowHeight);
    caption->move(x - 2 - caption->width(), y);
}

void TFormDetails::Layout() {
    const int w = width();
    frame_->setGeometry(rect());
    QLabel* systemCaption = Label("LabelSystemTimeCaption");
    QLabel* videoCaption = Label("LabelVideoTimeCaption");
    systemCaption->adjustSize();
    videoCaption->adjustSize();
    // The time column is a 4-pixel margin, the wider of the two time captions and a 4-pixel gap;
    // the file row shares it.
    const int timeX = 4 + std::max(systemCaption->width(), videoCaption->width()) + 4;
    PlaceRow(Label("LabelFileCaption"), Label("LabelFile"), timeX, RowY(RowFile));
    PlaceRow(systemCaption, Label("LabelSystemTime"), timeX, RowY(RowSystemTime));
    PlaceRow(videoCaption, Label("LabelVideoTime"), timeX, RowY(RowVideoTime));

    // The widest GPS caption sets the column: it starts at x = 6 with a 2-pixel gap, so a longer
    // translation moves all GPS values right.
    int gpsX = 0;
    for (const char* caption : {"LabelGPS", "LabelGPSXCaption", "LabelGPSYCaption", "LabelGPSAltitudeCaption",
                                "LabelGPSSpeedCaption", "LabelGPSAzimutCaption", "LabelGPSTrackCaption"}) {
        Label(caption)->adjustSize();
        gpsX = std::max(gpsX, 6 + Label(caption)->width() + 2);
    }
    PlaceRow(Label("LabelGPS"), Label("LabelGPSIndex"), gpsX, RowY(RowHeader));
    PlaceRow(Label("LabelGPSXCaption"), Label("LabelGPSX"), gpsX, RowY(RowLon));
    PlaceRow(Label("LabelGPSYCaption"), Label("LabelGPSY"), gpsX, RowY(RowLat));
    PlaceRow(Label("LabelGPSAltitudeCaption"), Label("LabelGPSAltitude"), gpsX, RowY(RowAlt));
    PlaceRow(Label("LabelGPSSpeedCaption"), Label("LabelGPSSpeed"), gpsX, RowY(RowSpeed));
    PlaceRow(Label("LabelGPSAzimutCaption"), Label("LabelGPSAzimut"), gpsX, RowY(RowAzimut));
    PlaceRow(Label("LabelGPSTrackCaption"), Label("LabelGPSTrack"), gpsX, RowY(RowTrack));
    // The trip moves up beside the video time when the GPS rows are hidden.
    if (Label("LabelGPSTrackCaption")->isHidden())
        PlaceRow(nullptr, Label("LabelGPSTrack"), timeX, RowY(RowVideoTime));

    // G-sensor rows reuse the GPS row positions, so each sits level with a GPS value.
    PlaceRow(Label("LabelGSensor"), Label("LabelGSensorIndex"), GsensorColumn, RowY(RowHeader));
    PlaceRow(Label("LabelGSensorXCaption"), Label("LabelGSensorX"), GsensorColumn, RowY(RowLon));
    PlaceRow(Label("LabelGSensorYCaption"), Label("LabelGSensorY"), GsensorColumn, RowY(RowLat));
    PlaceRow(Label("LabelGSensorZCaption"), Label("LabelGSensorZ"), GsensorColumn, RowY(RowAlt));
    PlaceRow(Label("LabelGSensorGCaption"), Label("LabelGSensorG"), GsensorColumn, RowY(RowSpeed));

    QLabel* name = Label("LabelGraphicName");
    // The graph name sits 3 pixels below the track row.
    PlaceRow(nullptr, name, 4, RowY(RowTrack) + RowHeight + 3);
    // The image spans the width less a 1-pixel border on each side, just below the graph name; a
    // height already set is kept, otherwise MiniGraphHeight is used.
    image_->setGeometry(1, name->geometry().bottom() + 1, w - 2,
                       image_->height() > 0 ? image_->height() : MiniGraphHeight);
    // Runs last because the fit depends on the file label's x placed above.
    FitFileLabel();
}

// Shortens from the full fileText_ each time, never from shown text, until it fits between the
// label's x and 2 pixels short of the right edge. It stops at 8 characters or once ShortenInMiddle
// no longer shortens.
void TFormDetails::FitFileLabel() {
    QLabel* label = Label("LabelFile");
    QString text = fileText_;
    const QFontMetrics metrics(label->font());
    while (label->x() + metrics.horizontalAdvance(text) > width() - 2 && text.size() > 8) {
        const QString shorter = ShortenInMiddle(text);
        if (shorter.size() >= text.size()) break;
        text = shorter;
    }
    label->setText(text);
    label->adjustSize();
    label->setFixedHeight(RowHeight);
}

void TFormDetails::ApplyProfile(TViewProfile value) {
    profile_ = value;
    // Visibility goes by object name: names with "GSensor" show only for GpsAndGSensor, other
    // names with "GPS" hide only for VideoOnly, and the file, time and graph-name labels are left
    // as they are.
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (name.contains("GSensor"))
            label->setVisible(profile_ == TViewProfile::GpsAndGSensor);
        else if (name.contains("GPS"))
            label->setVisible(profile_ != TViewProfile::VideoOnly);
    }
    // Layout runs again so the trip value can move up beside the video time when the GPS captions
    // are hidden.
    Layout();
}

void TFormDetails::ShowDetails(const TTimelineEntry& entry, const TTimelineRange& range,
                               std::optional<TGraphKind> kind, long double position, long double centre,
                               long double span, const TMovingValue& value, QPoint pointer) {
    const bool imperial = UseImperialUnits();
    // Instant, time into the recording and file.
    const TDateTime clock = entry.ClockAt(position) + entry.TimeZoneShift;
    Label("LabelSystemTime")
        ->setText(QString::fromStdString(FormatShortDate(clock) + " " + FormatLongTime(clock)));
    // Negative offsets clamp to 0. The text is h:mm:ss.mmm, so with 3 600 000 ms per hour, 3723456
    // ms shows "1:02:03.456".
    const int64_t ms = std::max<int64_t>(0, entry.MsAt(position));
    Label("LabelVideoTime")
        ->setText(QString("%1:%2:%3.%4")
                      .arg(ms / MsPerHour)
                      .arg(ms / MsPerMinute % 60, 2, 10, QLatin1Char('0'))
                      .arg(ms / MsPerSecond % 60, 2, 10, QLatin1Char('0'))
                      .arg(ms % MsPerSecond, 3, 10, QLatin1Char('0')));
    // Only stored here: FitFileLabel shortens and shows it once the layout is known.
    fileText_ = QString::fromStdString(entry.FileCaption(entry.FileIndexAt(position)));

    // GPS values; a value between fixes is marked as not exact.
    if (value.HasPoint()) {
        const TMovingPoint& p = value.Point;
        // Every GPS value gets this prefix when the point lies between fixes.
        const QString prefix = value.Exact ? QString() : QStringLiteral("(?) ");
        Label("LabelGPSIndex")->setText(prefix + "[" + QString::number(p.Index) + "]");
        Label("LabelGPSX")->setText(prefix + (p.Lon >= 0 ? "E" : "W") + Fixed(std::abs(p.Lon), 6));
        Label("LabelGPSY")->setText(prefix + (p.Lat >= 0 ? "N" : "S") + Fixed(std::abs(p.Lat), 6));
        QString altitude;
        // An altitude of exactly 0 is left blank. Imperial divides by 0.3048 metres per foot, so
        // 100 m shows "328".
        if (p.Alt != 0)
            altitude = imperial ? QString::number(std::llround(p.Alt / 0.3048)) + " " + feets
                                : QString::number(std::llround(p.Alt)) + " " + meters;
        Label("LabelGPSAltitude")->setText(prefix + altitude);
        // Speed arrives in km/h and is divided by kilometres per mile for imperial units.
        const double speed = imperial ? p.Speed / KilometresPerMile : p.Speed;
        Label("LabelGPSSpeed")
            ->setText(prefix + QString::fromStdString(FormatFixed(speed, 1, false)) + " " +
                      (imperial ? milesPerH_ : kmetersPerH));
        // An unknown bearing (-1) shows no value rather than a false heading.
        Label("LabelGPSAzimut")
            ->setText(prefix + (p.Course >= 0
                                    ? QString::number(std::llround(p.Course)) + QString::fromUtf8("°")
                                    : QString()));
        // Imperial turns metres into miles with 3 decimals; metric shows grouped whole metres
        // through DetailsTripMetres.
        Label("LabelGPSTrack")
            ->setText(prefix + (imperial ? Fixed(static_cast<double>(p.Trip) / 1000 / KilometresPerMile, 3) +
                                               " " + miles
                                         : DetailsTripMetres(p.Trip) + " " + meters));
    } else {
        for (const char* name : GpsValues)
            Label(name)->clear();
    }
    if (value.HasSample()) {
        const TMovingSample& s = value.Sample;
        // A non-negative value gets a leading space so digits line up with negatives: -0.5 shows
        // "-0.500", 0.5 shows " 0.500".
        auto signedText = [](double v) { return QString(v < 0 ? "-" : " ") + Fixed(std::abs(v), 3); };
        Label("LabelGSensorIndex")->setText("[" + QString::number(s.Index) + "]");
        Label("LabelGSensorX")->setText(signedText(s.X));
        Label("LabelGSensorY")->setText(signedText(s.Y));
        Label("LabelGSensorZ")->setText(signedText(s.Z));
        Label("LabelGSensorG")->setText(signedText(s.Magnitude));
    } else {
        for (const char* name : GsensorValues)
            Label(name)->clear();
    }

    // The mini graph of the hovered strip.
    if (graph_ && (!kind || graph_->Kind() != *kind)) graph_.reset();
    if (!graph_ && kind) {
        // The image gets its full width and graph height before the graphic is created on it.
        image_->resize(width() - 2, MiniGraphHeight);
        graph_ = CreateGraphic(*kind, image_, MiniGraphMargin);
    }
    QLabel* name = Label("LabelGraphicName");
    if (graph_) {
        image_->setFixedHeight(MiniGraphHeight);
        Layout();
        // The window height follows the image's bottom plus 2, and the frame is refitted because
        // the resize comes after Layout.
        resize(width(), image_->geometry().bottom() + 2);
        frame_->setGeometry(rect());
        image_->show();
        graph_->Resize();
        graph_->Fill(ViewColor("colorGraphBG"));
        {
            // A QImage takes only one active painter at a time, so this block ends before
            // DrawGraph paints. It draws a grey line down the middle column, where the centre
            // instant falls.
            QPainter painter(&graph_->Background);
            painter.setPen(QColor(100, 100, 100));
            const int middle = graph_->Width() / 2;
            draw::Line(painter, middle, 2, middle, graph_->Height() - 2);
        }
        // A centre of 100 and a span of 20 give a window from 90 to 110.
        const long double from = centre - span / 2, to = centre + span / 2;
        // Columns are the graph width less a margin on each side, at least 1: a 294-pixel graph
        // gives 254.
        const int columns = std::max(1, graph_->Width() - 2 * MiniGraphMargin);
        // A copy of the range with the window's bounds, so selections are built only for the shown
        // stretch.
        TTimelineRange shown = range;
        shown.From = from;
        shown.To = to;
        graph_->DrawGraph(BuildColumns(entry, graph_->Kind(), from, to, columns, imperial),
                         BuildSelections(entry, shown, columns), from, to);
        graph_->DrawMarker(position);
        name->setText(Tr(graph_->MenuKey()));
    } else {
        image_->hide();
        name->clear();
        Layout();
        // Without a graph, the window ends 3 pixels below the track row.
        resize(width(), Label("LabelGPSTrack")->geometry().bottom() + 3);
        frame_->setGeometry(rect());
    }
    FitFileLabel();

    // Beside the pointer, clear of the lower panel.
    const int left = pointer.x() + 16;
    int top = pointer.y() + 24;
    // With a graph, the overlay goes below the panel, or above it if that would pass the work
    // area's bottom. Without a graph, it always sits just above the panel.
    if (lowerPanel_) {
        const int panelTop = lowerPanel_->mapToGlobal(QPoint(0, 0)).y();
        const int panelBottom = panelTop + lowerPanel_->height();
        if (graph_) {
            top = std::max(top, panelBottom);
            if (top + height() > WorkArea().bottom() + 1) top = panelTop - height();
        } else {
            top = panelTop - height();
        }
    }
    move(left, top);
    // Only the first call lays out once more and shows the window; later calls just move it.
    if (!shown_) {
        Layout();
        shown_ = true;
        show();
    }
}

void TFormDetails::HideDetails() {
    // Repeated calls do nothing.
    if (!shown_) return;
    hide();
    shown_ = false;
}

void TFormDetails::DrawDetailsMarker(long double position) {
    // The marker is redrawn only while the overlay is shown with a graph.
    if (shown_ && graph_) graph_->DrawMarker(position);
}

QRect TFormDetails::WorkArea() const {
    const QScreen* display = screen() != nullptr ? screen() : QApplication::primaryScreen();
    // With no screen at all, a very large rectangle keeps the bottom clamp from ever moving the
    // overlay.
    return display != nullptr ? display->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
}

// pointer is in overlay coordinates; the overlay jumps so its top-left lands 16 right and 24 below
// it. At (500,300) with the pointer at (10,10) it moves to (526,334), bounded so its bottom stays
// inside the work area.
void TFormDetails::SlideAway(QPoint pointer) {
    const int top = std::min(y() + pointer.y() + 24, WorkArea().bottom() + 1 - height());
    move(x() + pointer.x() + 16, top);
}

void TFormDetails::mouseMoveEvent(QMouseEvent* event) {
    SlideAway(event->position().toPoint());
}

bool TFormDetails::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        // The child's local position is mapped into overlay coordinates, and the event still goes
        // on to the base filter.
        auto* child = qobject_cast<QWidget*>(watched);
        if (child != nullptr)
            SlideAway(child->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace korvant
