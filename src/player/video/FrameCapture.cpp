/*
 * Turns a captured picture into a JPEG file with metadata. The file name and the description both
 * embed the shot time, rounded to whole seconds, and the offset text; SaveCapture puts the
 * description, the shot time and an optional telemetry fix into a TJpegExif block, encodes the
 * pixels and writes the bytes through QSaveFile. ChooseJpegFile is a replaceable function object,
 * so the dialog step can be swapped without touching the saving code.
 */
#include "player/video/FrameCapture.h"

#include "infra/Program.h"
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "media/JpegExif.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>
#include <cstdio>

namespace korvant {

namespace {

// Seconds east of UTC of the local clock at a local time.
double LocalUtcOffsetDays(TDateTime local) {
    const TDateTimeParts p = DecodeDateTime(local);
    const QDateTime at(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second), Qt::LocalTime);
    // A local time Qt cannot make valid yields an offset of zero; the offset in seconds is
    // converted to days to match TDateTime.
    return at.isValid() ? SecondsToDays(at.offsetFromUtc()) : 0.0;
}

QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

std::function<QString(QWidget*, const QString&)> ChooseJpegFile = [](QWidget* parent,
                                                                     const QString& proposed) {
    const QString filter =
        FromStd(TranslateDef("SaveDialogJpeg", "Jpeg Files (.jpg;.jpeg)")) + " (*.jpg *.jpeg)";
    QFileDialog dialog(parent, {}, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("jpg");
    dialog.selectFile(proposed);
    // Cancelling, or accepting with no file selected, returns an empty string.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
};

std::string CaptureOffsetText(int64_t offsetMs) {
    char text[48];
    // Hours are not wrapped: 3723250 ms gives 1, 62 % 60 = 2, 3723 % 60 = 3 and 250, so
    // "1:02:03.250", while 90000000 ms gives "25:00:00.000".
    std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", static_cast<long long>(offsetMs / 3600000),
                  int(offsetMs / 60000 % 60), int(offsetMs / 1000 % 60), int(offsetMs % 1000));
    return text;
}

std::string CaptureFileName(const std::string& shortName, TDateTime shot, int64_t offsetMs) {
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(shot));
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d %02d-%02d-%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    std::string name = shortName + " " + stamp;
    if (offsetMs >= 0) name += " (" + CaptureOffsetText(offsetMs) + ")";
    name += ".jpg";
    // Colons, which the offset text always contains, become dashes, so "0:00:03.250" reads
    // "0-00-03.250"; the other listed characters become underscores, in shortName as well.
    for (char& c : name) {
        if (c == ':') c = '-';
        if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || c == '/' || c == '\\')
            c = '_';
    }
    return name;
}

std::string CaptureDescription(const std::string& longName, const std::string& caption, int64_t offsetMs,
                               TDateTime shot) {
    const size_t space = caption.find(' ');
    // Only the caption up to its first space is used; with no space the whole caption is kept.
    const std::string firstWord = space == std::string::npos ? caption : caption.substr(0, space + 1);
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(shot));
    const QDateTime at(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
    return longName + " of " + firstWord + " " +
           (offsetMs >= 0 ? CaptureOffsetText(offsetMs) : std::string()) + "  (" +
           QLocale().toString(at, QLocale::ShortFormat).toStdString() + ")";
}

TResult SaveCapture(const QString& fileName, const QImage& picture, const std::string& description,
                    TDateTime shot, const std::optional<TMovingPoint>& point) {
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    TJpegExif exif;
    exif.Quality = 96;
    exif.SetAscii(ExifMain, 0x010E, description);
    exif.SetDateTime(ExifPrivate, 0x9003, 0x9291, shot);
    if (point) {
        TExifGpsPoint gps{point->Time,
                          point->Lon,
                          point->Lat,
                          point->Alt,
                          point->Course,
                          point->Speed,
                          point->FixStatus == FixValid};
        // The GPS block also receives the local clock's UTC offset, in days, at the fix's own
        // time.
        exif.SetGps(gps, LocalUtcOffsetDays(point->Time));
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The current local time, to the millisecond, is passed to Encode along with the program name
    // and version.
    const TDateTime nowDays =
        EncodeDateTime({now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                        now.time().minute(), now.time().second(), now.time().msec()});
    const std::vector<uint8_t> bytes =
        exif.Encode({pixels.width(), pixels.height(), int(pixels.bytesPerLine()), pixels.constBits()},
                    nowDays, "KORVANT PLAYER v" + ProgramVersionFull());
    // An empty buffer means encoding failed; nothing is written and the error names JPEG.
    if (bytes.empty())
        return TResult::Error("Write_CannotCreate")
            .Field("file", fileName.toStdString())
            .Field("error", "JPEG");
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, short write or commit leaves any existing file untouched and reports the file's error
    // string.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()) ||
        !file.commit()) {
        return TResult::Error("Write_CannotCreate")
            .Field("file", fileName.toStdString())
            .Field("error", file.errorString().toStdString());
    }
    return {};
}

} // namespace korvant
