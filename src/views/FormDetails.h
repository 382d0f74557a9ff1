// The details overlay: a small borderless, semi-transparent window that follows the pointer over
// the seek and graph strips and shows everything known about the instant under it, with a mini
// graph of the hovered strip zoomed around that instant.
#pragma once

#include "views/Graphics.h"
#include "views/TimelineData.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;

namespace korvant {

// The recorder profile of the View menu.
enum class TViewProfile { GpsAndGSensor, Gps, VideoOnly };

class TFormDetails : public QWidget {
    Q_OBJECT
public:
    static constexpr int MiniGraphHeight = 90;
    static constexpr int MiniGraphMargin = 20;

    explicit TFormDetails(QWidget* owner = nullptr);
    ~TFormDetails() override;

    // The main window's lower panel: the overlay sits above or below it.
    void SetLowerPanel(QWidget* panel) { lowerPanel_ = panel; }

    // On every hover move: fills the labels for the instant at `position` (value holds the GPS
    // point and G-sensor sample found there, Time 0 = none), rebuilds the mini graph of `kind`
    // for centre +- span / 2, then places the window by `pointer` (screen) and shows it
    // without taking the focus.
    void ShowDetails(const TTimelineEntry& entry, const TTimelineRange& range, std::optional<TGraphKind> kind,
                     long double position, long double centre, long double span, const TMovingValue& value,
                     QPoint pointer);
    void HideDetails();
    void DrawDetailsMarker(long double position);
    void ApplyProfile(TViewProfile profile_);
    void ApplyLanguage();

    bool DetailsShown() const { return shown_; }
    TMyGraphic* MiniGraph() const { return graph_.get(); }
    TBS_Image* GraphImage() const { return image_; }
    QLabel* Label(const QString& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* AddLabel(const char* name);
    void Layout();
    void PlaceRow(QLabel* caption, QLabel* value, int x, int y);
    void SlideAway(QPoint pointer);
    QRect WorkArea() const;
    void FitFileLabel();

    QFrame* frame_ = nullptr;
    TBS_Image* image_ = nullptr;
    std::unique_ptr<TMyGraphic> graph_;
    QPointer<QWidget> lowerPanel_;
    TViewProfile profile_ = TViewProfile::GpsAndGSensor;
    bool shown_ = false;
    QString fileText_;
    QString meters, miles, feets, kmetersPerH, milesPerH_;
};

// Texts of the read-out, also used by the tests: a trip of metres with a space before the last
// three digits ("12 345"), and a shortened file name ("first...last") that keeps both ends.
QString DetailsTripMetres(long double metres);
QString ShortenInMiddle(const QString& text);

} // namespace korvant
