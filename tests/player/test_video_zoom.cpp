// Where the picture goes in the video panel: zoom commands from each mode, the placement and
// source rectangles of every mode, the pan limits and the custom zoom box's number.
#include "player/video/VideoOutput.h"
#include "player/video/VideoZoom.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace korvant;

namespace {

// Builds a zoom with only the mode and scale set, so every other field keeps its default; the pan
// tests below then set the pan fields by hand.
TVideoZoom Mode(TZoomMode mode, double zoom = 1.0) {
    TVideoZoom z;
    z.Mode = mode;
    z.Zoom = zoom;
    return z;
}

} // namespace

TEST(VideoZoom, CommandsStepFromTheFittedScaleAndReturnToLetterbox) {
    const QSize hd(1920, 1080), panel(1000, 600);
    const struct {
        const char* what;
        TVideoZoom start;
        TZoomCommand command;
        int percent;
        TZoomMode mode;
        double zoom;
    } cases[] = {
        {"+ from Letterbox doubles the fitted 0.5", Mode(TZoomMode::Letterbox), TZoomCommand::In, 0,
         TZoomMode::Custom, 1.0},
        {"first - from Letterbox only fits", Mode(TZoomMode::Letterbox), TZoomCommand::Out, 0,
         TZoomMode::Custom, 0.5},
        {"- from 100% crosses 0.52: Letterbox", Mode(TZoomMode::Custom, 1.0), TZoomCommand::Out, 0,
         TZoomMode::Letterbox, 0.5},
        {"- from 50% halves", Mode(TZoomMode::Custom, 0.5), TZoomCommand::Out, 0, TZoomMode::Custom, 0.25},
        {"25% from Pan and Scan", Mode(TZoomMode::PanAndScan), TZoomCommand::Percent, 25, TZoomMode::Custom,
         0.25},
        {"+ at 16 stays at 16", Mode(TZoomMode::Custom, 16.0), TZoomCommand::In, 0, TZoomMode::Custom, 16.0},
        {"- at the floor stays", Mode(TZoomMode::Custom, 0.02), TZoomCommand::Out, 0, TZoomMode::Custom,
         0.02},
        {"no picture: + from 1", Mode(TZoomMode::Stretch), TZoomCommand::In, 0, TZoomMode::Custom, 2.0},
    };
    // Each case starts from a fresh copy of its zoom, because ApplyZoomCommand changes the zoom it
    // is given.
    for (const auto& c : cases) {
        TVideoZoom zoom = c.start;
        // This is a prefix test: rfind from position 0 only matches at the start. A case whose
        // text begins with "no picture" gets an empty size, so the command has no fitted scale to
        // step from.
        const QSize picture = std::string(c.what).rfind("no picture", 0) == 0 ? QSize() : hd;
        // The percent argument only matters for the Percent command; the other cases pass 0.
        ApplyZoomCommand(zoom, c.command, picture, panel, 2.0, c.percent);
        EXPECT_EQ(zoom.Mode, c.mode) << c.what;
        EXPECT_DOUBLE_EQ(zoom.Zoom, c.zoom) << c.what;
    }
    // A Custom zoom already at the top is stepped In with the default arguments, so it should
    // still read 16 when its caption is made.
    TVideoZoom top = Mode(TZoomMode::Custom, 16.0);
    ApplyZoomCommand(top, TZoomCommand::In, hd, panel);
    // The caption replaces any percent already in brackets; a bare "Custom" gains one, and 1.44
    // prints as 144%. Outside Custom mode the bracket is dropped.
    EXPECT_EQ(CustomZoomCaption("Custom (1000%)", top), "Custom (1600%)");
    EXPECT_EQ(CustomZoomCaption("Custom", Mode(TZoomMode::Custom, 1.44)), "Custom (144%)");
    EXPECT_EQ(CustomZoomCaption("Custom (50%)", Mode(TZoomMode::Letterbox)), "Custom");
}

