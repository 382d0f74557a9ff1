// Saving the picture shown (or the whole window) as a JPEG with the shot's EXIF block: the
// proposed file name, the description and the GPS fix at that instant.
#pragma once

#include "infra/Result.h"
#include "infra/Time.h"
#include "telemetry/MovingInfo.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace korvant {

// "Frame 2024.05.01 08-00-03 (0-00-03.250).jpg": the offset from the recording's start is left
// out when there is none (below 0); characters a path cannot hold become "_".
std::string CaptureFileName(const std::string& shortName, TDateTime shot, int64_t offsetMs);
// "Video frame of clip_0001.mov 0:00:03.250  (01.05.2024 08:00)".
std::string CaptureDescription(const std::string& longName, const std::string& caption, int64_t offsetMs,
                               TDateTime shot);
// The offset written as hours, minutes, seconds and milliseconds ("0:00:03.250").
std::string CaptureOffsetText(int64_t offsetMs);

// Compresses the picture at quality 96 with the EXIF block and writes it whole (a file is never
// left half-written); `point` is the exact telemetry point at the shot, if any.
TResult SaveCapture(const QString& fileName, const QImage& picture, const std::string& description,
                    TDateTime shot, const std::optional<TMovingPoint>& point);

// The save dialog; tests replace it. Returns the chosen path, empty when cancelled.
extern std::function<QString(QWidget* parent, const QString& proposed)> ChooseJpegFile;

} // namespace korvant
