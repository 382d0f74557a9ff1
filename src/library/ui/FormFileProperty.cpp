/*
 * Builds the properties window as a two-column model of key and value rows. Fill stores the entry
 * and the settings, clears the model and adds the name, duration and start. It then adds either
 * one file's rows or, for a group, a summary followed by each file under a "[n]" prefix. AddRow
 * translates keys, prepends the current indent_ and widens the first column to fit; AddFileRows
 * and AddTimeRows deepen indent_ for nested rows and restore it afterwards. ApplyLanguage refills
 * from the stored entry, and AllText joins the rows for the clipboard.
 */
#include "library/ui/FormFileProperty.h"

#include "infra/Time.h"
#include "infra/Units.h"
#include "infra/Utils.h"
#include "library/ui/ToolWindow.h"
#include "views/Pictures.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace korvant {

namespace {

const char* const WindowName = "FormFileProperty";

// Narrows to double for QString::number, in fixed point with the given number of decimals.
QString Fixed(long double value, int decimals) {
    return QString::number(static_cast<double>(value), 'f', decimals);
}

// "h:mm:ss", or "h:mm:ss.zzz" with milliseconds; without them rounded up to whole seconds.
QString SpanText(double days, bool withMs) {
    // Example: 90.5 seconds, given in days, becomes 90,500 ms. With milliseconds this is
    // "0:01:30.500"; without them it is rounded up to "0:01:31".
    const int64_t ms = std::llround(std::fabs(days) * MsPerDay);
    const int64_t seconds = withMs ? ms / 1000 : (ms + 999) / 1000;
    QString text = QString("%1:%2:%3")
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QChar('0'))
                       .arg(seconds % 60, 2, 10, QChar('0'));
    if (withMs) text += QString(".%1").arg(ms % 1000, 3, 10, QChar('0'));
    return text;
}

} // namespace

TFormFileProperty::TFormFileProperty(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(WindowName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(LoadPictureIcon("N_FileList_Property.bmp"));
    Rows = new QStandardItemModel(0, 2, this);
    StringGrid = new QTableView(this);
    StringGrid->setObjectName("StringGrid");
    StringGrid->setModel(Rows);
    StringGrid->horizontalHeader()->hide();
    StringGrid->verticalHeader()->hide();
    StringGrid->verticalHeader()->setDefaultSectionSize(StringGrid->fontMetrics().height() + 4);
    StringGrid->horizontalHeader()->setStretchLastSection(true);
    StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first column starts at 100 px and only grows as AddRow meets longer keys; the last
    // column takes the remaining width.
    StringGrid->setColumnWidth(0, 100);
    ButtonCopy = new QPushButton(this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ButtonCopy);
    bottom->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(StringGrid, 1);
    layout->addLayout(bottom);
    resize(560, 480);
    connect(ButtonCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(AllText()); });
    ApplyLanguage();
    RestorePlacement(*this, WindowName);
}

TFormFileProperty* TFormFileProperty::ShowProperties(const TFileItem& entry,
                                                     const TPropertySettings& settings, QWidget* owner) {
    // The window is delete-on-close, so the caller need not keep or free the returned pointer.
    auto* window = new TFormFileProperty(owner);
    window->Fill(entry, settings);
    window->show();
    return window;
}

void TFormFileProperty::ApplyLanguage() {
    setWindowTitle(Tr("Property_Title") + " " + QString::fromStdString(entry_.Summary.Video.Name));
    ButtonCopy->setText(Tr("Property_CopyAll"));
    // Refills only after a Fill, so the keys follow the new language. The copy keeps the argument
    // apart from entry_, which Fill reassigns.
    if (!entry_.Files.empty()) Fill(TFileItem(entry_), settings_);
}

QString TFormFileProperty::DateTimeText(double dateTime) const {
    // The value is in days. The zone shift is added and the result is rounded to the second. It is
    // then turned into milliseconds since the Unix epoch and read as UTC, so Qt adds no second
    // zone conversion. " UTC" is cut from the locale's long time text.
    const double local = RoundToSecond(dateTime + settings_.TimeZoneShift);
    const QDateTime when =
        QDateTime::fromMSecsSinceEpoch(std::llround((local - UnixEpochDays) * MsPerDay), Qt::UTC);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + " " +
           locale.toString(when.time(), QLocale::LongFormat).remove(" UTC");
}

void TFormFileProperty::AddRow(const char* key, const QString& value, const QString& literalKey) {
    // The first cell is the indent followed by literalKey as given, the translated key, or nothing
    // for an empty key.
    const QString first = indent_ + (literalKey.isEmpty() ? (key[0] ? Tr(key) : QString()) : literalKey);
    Rows->appendRow({new QStandardItem(first), new QStandardItem(value)});
    // The first column grows to 1.1 times the key's width plus 4 px when needed, and never
    // shrinks.
    const int wanted =
        static_cast<int>(std::lround(1.1 * StringGrid->fontMetrics().horizontalAdvance(first))) + 4;
    if (StringGrid->columnWidth(0) < wanted) StringGrid->setColumnWidth(0, wanted);
}

