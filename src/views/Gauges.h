// The three instruments of the control panel: speedometer with its read-outs, compass and
// G-sensor cross. The caller converts values into the shown units.
#pragma once

#include "views/MyBitmap.h"

namespace korvant {

// A half-round dial (the picture "Form_Main_speed.bmp" loaded into the control, 134 x 100) with
// the needle centre at (67, 67): one degree per unit, 0 to the left, 90 up, 180 to the right.
class TSpeedBitmap : public TMyBitmap {
public:
    TSpeedBitmap(TBS_Image* image, const QColor& outsideColour);
    // A negative speed or distance is not shown, nor an altitude of exactly 0. decimals > 0 shows
    // the distance with that many decimals (imperial miles), else whole units grouped by
    // thousands.
    void Draw(int decimals, double speed, double distance, double altitude);
};

// The needle turns against the bearing: the top of the face is the direction of travel.
class TAzimutBitmap : public TMyBitmap {
public:
    TAzimutBitmap(TBS_Image* image, const QColor& backColour);
    // A negative bearing shows the face with the heading mark only.
    void Draw(double bearing);
};

class TGSensorBitmap : public TMyBitmap {
public:
    TGSensorBitmap(TBS_Image* image, const QColor& backColour);
    // Values in g; 10 puts a dot outside the control (hidden).
    void Draw(double x, double y, double z);

    int32_t XAxisX = 0, XAxisY = 0; // centre of the horizontal axis
    int32_t YAxisX = 0, YAxisY = 0; // centre of the diagonal axis
    int32_t ZAxisX = 0, ZAxisY = 0; // centre of the vertical axis
    int32_t AxisLen = 0;            // 1 g on the horizontal and vertical axes
    int32_t DiagLen = 0;            // 1 g on the diagonal axis
};

// The trip read-out: whole units with a space before the last three digits when there are 4 to
// 6 digits ("12 345"), or `decimals` decimals when decimals > 0.
QString SpeedometerDistanceText(int decimals, double distance);

} // namespace korvant
