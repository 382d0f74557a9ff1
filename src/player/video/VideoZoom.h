// Where the picture goes in the video panel: the five zoom modes, the zoom steps of the "+" and
// "-" commands and the percentage items, and the pan of a Custom-zoomed picture. Pure
// arithmetic on sizes, so the rules can be checked without a window.
#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

namespace korvant {

enum class TZoomMode { Custom, Letterbox, PanAndScan, Stretch, NotLinear };
enum class TZoomCommand { None, In, Out, Percent };

struct TVideoZoom {
    TZoomMode Mode = TZoomMode::Letterbox;
    double Zoom = 1.0; // scale of the picture in Custom mode
    double PanX = 0.5; // 0.5: centred
    double PanY = 0.5;
    bool FlipV = false;
    bool FlipH = false;
};

struct TVideoPlacement {
    QRect VideoRect;         // the whole (zoomed) picture in panel coordinates
    QRect VisibleRect;       // the part of it inside the panel: the output's bounds
    QRectF Source;           // left, top, right, bottom of the picture shown, 0..1
    bool FillsPanel = false; // no picture size known: the output takes the panel
};

constexpr double MinVideoZoom = 0.02;
constexpr double MaxVideoZoom = 16.0;

// Applies a zoom command for a picture of `picture` display size in a panel of `panel`;
// `percent` is the number of a percentage item. The first zoom-out from another mode only goes
// to the fitted scale; crossing the fitted scale returns to Letterbox.
void ApplyZoomCommand(TVideoZoom& zoom, TZoomCommand command, QSize picture, QSize panel, double factor = 2.0,
                      int percent = 100);

// The placement of the picture in the panel's client rectangle; clamps the zoom and keeps the
// pan of a Custom picture within its edges (a picture smaller than the panel stays centred).
TVideoPlacement PlaceVideo(TVideoZoom& zoom, QSize picture, QRect panel);

// The number typed into the custom zoom box: "." or "," as decimal separator, 100 otherwise.
double ParseZoomPercent(const QString& text);

// The Custom item's caption while Custom is checked: "Custom (144%)".
QString CustomZoomCaption(const QString& caption, const TVideoZoom& zoom);

} // namespace korvant