// Expected rectangles come from plain arithmetic. Pan and Scan of 16:9 in 800x600 scales by
// height, 600/1080, giving a width of 1066. Its left is −(1066−800)/2 = −133. The source runs from
// 133/1065 to (133+799)/1065, because a QRect's right edge is left+width−1.
TEST(VideoZoom, PlacementAndSourceRectanglesOfEachMode) {
    const struct {
        const char* what;
        QSize picture;
        QRect panel;
        TVideoZoom zoom;
        QRect video, visible;
        QRectF source;
    } cases[] = {
        {"Letterbox fills the panel",
         {1920, 1080},
         {0, 0, 1000, 600},
         Mode(TZoomMode::Letterbox),
         {0, 0, 1000, 600},
         {0, 0, 1000, 600},
         {QPointF(0, 0), QPointF(1, 1)}},
        {"Stretch fills the panel",
         {1920, 1080},
         {0, 0, 800, 600},
         Mode(TZoomMode::Stretch),
         {0, 0, 800, 600},
         {0, 0, 800, 600},
         {QPointF(0, 0), QPointF(1, 1)}},
        {"16:9 Pan and Scan in 4:3 crops the sides",
         {1920, 1080},
         {0, 0, 800, 600},
         Mode(TZoomMode::PanAndScan),
         {-133, 0, 1066, 600},
         {0, 0, 800, 600},
         {QPointF(133.0 / 1065, 0), QPointF(932.0 / 1065, 1)}},
        {"4:3 Pan and Scan in 16:9 crops top and bottom",
         {640, 480},
         {0, 0, 1600, 900},
         Mode(TZoomMode::PanAndScan),
         {0, -150, 1600, 1200},
         {0, 0, 1600, 900},
         {QPointF(0, 150.0 / 1199), QPointF(1, 1049.0 / 1199)}},
        {"small Custom picture is centred",
         {1920, 1080},
         {0, 0, 1000, 600},
         Mode(TZoomMode::Custom, 0.25),
         {260, 165, 480, 270},
         {260, 165, 480, 270},
         {QPointF(0, 0), QPointF(1, 1)}},
        {"Custom 100% shows the middle",
         {1920, 1080},
         {0, 0, 1000, 600},
         Mode(TZoomMode::Custom, 1.0),
         {-460, -240, 1920, 1080},
         {0, 0, 1000, 600},
         {QPointF(460.0 / 1919, 240.0 / 1079), QPointF(1459.0 / 1919, 839.0 / 1079)}},
    };
    // VideoRect is where the whole picture lands, even outside the panel. VisibleRect is its part
    // inside the panel. Source gives that part as fractions of the picture.
    for (const auto& c : cases) {
        TVideoZoom zoom = c.zoom;
        const TVideoPlacement p = PlaceVideo(zoom, c.picture, c.panel);
        EXPECT_EQ(p.VideoRect, c.video) << c.what;
        EXPECT_EQ(p.VisibleRect, c.visible) << c.what;
        // The edges are compared one by one with a tolerance, because the expected fractions such
        // as 460/1919 are not exact in floating point.
        EXPECT_NEAR(p.Source.left(), c.source.left(), 1e-9) << c.what;
        EXPECT_NEAR(p.Source.top(), c.source.top(), 1e-9) << c.what;
        EXPECT_NEAR(p.Source.right(), c.source.right(), 1e-9) << c.what;
        EXPECT_NEAR(p.Source.bottom(), c.source.bottom(), 1e-9) << c.what;
    }
}

