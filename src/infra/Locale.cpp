#include "infra/Locale.h"

#include "infra/Translate.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <atomic>
#include <mutex>
#include <optional>

namespace korvant {

namespace {
std::atomic<bool> imperialUnits{false};

// The locale of shown texts; the list's worker formats dates while the window switches languages,
// so it is read and replaced under a lock (QLocale's own default is not guarded).
std::mutex shownLock;
std::optional<QLocale> shownLocale;

QLocale ShownLocale() {
    std::lock_guard<std::mutex> guard(shownLock);
    if (!shownLocale) shownLocale = QLocale::system();
    return *shownLocale;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.trimmed();
}

TDateTime ParseShortDateIn(const QLocale& locale, const QString& text) {
    QDate date = locale.toDate(text, QLocale::ShortFormat);
    if (!date.isValid()) return 0;
    // Qt reads "yy" as 19yy.
    if (date.year() < 1970 && locale.dateFormat(QLocale::ShortFormat).count(u'y') == 2)
        date = date.addYears(100);
    return EncodeDateTime({date.year(), date.month(), date.day()});
}

double ParseLongTimeIn(const QLocale& locale, const QString& text) {
    const QTime time = locale.toTime(text, TimePatternWithoutZone(locale));
    if (!time.isValid()) return -1;
    return time.msecsSinceStartOfDay() / 86400000.0;
}
} // namespace

std::string FormatShortDate(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(value));
    return ToUtf8(ShownLocale().toString(QDate(p.Year, p.Month, p.Day), QLocale::ShortFormat));
}

std::string FormatLongTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(RoundToSecond(value));
    const QLocale locale = ShownLocale();
    return ToUtf8(locale.toString(QTime(p.Hour, p.Minute, p.Second), TimePatternWithoutZone(locale)));
}

// Tables written before files got a fixed form carry the desktop's formats of the time.
TDateTime ParseShortDate(std::string_view text) {
    const QString value = FromUtf8(text);
    const TDateTime date = ParseShortDateIn(ShownLocale(), value);
    return date != 0 ? date : ParseShortDateIn(QLocale::system(), value);
}

double ParseLongTime(std::string_view text) {
    const QString value = FromUtf8(text);
    const double time = ParseLongTimeIn(ShownLocale(), value);
    return time >= 0 ? time : ParseLongTimeIn(QLocale::system(), value);
}

std::string DecimalSeparator() {
    const std::string separator = ToUtf8(ShownLocale().decimalPoint());
    return separator.empty() ? "." : separator;
}

std::string GroupSeparator() {
    const std::string separator = ToUtf8(ShownLocale().groupSeparator());
    return separator.empty() ? "," : separator;
}

void SetLocaleOverride(std::string_view name) {
    const QLocale locale = name.empty() ? QLocale::system() : QLocale(FromUtf8(name));
    {
        std::lock_guard<std::mutex> guard(shownLock);
        shownLocale = locale;
    }
    // The window's own controls (date edits, number boxes) follow it too.
    QLocale::setDefault(locale);
}

std::string ShownLocaleName() {
    return ToUtf8(ShownLocale().name());
}

std::string LocaleNameForLanguage(std::string_view languageId, std::string_view desktopLocale) {
    const QLocale desktop = desktopLocale.empty() ? QLocale::c() : QLocale(FromUtf8(desktopLocale));
    const QLocale chosen(QString::fromStdString(StandardLanguageCode(languageId)));
    const bool keep = chosen.language() == QLocale::C || chosen.language() == desktop.language() ||
                      // A desktop without a locale speaks English already.
                      (desktop.language() == QLocale::C && chosen.language() == QLocale::English);
    return ToUtf8((keep ? desktop : chosen).name());
}

void SetShownLanguage(std::string_view languageId) {
    const QLocale desktop = QLocale::system();
    const std::string name = LocaleNameForLanguage(languageId, ToUtf8(desktop.name()));
    SetLocaleOverride(name == ToUtf8(desktop.name()) ? std::string() : name);
}

bool UseImperialUnits() {
    return imperialUnits.load(std::memory_order_relaxed);
}

void SetUseImperialUnits(bool imperial) {
    imperialUnits.store(imperial, std::memory_order_relaxed);
}

} // namespace korvant