void TFormFileProperty::Fill(const TFileItem& entry, const TPropertySettings& settings) {
    entry_ = entry;
    settings_ = settings;
    // Rows and indent are cleared first, so Fill can be called again on the same window.
    Rows->removeRows(0, Rows->rowCount());
    indent_.clear();
    setWindowTitle(Tr("Property_Title") + " " + QString::fromStdString(entry.Summary.Video.Name));
    const TVideoFileItem& s = entry.Summary.Video;
    AddRow("Name", QString::fromStdString(s.Name));
    AddRow("Duration", QString::fromStdString(entry.DurationText));
    // The start time is End minus Duration.
    AddRow("DateTime", DateTimeText(s.End - s.Duration));
    // A single file is shown without a summary or numbering.
    if (entry.Files.size() == 1) {
        AddFileRows(entry.Files.front());
        return;
    }
    AddRow("Grouped", QString::number(entry.Files.size()));
    AddFileRows(entry.Summary);
    for (size_t n = 0; n < entry.Files.size(); ++n) {
        indent_.clear();
        // A blank row separates the files. indent_ is cleared first so the blank row carries no
        // "[n]" prefix; files are numbered from 1.
        AddRow("", "");
        indent_ = QString("[%1] ").arg(n + 1);
        AddFileRows(entry.Files[n]);
    }
    indent_.clear();
}

void TFormFileProperty::AddFileRows(const TFileItemSubitem& file) {
    const QString saved = indent_;
    // Nested rows are indented four spaces deeper. indent_ goes back to saved after each block, so
    // the caller's prefix survives.
    const QString inner = saved + "    ";
    const TVideoFileItem& v = file.Video;
    AddRow("File", QString::fromStdString(v.Path));
    indent_ = inner;
    for (const std::string& line : v.Description)
        AddRow("", QString::fromStdString(line));
    AddRow("Size", QString::number(v.Size) + " " + Tr("byte") + "   (" + Fixed(v.Size / 1024.0 / 1024.0, 1) +
                       " " + Tr("Mb") + ")");
    if (v.Locked == 1) AddRow("Locked", Tr("Locked_true"));
    if (v.Locked == 2) AddRow("Locked", Tr("Locked_partial"));
    // Positions are shown, with six decimals, only when RelStart is not 0 or RelEnd is neither 0
    // nor 1. Video times carry milliseconds, and the duration gets a "~" unless State is 3.
    AddTimeRows({v.Duration, v.End, v.RelStart, v.RelEnd},
                v.RelStart != 0 || (v.RelEnd != 0 && v.RelEnd != 1), true, v.State != 3);
    indent_ = saved;
    if (!file.Track.Path.empty()) {
        const TGPSLogFileItem& t = file.Track;
        AddRow("MetaInfo", "");
        indent_ = inner;
        AddRow("File", QString::fromStdString(t.Path));
        if (t.PointCount > 0) AddRow("", QString::number(t.PointCount), "GPS " + Tr("points"));
        if (t.SensorCount > 0) AddRow("", QString::number(t.SensorCount), "G-Sensor " + Tr("points"));
        // Length and average speed appear only for TrackKind 2. For imperial units, Distance is
        // divided by 1000 and then by KilometresPerMile, and the speed by KilometresPerMile alone.
        if (t.TrackKind == 2) {
            if (settings_.UseImperialUnits) {
                AddRow("Property_Track_Length",
                       Fixed(t.Distance / 1000 / KilometresPerMile, 3) + " " + Tr("Miles"));
                AddRow("AvgSpeed", Fixed(t.AverageSpeed / KilometresPerMile, 1) + " " + Tr("MilesPerH"));
            } else {
                AddRow("Property_Track_Length",
                       QString::number(std::llround(static_cast<double>(t.Distance))) + " " + Tr("Meters"));
                AddRow("AvgSpeed", Fixed(t.AverageSpeed, 1) + " " + Tr("KmetersPerH"));
            }
        }
        // Track and log times are shown without positions, in whole seconds and without "~".
        AddTimeRows({t.Duration, t.TrackEnd, t.RelStart, t.RelEnd}, false, false, false);
        indent_ = saved;
    }
    if (!file.Log.Path.empty()) {
        const TGPSLogFileItem& l = file.Log;
        AddRow("", "", "GPS Log");
        indent_ = inner;
        AddRow("File", QString::fromStdString(l.Path));
        AddTimeRows({l.Duration, l.TrackEnd, l.RelStart, l.RelEnd}, false, false, false);
        indent_ = saved;
    }
}

void TFormFileProperty::AddTimeRows(const TTimes& times, bool withPositions, bool withMs, bool approximate) {
    const auto position = [&](long double p) { return withPositions ? "(" + Fixed(p, 6) + ") " : QString(); };
    // Rows appear only for positive values, so an unknown duration or end leaves its row out.
    if (times.Duration > 0)
        AddRow("Started", position(times.RelStart) + DateTimeText(times.End - times.Duration));
    if (times.End > 0) AddRow("Finished", position(times.RelEnd) + DateTimeText(times.End));
    if (times.Duration > 0) AddRow("Duration", (approximate ? "~" : "") + SpanText(times.Duration, withMs));
}

QString TFormFileProperty::AllText() const {
    QString text;
    for (int r = 0; r < Rows->rowCount(); ++r)
        text += Rows->item(r, 0)->text() + "\t" + Rows->item(r, 1)->text() + "\r\n";
    return text;
}

} // namespace korvant
