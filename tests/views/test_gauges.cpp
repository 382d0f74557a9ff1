// The instruments at known values: needle tips, compass halves and G dots where the geometry
// puts them.
#include "ViewsTestSupport.h"
#include "views/Gauges.h"

namespace korvant::test {
namespace {

class GaugesTest : public ViewsTest {};

bool IsRed(const QColor& c) {
    return c.red() > 200 && c.green() < 120 && c.blue() < 120;
}
bool IsBlue(const QColor& c) {
    return c.blue() > 200 && c.red() < 120;
}

TEST_F(GaugesTest, SpeedNeedleTipFollowsOneDegreePerUnit) {
    const QColor window(236, 236, 236);
    auto image = MakeImage(134, 100);
    TSpeedBitmap speed(image.get(), window);
    speed.Draw(0, -1, -1, 0);
    // The surround of the dial takes the window colour.
    EXPECT_EQ(At(*image, 0, 0), window);

    struct Case {
        double Speed;
        QPoint Tip, Beyond;
    };
    for (const Case& c :
         {Case{0, {7, 67}, {5, 67}}, Case{90, {67, 7}, {67, 5}}, Case{180, {127, 67}, {129, 67}}}) {
        SCOPED_TRACE(c.Speed);
        speed.Draw(0, c.Speed, -1, 0);
        EXPECT_TRUE(IsRed(At(*image, c.Tip.x(), c.Tip.y())));
        EXPECT_FALSE(IsRed(At(*image, c.Beyond.x(), c.Beyond.y())));
    }
    // No value: no needle anywhere, and the previous one is gone.
    speed.Draw(0, -1, -1, 0);
    for (int x = 0; x < 134; ++x)
        for (int y = 0; y < 100; ++y)
            ASSERT_FALSE(IsRed(At(*image, x, y))) << x << "," << y;
}

TEST_F(GaugesTest, SpeedometerDistanceText) {
    struct Case {
        int Decimals;
        double Distance;
        const char* Text;
    };
    for (const Case& c : {Case{0, 12345, "12 345"}, Case{0, 1234567, "1234567"}, Case{0, 999, "999"},
                          Case{0, 1234.4, "1 234"}, Case{3, 12.345, "12.345"}, Case{3, 0.5, "0.500"}})
        EXPECT_EQ(SpeedometerDistanceText(c.Decimals, c.Distance).toStdString(), c.Text) << c.Distance;
}

TEST_F(GaugesTest, CompassNeedleTurnsAgainstTheBearing) {
    auto image = MakeImage(57, 57);
    TAzimutBitmap compass(image.get(), QColor(236, 236, 236));
    struct Case {
        double Bearing;
        QPoint North, South; // a pixel inside each half
    };
    for (const Case& c : {Case{0, {25, 20}, {26, 40}}, Case{90, {10, 29}, {46, 28}}}) {
        SCOPED_TRACE(c.Bearing);
        compass.Draw(c.Bearing);
        EXPECT_TRUE(IsBlue(At(*image, c.North.x(), c.North.y())));
        EXPECT_TRUE(IsRed(At(*image, c.South.x(), c.South.y())));
    }
    // Without a bearing only the face and the heading mark remain.
    compass.Draw(-1);
    EXPECT_FALSE(IsBlue(At(*image, 10, 29)));
    EXPECT_EQ(At(*image, 28, 10), QColor(Qt::black)); // heading mark
}

TEST_F(GaugesTest, GSensorDotsSitOneAxisLengthPerG) {
    const QColor back(236, 236, 236);
    auto image = MakeImage(65, 65);
    TGSensorBitmap gsensor(image.get(), back);
    ASSERT_EQ(gsensor.AxisLen, 22);
    ASSERT_EQ(gsensor.DiagLen, 16);
    // The top edge pixel of each dot's ellipse (centre - 2 rows): black with the dot, the back
    // colour when the dot is hidden.
    struct Case {
        double X, Y, Z;
        QPoint Edge;
    };
    for (const Case& c : {Case{0.5, 10, 10, {29 - 11, 58}}, Case{-1, 10, 10, {29 + 22, 58}},
                          Case{10, 10, 0.5, {60, 29 + 11 - 2}}, Case{10, 0.5, 10, {25 - 8, 25 + 8 - 2}}}) {
        SCOPED_TRACE(testing::Message() << c.X << " " << c.Y << " " << c.Z);
        gsensor.Draw(c.X, c.Y, c.Z);
        EXPECT_EQ(At(*image, c.Edge.x(), c.Edge.y()), QColor(Qt::black));
        EXPECT_EQ(At(*image, c.Edge.x(), c.Edge.y() + 2), QColor(Qt::white)); // the dot's centre
        gsensor.Draw(10, 10, 10);
        EXPECT_NE(At(*image, c.Edge.x(), c.Edge.y() + 2), QColor(Qt::white));
    }
}

} // namespace
} // namespace korvant::test
