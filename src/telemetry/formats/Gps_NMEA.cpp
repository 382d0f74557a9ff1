#include "telemetry/formats/Gps_NMEA.h"

#include "infra/Utils.h"
#include "infra/UtilsStr.h"

#include <algorithm>
#include <cmath>

namespace korvant {

TGpsFormat_NMEA::TGpsFormat_NMEA()
    : IGpsInfoFormat(TGpsFormatSetup{.Description = "National Marine Electronics Association",
                                     .Extension = "nmea",
                                     .ShortName = "NMEA",
                                     .RequiredContentChars = TCharSet("$,")}) {}

TArrayString TGpsFormat_NMEA::GetExtensions() {
    return {"nmea", "ifo", "gps", "txt"};
}

bool TGpsFormat_NMEA::DetectContent(TGPSLoadContext& ctx) {
    if (IGpsInfoFormat::DetectContent(ctx)) return true;
    // Some logs put one stray byte before the first sentence.
    if (ctx.Content.size() > 10 && ctx.Content[1] == '$') {
        ctx.Content.erase(0, 1);
        return IGpsInfoFormat::DetectContent(ctx);
    }
    return false;
}

bool TGpsFormat_NMEA::AcceptRawItem(TGPSLoadContext& ctx) {
    const std::string& text = ctx.RawItem->Text;
    if (!text.starts_with("$") && text.find('$') >= 127) return false;
    return IGpsInfoFormat::AcceptRawItem(ctx);
}

namespace {
const TCharSet& Comma() {
    static const TCharSet comma(",");
    return comma;
}

// The sentence name after the talker: "RMC" of "$GPRMC".
std::string_view SentenceName(std::string_view first) {
    return first.substr(std::min<size_t>(3, first.size()), 3);
}

// Field `index` of a sentence split at commas; empty when it has fewer fields.
std::string_view NthField(std::string_view sentence, size_t index) {
    size_t start = 0;
    size_t commas = 0;
    for (size_t i = 0; i < sentence.size(); ++i) {
        if (sentence[i] != ',') continue;
        if (commas++ == index) return sentence.substr(start, i - start);
        start = i + 1;
    }
    return commas == index ? sentence.substr(start) : std::string_view();
}

// A sentence whose first field is `first` gives a sample, a date or an altitude.
bool IsSentenceRead(std::string_view first) {
    if (first == "$GSENSOR" || first == "$GS" || first == "$GSENS" || first == "$GSENSORD" || first == "$A")
        return true;
    if (first.size() < 2 || !first.starts_with("$G")) return false;
    const std::string_view sentence = SentenceName(first);
    return sentence == "RMC" || sentence == "GGA" || sentence == "ZDA" || sentence == "GLL";
}

// UTC date-time of a ZDA sentence (hhmmss.ss, day, month, four-digit year); 0 when malformed.
double ZdaDateTime(std::span<const std::string> f) {
    if (f.size() < 5 || !NmeaChecksumOk(f)) return 0;
    const double timeOfDay = NmeaTimeOfDay(f[1]);
    const int64_t day = StrToIntDef(f[2], 0), month = StrToIntDef(f[3], 0), year = StrToIntDef(f[4], 0);
    if (timeOfDay < 0 || year < 1901 || year > 2049 ||
        !IsValidDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
        return 0;
    return static_cast<double>(
               DaysFromCivil(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))) +
           timeOfDay;
}
// The line of the log that holds `key` first: in the text read line by line, or among the records
// split beforehand (a recording's text track). Empty when none does.
std::string_view FirstLineWith(const TGPSLoadContext& ctx, std::string_view key) {
    if (!ctx.Content.empty()) {
        const std::string_view text = ctx.Content;
        const size_t at = text.find(key);
        if (at == std::string_view::npos) return {};
        const size_t begin = text.find_last_of("\r\n", at);
        const size_t from = begin == std::string_view::npos ? 0 : begin + 1;
        const size_t end = text.find_first_of("\r\n", at);
        return text.substr(from, (end == std::string_view::npos ? text.size() : end) - from);
    }
    for (const auto& raw : ctx.RawItems)
        if (raw.Text.find(key) != std::string::npos) return raw.Text;
    return {};
}

} // namespace

void TGpsFormat_NMEA::BeginLoad(TGPSLoadContext& /*ctx*/) {
    ggaAltitude_ = 0;
    variant_ = VariantNone;
    fixSentence_ = FixSentenceUnknown;
    lastUtc_ = 0;
    datedByFile_ = false;
    datedBackwards_ = false;
    fileDatedFixes_.clear();
}

// Looked at once, on the first GGA, GLL or ZDA sentence, so that records of other kinds cost
// nothing.
void TGpsFormat_NMEA::ChooseFixSentence(TGPSLoadContext& ctx) {
    if (!FirstLineWith(ctx, "RMC,").empty()) {
        fixSentence_ = FixSentenceRmc; // RMC gives the fixes, GGA only their altitude
        return;
    }
    // GGA carries the altitude as well; GLL only where there is no GGA.
    fixSentence_ = FirstLineWith(ctx, "GGA,").empty() && !FirstLineWith(ctx, "GLL,").empty() ? FixSentenceGll
                                                                                             : FixSentenceGga;
    const std::string_view firstZda = FirstLineWith(ctx, "ZDA,");
    // The first date of the log, so that the GGA sentences before its first ZDA are dated too.
    if (!firstZda.empty()) {
        const size_t dollar = firstZda.find('$');
        const std::string_view sentence = TrimText(firstZda.substr(dollar == std::string::npos ? 0 : dollar));
        TArrayString fields; // ctx.Fields holds the sentence being read
        const int count = SplitFields(sentence, Comma(), SplitKeepEmpty, fields);
        lastUtc_ = ZdaDateTime(FieldsOf(fields, count));
    }
    datedByFile_ = lastUtc_ == 0;
    datedBackwards_ = !datedByFile_;
    if (datedByFile_ && HasDate(ctx.Track.EndTime)) lastUtc_ = ctx.Track.EndTime - LocalTimeOffset();
}

void TGpsFormat_NMEA::EndLoad(TGPSLoadContext& ctx) {
    static constexpr const char* names[] = {nullptr, "gpsBV", "ifo", "Mio", "Atc"};
    if (variant_ != VariantNone && variant_ < std::size(names)) ctx.Track.FormatName = names[variant_];

    // A log dated by its file ends about when the file was last written: the whole days that
    // put the last fix nearest to that moment (a log of more than half a day, or one that was
    // begun before midnight).
    auto& items = ctx.Track.Items;
    std::vector<int32_t> slots;
    for (const int32_t slot : fileDatedFixes_)
        if (slot < ctx.Count && items[static_cast<size_t>(slot)].Kind == TrackItemGps) slots.push_back(slot);
    fileDatedFixes_.clear();
    if (slots.empty() || !HasDate(ctx.Track.EndTime)) return;
    const double days = std::round(ctx.Track.EndTime - items[static_cast<size_t>(slots.back())].Time);
    if (days == 0) return;
    for (const int32_t slot : slots)
        items[static_cast<size_t>(slot)].Time += days;
}

bool TGpsFormat_NMEA::ReadRawItem(TGPSLoadContext& ctx) {
    const int32_t slot = ctx.Count;
    ggaFixRead_ = false;
    const bool read = IGpsInfoFormat::ReadRawItem(ctx);
    if (read && ggaFixRead_ && datedByFile_) fileDatedFixes_.push_back(slot);
    return read;
}

double TGpsFormat_NMEA::DateTimeOfDay(double timeOfDay) {
    double utc = std::floor(lastUtc_) + timeOfDay;
    if (datedBackwards_) {
        // The first fix of a log dated by a ZDA further on lies before that ZDA, however long
        // before: the day goes back from it.
        datedBackwards_ = false;
        if (utc > lastUtc_ + 60 * OneSecond) utc -= 1;
    } else {
        // The day of the last dated sentence, or the one before or after it across midnight.
        if (utc - lastUtc_ > 0.5) utc -= 1;
        if (utc - lastUtc_ < -0.5) utc += 1;
    }
    lastUtc_ = utc;
    return utc;
}

bool TGpsFormat_NMEA::ParseGga(std::span<const std::string> f, TTrackItem& item) {
    if (lastUtc_ <= 0 || f.size() < 10 || !NmeaChecksumOk(f)) return false;
    const double timeOfDay = NmeaTimeOfDay(f[1]);
    if (timeOfDay < 0) return false;
    item.Kind = TrackItemGps;
    item.Time = DateTimeOfDay(timeOfDay) + LocalTimeOffset();
    item.Lat = NmeaCoordToDegrees(f[2], 0);
    ApplyLatHemisphere(item.Lat, f[3]);
    item.Lon = NmeaCoordToDegrees(f[4], 0);
    ApplyLonHemisphere(item.Lon, f[5]);
    // Quality 0 (or none) is no fix, as RMC's status "V".
    item.FixStatus = StrToIntDef(f[6], 0) > 0 ? 0 : 2;
    item.Alt = StrToFloatAny(f[9], 0);
    item.Speed = -1;
    item.Course = -1;
    ggaFixRead_ = true;
    return true;
}

// "$GPGLL,lat,N,lon,E,hhmmss.ss,A[,mode]": a position and its time of day; status "V" is no fix.
bool TGpsFormat_NMEA::ParseGll(std::span<const std::string> f, TTrackItem& item) {
    if (lastUtc_ <= 0 || f.size() < 7 || !NmeaChecksumOk(f)) return false;
    const double timeOfDay = NmeaTimeOfDay(f[5]);
    if (timeOfDay < 0) return false;
    item.Kind = TrackItemGps;
    item.Time = DateTimeOfDay(timeOfDay) + LocalTimeOffset();
    item.Lat = NmeaCoordToDegrees(f[1], 0);
    ApplyLatHemisphere(item.Lat, f[2]);
    item.Lon = NmeaCoordToDegrees(f[3], 0);
    ApplyLonHemisphere(item.Lon, f[4]);
    item.FixStatus = f[6].starts_with("A") ? 0 : 2;
    item.Speed = -1;
    item.Course = -1;
    ggaFixRead_ = true;
    return true;
}

void TGpsFormat_NMEA::ParseZda(std::span<const std::string> fields) {
    const double utc = ZdaDateTime(fields);
    if (utc > 0) {
        lastUtc_ = utc;
        datedBackwards_ = false;
    }
}

bool TGpsFormat_NMEA::ParseRawItem(TGPSLoadContext& ctx, TTrackItem& item) {
    const std::string& text = ctx.RawItem->Text;
    const size_t dollar = text.find('$');
    if (dollar == std::string::npos) return false;
    if (text.starts_with("[") && dollar > 0 && text[dollar - 1] == ']') variant_ = VariantBracketed;
    std::string_view s = TrimText(std::string_view(text).substr(dollar));
    if (s.size() < 10 || !s.starts_with("$")) return false;
    std::string spaced;
    if (s.starts_with("$A ")) {
        spaced.assign(s);
        std::replace(spaced.begin(), spaced.end(), ' ', ',');
        s = spaced;
    } else {
        const std::string_view first = s.substr(0, s.find(','));
        if (!IsSentenceRead(first))
            return false; // most of a log (satellites, ground speed) is not split at all
        if (fixSentence_ == FixSentenceRmc && first.starts_with("$G") && SentenceName(first) == "GGA") {
            // Only the altitude is wanted of it: its tenth field, none (0) short of ten.
            ggaAltitude_ = StrToFloatAny(NthField(s, 9), 0);
            return false;
        }
    }

    const int count = SplitFields(s, Comma(), SplitKeepEmpty, ctx.Fields);
    const auto& f = ctx.Fields;
    if (count >= 4 && (f[0] == "$GSENSOR" || f[0] == "$GS" || f[0] == "$GSENS")) {
        double divisor = 1000;
        if (f[0] == "$GSENS") {
            variant_ = VariantGSens;
            divisor = 128;
        }
        item.Kind = TrackItemGSensor;
        item.Time = 0;
        item.X = static_cast<double>(StrToIntDef(f[1], 0)) / divisor;
        item.Y = static_cast<double>(StrToIntDef(f[2], 0)) / divisor;
        item.Z = static_cast<double>(StrToIntDef(f[3], 0)) / divisor;
        return true;
    }
    if (count >= 4 && (f[0] == "$GSENSORD" || f[0] == "$A")) {
        variant_ = f[0] == "$A" ? VariantA : VariantGSensorD;
        item.Kind = TrackItemGSensor;
        item.Time = 0;
        item.Y = StrToFloatAny(TrimText(f[1]), 0);
        item.X = StrToFloatAny(TrimText(f[2]), 0);
        item.Z = StrToFloatAny(TrimText(f[3]), 0);
        return true;
    }
    if (count < 1 || f[0].size() < 2 || !f[0].starts_with("$G")) return false;
    const std::string_view sentence = SentenceName(f[0]);
    if (sentence == "RMC") {
        if (!ParseRmcFields(FieldsOf(f, count), item, true) || !HasDate(item.Time)) return false;
        item.Kind = TrackItemGps;
        item.Alt = static_cast<double>(ggaAltitude_);
        return true;
    }
    if (sentence != "GGA" && sentence != "ZDA" && sentence != "GLL") return false;
    if (fixSentence_ == FixSentenceUnknown) ChooseFixSentence(ctx);
    if (fixSentence_ != FixSentenceRmc) {
        if (sentence == "GGA" && fixSentence_ == FixSentenceGga) return ParseGga(FieldsOf(f, count), item);
        if (sentence == "GLL" && fixSentence_ == FixSentenceGll) return ParseGll(FieldsOf(f, count), item);
        if (sentence == "ZDA") ParseZda(FieldsOf(f, count));
    } else if (sentence == "GGA") {
        ggaAltitude_ = count > 9 ? StrToFloatAny(f[9], 0) : 0;
    }
    return false;
}

} // namespace korvant
