// The timeline graph strips under the seek strip: one class per kind of telemetry series, each
// drawing per-pixel columns of values with its scale, grid, peak labels and the playing marker.
#pragma once

#include "telemetry/MovingInfo.h"
#include "views/MyBitmap.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvant {

// In the order the strips are stacked under the seek strip.
enum class TGraphKind { Speed, Altitude, GsensorG, GsensorV, GsensorX, GsensorY, GsensorZ };
inline constexpr TGraphKind AllGraphKinds[] = {
    TGraphKind::Speed,    TGraphKind::Altitude, TGraphKind::GsensorG, TGraphKind::GsensorV,
    TGraphKind::GsensorX, TGraphKind::GsensorY, TGraphKind::GsensorZ};

class TMyGraphic : public TMyBitmap {
public:
    TMyGraphic(TBS_Image* image, int leftMargin, double minRange, std::string_view colourKey);

    void Resize() override;
    virtual TGraphKind Kind() const = 0;
    // The moving info's series that fills this kind's columns.
    virtual TMovingSeries GetSeries() const = 0;
    virtual QString Letter() const = 0;
    // The key of the kind's menu item, also its title.
    virtual const char* MenuKey() const = 0;

    // Column i is drawn at x = LeftMargin + i; rangeFrom .. rangeTo is the visible range (fractions
    // of the entry's span) that DrawMarker maps positions into.
    void DrawGraph(std::vector<TGraphColumn> columns, const TSelections& selections, long double rangeFrom,
                   long double rangeTo);
    void DrawBorders();
    // A position outside the last drawn range only copies the background.
    void DrawMarker(long double position);

    int32_t LeftMargin = 0;
    int32_t TopMargin = 0;
    int32_t BottomMargin = 0;
    int32_t ZeroY = 0;
    bool AllPositive = true;
    long double MinRange = 1;
    long double RangeFrom = 0;
    long double RangeTo = 0;
    QColor Colour;

protected:
    // Altitude treats a value of exactly 0 as missing.
    virtual void PrepareColumns(std::vector<TGraphColumn>&) const {}
};

// The kind's facts, without a strip.
TMovingSeries GraphSeries(TGraphKind kind);
const char* GraphMenuKey(TGraphKind kind);
const char* GraphLetter(TGraphKind kind);
const char* GraphColourKey(TGraphKind kind);
double GraphMinRange(TGraphKind kind);

template <TGraphKind K> class TGraphicOf : public TMyGraphic {
public:
    TGraphicOf(TBS_Image* image, int leftMargin)
        : TMyGraphic(image, leftMargin, GraphMinRange(K), GraphColourKey(K)) {}
    TGraphKind Kind() const override { return K; }
    TMovingSeries GetSeries() const override { return GraphSeries(K); }
    QString Letter() const override { return QString::fromLatin1(GraphLetter(K)); }
    const char* MenuKey() const override { return GraphMenuKey(K); }

protected:
    void PrepareColumns(std::vector<TGraphColumn>&) const override {}
};
template <> void TGraphicOf<TGraphKind::Altitude>::PrepareColumns(std::vector<TGraphColumn>& columns) const;

using TSpeedGraphic = TGraphicOf<TGraphKind::Speed>;
using TAltitudeGraphic = TGraphicOf<TGraphKind::Altitude>;
using TGsensorVGraphic = TGraphicOf<TGraphKind::GsensorV>;
using TGsensorGGraphic = TGraphicOf<TGraphKind::GsensorG>;
using TGsensorXGraphic = TGraphicOf<TGraphKind::GsensorX>;
using TGsensorYGraphic = TGraphicOf<TGraphKind::GsensorY>;
using TGsensorZGraphic = TGraphicOf<TGraphKind::GsensorZ>;

std::unique_ptr<TMyGraphic> CreateGraphic(TGraphKind kind, TBS_Image* image, int leftMargin);

// Number text of the graph labels: shortest form, the user's decimal separator.
QString GraphNumber(double value);

} // namespace korvant
