/*
 * Formats and parses dates and times with the default QLocale, which SetLocaleOverride can
 * replace, and keeps the imperial-units flag. Date-times are split by DecodeDateTime after
 * RoundToSecond and rebuilt by EncodeDateTime. The time pattern loses its zone tokens both for
 * formatting and for parsing, so a formatted time reads back with the same pattern.
 */
#include "infra/UnitLocale.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <atomic>

namespace korvant {

namespace {
// Relaxed order is enough because this is a lone flag that guards no other data.
std::atomic<bool> imperialUnits{false};

std::string ToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The long time pattern without its zone tokens ("t"): a time of a recording is shown as the
// clock read it, and the zone of today would be wrong for it anyway.
QString TimePatternWithoutZone(const QLocale& locale) {
    const QString pattern = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        // An apostrophe toggles a quoted literal, and a 't' inside quotes is kept; "HH:mm:ss t"
        // becomes "HH:mm:ss".
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.trimmed();
}
} // namespace

std::string FormatShortDate(TDateTime value) {
    // Rounding first shows 23:59:59.7 on the next day, matching the 00:00:00 that FormatLongTime
    // shows.
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(value));
    return ToUtf8(QLocale().toString(QDate(p.Year, p.Month, p.Day), QLocale::ShortFormat));
}

std::string FormatLongTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(value));
    const QLocale locale;
    return ToUtf8(locale.toString(QTime(p.Hour, p.Minute, p.Second), TimePatternWithoutZone(locale)));
}

TDateTime ParseShortDate(std::string_view text) {
    const QLocale locale;
    QDate date = locale.toDate(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                               QLocale::ShortFormat);
    if (!date.isValid()) return 0;
    // Qt reads "yy" as 19yy.
    if (date.year() < 1970 && locale.dateFormat(QLocale::ShortFormat).count(u'y') == 2)
        date = date.addYears(100);
    return EncodeDateTime({date.year(), date.month(), date.day()});
}

double ParseLongTime(std::string_view text) {
    const QLocale locale;
    const QTime time = locale.toTime(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                     TimePatternWithoutZone(locale));
    if (!time.isValid()) return -1;
    // 12:00:00 is 43200000 ms, giving 0.5 of a day.
    return time.msecsSinceStartOfDay() / 86400000.0;
}

std::string DecimalSeparator() {
    const std::string separator = ToUtf8(QLocale().decimalPoint());
    return separator.empty() ? "." : separator;
}

void SetLocaleOverride(std::string_view name) {
    if (name.empty())
        QLocale::setDefault(QLocale::system());
    else
        QLocale::setDefault(QLocale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
}

bool UseImperialUnits() {
    return imperialUnits.load(std::memory_order_relaxed);
}

void SetUseImperialUnits(bool imperial) {
    imperialUnits.store(imperial, std::memory_order_relaxed);
}

} // namespace korvant