// At 100% the picture is 1920x1080 against 1000x600, so it overhangs by 920 and 480. Pan values
// far outside the range must still be clamped to those overhangs.
TEST(VideoZoom, PanStopsAtThePictureEdgesAndNothingDividesByZero) {
    // Dragged far right and down: the picture's left and top edges meet the panel's.
    TVideoZoom zoom = Mode(TZoomMode::Custom, 1.0);
    zoom.PanX = 5;
    zoom.PanY = 5;
    // PanX and PanY of 5 push the picture as far right and down as allowed, which is a left and
    // top of 0.
    TVideoPlacement p = PlaceVideo(zoom, {1920, 1080}, {0, 0, 1000, 600});
    EXPECT_EQ(p.VideoRect.topLeft(), QPoint(0, 0));
    zoom.PanX = -5;
    p = PlaceVideo(zoom, {1920, 1080}, {0, 0, 1000, 600});
    EXPECT_EQ(p.VideoRect.left() + p.VideoRect.width(), 1000);
    // Narrower than the panel: centred horizontally whatever the drag.
    TVideoZoom narrow = Mode(TZoomMode::Custom, 0.4);
    // At 0.4 the picture is 768 wide, narrower than the panel. PlaceVideo writes the pan back to
    // 0.5 and places the left edge at (1000−768)/2 = 116.
    narrow.PanX = 0.9;
    p = PlaceVideo(narrow, {1920, 1080}, {0, 0, 1000, 600});
    EXPECT_DOUBLE_EQ(narrow.PanX, 0.5);
    EXPECT_EQ(p.VideoRect.left(), 116);
    // No picture or no panel: the output takes the panel.
    for (QSize picture : {QSize(0, 0), QSize(1920, 1080)}) {
        // A zoom of 100 comes back clamped to MaxVideoZoom even when nothing can be placed.
        TVideoZoom any = Mode(TZoomMode::Custom, 100);
        // Each pass makes one side empty: no picture in a 640x480 panel, or a full picture in a
        // zero-sized panel.
        p = PlaceVideo(any, picture, picture.isEmpty() ? QRect(0, 0, 640, 480) : QRect(0, 0, 0, 0));
        EXPECT_TRUE(p.FillsPanel);
        EXPECT_DOUBLE_EQ(any.Zoom, MaxVideoZoom);
    }
}

TEST(VideoZoom, CustomZoomBoxReadsPointOrComma) {
    // A comma and a point are both read as the decimal mark, and surrounding spaces are ignored.
    // Text that is not a number, and empty text, give 100.
    EXPECT_DOUBLE_EQ(ParseZoomPercent("150,5"), 150.5);
    EXPECT_DOUBLE_EQ(ParseZoomPercent("150.5"), 150.5);
    EXPECT_DOUBLE_EQ(ParseZoomPercent(" 25 "), 25);
    EXPECT_DOUBLE_EQ(ParseZoomPercent("big"), 100);
    EXPECT_DOUBLE_EQ(ParseZoomPercent(""), 100);
}

TEST(VideoZoom, OutputsPaintEachModeIntoTheirArea) {
    // A picture of three upright bands: red, green, blue.
    QImage picture(300, 100, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 100; ++y)
            picture.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : x < 200 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    // Each call paints the three-band picture into a new image of the given size through
    // PaintVideoView, so modes and sizes can be checked by their pixels.
    auto paint = [&](TZoomMode mode, QSize size, bool flipH = false) {
        QImage target(size, QImage::Format_RGB32);
        QPainter painter(&target);
        TVideoView view;
        view.Picture = picture;
        view.Mode = mode;
        view.FlipH = flipH;
        PaintVideoView(painter, target.rect(), view);
        return target;
    };
    auto colour = [](const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); };
    // Letterbox in a square: bars above and below, the bands kept in aspect.
    QImage box = paint(TZoomMode::Letterbox, {150, 150});
    EXPECT_EQ(colour(box, 75, 10), QColor(Qt::black));
    EXPECT_EQ(colour(box, 75, 75).green(), 255);
    EXPECT_EQ(colour(box, 75, 140), QColor(Qt::black));
    // Not linear in a wide panel: no bars, the middle band keeps its width at full height.
    QImage wide = paint(TZoomMode::NotLinear, {600, 100});
    EXPECT_EQ(colour(wide, 1, 50).red(), 255);
    EXPECT_EQ(colour(wide, 598, 50).blue(), 255);
    int green = 0;
    // This counts the strongly green pixels along the middle row. About 100 means the centre band
    // was not widened, while the outer bands took up the other 500 pixels.
    for (int x = 0; x < 600; ++x)
        green += colour(wide, x, 50).green() > 200;
    EXPECT_NEAR(green, 100, 3);
    // Stretch fills; a horizontal flip mirrors.
    QImage flipped = paint(TZoomMode::Stretch, {300, 50}, true);
    EXPECT_EQ(colour(flipped, 10, 25).blue(), 255);
    EXPECT_EQ(colour(flipped, 290, 25).red(), 255);
}
