/*
 * Holds the loaded language tables in file-scope state and answers key lookups against them.
 * LoadLanguagesFrom builds each language by joining its fix-up table, the shared fix-up table, its
 * own table and the shared table. It parses the result with ParseLangTable, resolves "%Key%"
 * references, then picks the current language by system language id. Every Translate form goes
 * through Lookup, which reads the atomic current index and searches that language, then English.
 * ColorFromText turns a value into a colour, asking a resolver set by the window layer for named
 * system colours.
 */
#include "infra/Translate.h"

#include "infra/Reg.h"
#include "infra/UtilsStr.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace korvant {

namespace {

// Filled only by LoadLanguagesFrom. Lookup and the accessors read it without a lock, so it must
// not change while other threads look up texts.
std::vector<TLang> languages;
// Index of the table whose LangID is "en" in any case, -1 when there is none; if several match,
// the last one loaded wins.
int englishIndex = -1;
// -1 means no language: Lookup then finds nothing, and each Translate form returns its key or
// default.
std::atomic<int> currentIndex{-1};

// Guards colorResolver both when it is replaced and when it is called, so ColorFromText calls the
// resolver from one thread at a time.
std::mutex colorResolverLock;
TSystemColorResolver colorResolver;

// Any control character or space, compared as an unsigned byte so UTF-8 bytes above 0x7F are never
// blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view DropByteOrderMark(std::string_view text) {
    // Removes a leading byte order mark so it does not become part of the first key of a table.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    text = TrimBlanks(text);
    // std::from_chars rejects a leading '+', so one is dropped first: "+42" gives 42.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be one in-range number; empty text, "12x" or a value beyond
    // int32_t gives nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits on commas and keeps each piece that is a non-negative int32: "1031, 2055,x,-1" gives
// {1031, 2055}.
std::vector<uint32_t> ParseSystemIds(std::string_view text) {
    std::vector<uint32_t> ids;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const auto id = ParseInt32(text.substr(0, comma));
        if (id && *id >= 0) ids.push_back(static_cast<uint32_t>(*id));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return ids;
}

std::string ExpandLineBreaks(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Only backslash followed by n is replaced, by CR LF; a lone trailing backslash is copied
        // as it is.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Linear search in table order, so the first item with an equal key wins; lowerKey must already be
// lower case, as Items keys are.
const TLangItem* FindItem(const TLang& lang, const std::string& lowerKey) {
    for (const auto& item : lang.Items)
        if (item.Key == lowerKey) return &item;
    return nullptr;
}

// The lookup order shared by every Translate form: key, then altKey, in the current language;
// then the key in English.
const TLangItem* Lookup(std::string_view key, std::string_view altKey) {
    // Acquire pairs with the release stores in LoadLanguagesFrom and SetCurrentLanguage.
    const int current = currentIndex.load(std::memory_order_acquire);
    if (current < 0 || current >= static_cast<int>(languages.size())) return nullptr;
    const std::string lowerKey = LowerCaseAscii(key);
    const TLang& lang = languages[current];
    if (const auto* item = FindItem(lang, lowerKey)) return item;
    // altKey is tried only in the current language; the English fallback uses key alone.
    if (!altKey.empty())
        if (const auto* item = FindItem(lang, LowerCaseAscii(altKey))) return item;
    // Skipped when the current language is English, whose items were just searched.
    if (current != englishIndex && englishIndex >= 0) return FindItem(languages[englishIndex], lowerKey);
    return nullptr;
}

// Names compare without ASCII case; a missing name gives an empty view, which adds nothing when
// joined.
std::string_view FindResource(std::span<const TLangResource> resources, std::string_view name) {
    const std::string lowerName = LowerCaseAscii(name);
    for (const auto& resource : resources)
        if (LowerCaseAscii(resource.Name) == lowerName) return DropByteOrderMark(resource.Text);
    return {};
}

// Entry of the table LanguageIdOfLocale searches; Locale has the form it builds, a lower-case
// language and an upper-case territory.
struct TLocaleId {
    std::string_view Locale; // language, or language_TERRITORY
    uint32_t Id;
};

// Locale names of the shipped languages and their system language ids; a bare language gives
// its main country's id.
constexpr TLocaleId localeIds[] = {
    {"bg", 1026},     {"be", 1059},     {"cs", 1029},     {"de", 1031},     {"de_CH", 2055},
    {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},  {"en", 1033},     {"en_GB", 2057},
    {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},  {"en_IE", 6153},  {"es", 1034},
    {"es_MX", 2058},  {"es_GT", 4106},  {"es_CR", 5130},  {"es_PA", 6154},  {"es_DO", 7178},
    {"es_VE", 8202},  {"es_CO", 9226},  {"es_PE", 10250}, {"es_AR", 11274}, {"es_EC", 12298},
    {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394}, {"es_SV", 17418},
    {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490}, {"es_US", 21514}, {"fr", 1036},
    {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},  {"fr_MC", 6156},
    {"fr_RE", 8204},  {"fr_CD", 9228},  {"fr_SN", 10252}, {"fr_CM", 11276}, {"fr_CI", 12300},
    {"fr_ML", 13324}, {"fr_MA", 14348}, {"fr_HT", 15372}, {"hu", 1038},     {"ja", 1041},
    {"lt", 1063},     {"lv", 1062},     {"nl", 1043},     {"nl_BE", 2067},  {"nb", 1044},
    {"no", 1044},     {"nn", 2068},     {"pl", 1045},     {"pt", 1046},     {"pt_PT", 2070},
    {"ro", 1048},     {"ro_MD", 2072},  {"ru", 1049},     {"ru_MD", 2073},  {"uk", 1058},
    {"vi", 1066},
};

} // namespace

// Reads one key-value pair per line. The key runs to the first space or tab and is lower-cased,
// and the value follows after blanks. Every pair, header lines included, is appended to Items, so
// duplicates stay and the first wins in lookups. The line `LangName "Deutsch"` sets Name to
// Deutsch and adds the item langname.
TLang ParseLangTable(std::string_view text) {
    TLang lang;
    bool haveId = false, haveName = false, haveFont = false, haveCodePage = false, haveCharSet = false,
         haveSystemIds = false;
    while (!text.empty()) {
        // Both CR and LF end a line; the empty line between the two characters of a CR LF is
        // dropped by the empty check below.
        const size_t end = text.find_first_of("\r\n");
        const std::string_view line = TrimBlanks(text.substr(0, end));
        // end is npos on the last line, which then takes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;

        const size_t keyEnd = line.find_first_of(" \t");
        if (keyEnd == std::string_view::npos) continue; // a key without a value
        std::string_view value = line.substr(keyEnd);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        if (value.empty()) continue;
        // A quoted value loses its first and last characters; quotes inside are not escaped.
        if (value.front() == '"')
            value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view{};

        TLangItem item;
        item.Key = LowerCaseAscii(line.substr(0, keyEnd));
        // Expanded before the header checks, so header values also get CR LF for a backslash-n.
        item.ValueUtf8 = ExpandLineBreaks(value);

        // Header values: an earlier line wins, as it does for lookups.
        const auto once = [](bool& seen) { return !std::exchange(seen, true); };
        if (item.Key == "langid" && once(haveId))
            lang.Id = item.ValueUtf8;
        else if (item.Key == "langname" && once(haveName))
            lang.Name = item.ValueUtf8;
        else if (item.Key == "langfont" && once(haveFont))
            lang.Font = item.ValueUtf8;
        else if (item.Key == "langcodepage" && once(haveCodePage))
            lang.CodePage = ParseInt32(item.ValueUtf8).value_or(0);
        else if (item.Key == "langcharset" && once(haveCharSet))
            lang.CharSet = ParseInt32(item.ValueUtf8).value_or(0);
        else if (item.Key == "langsystemid" && once(haveSystemIds))
            lang.SystemIds = ParseSystemIds(item.ValueUtf8);

        // All three forms start equal; LoadLanguagesFrom sets them again after resolving
        // references.
        item.ValueSys = item.ValueLang = item.ValueUtf8;
        lang.Items.push_back(std::move(item));
    }
    return lang;
}

// Rebuilds all state from scratch: earlier tables are discarded, and the current index is -1 until
// the end.
void LoadLanguagesFrom(std::span<const TLangResource> resources, uint32_t languageId) {
    languages.clear();
    englishIndex = -1;
    currentIndex.store(-1);

    const std::string_view fixAll = FindResource(resources, "translate_fix_all.txt");
    const std::string_view all = FindResource(resources, "translate_all.txt");
    for (const auto& resource : resources) {
        // Only names of exactly 16 characters starting with "translate_" are languages:
        // "translate_de.txt" is 10 + 2 + 4. "translate_all.txt" (17) and the fix tables are longer
        // and are skipped.
        if (resource.Name.size() != 16 || LowerCaseAscii(resource.Name.substr(0, 10)) != "translate_")
            continue;
        // For "translate_de.txt" this is "translate_fix_de.txt".
        const std::string fixName =
            std::string(resource.Name.substr(0, 10)) + "fix_" + std::string(resource.Name.substr(10));
        // Fix-ups come first and the shared table last. Since the first equal key wins, a fix
        // overrides the language's text, which overrides the shared one. The CR LF between parts
        // keeps one part's last line from running into the next part's first line.
        std::string combined(FindResource(resources, fixName));
        combined += "\r\n";
        combined += fixAll;
        combined += "\r\n";
        combined += DropByteOrderMark(resource.Text);
        combined += "\r\n";
        combined += all;
        TLang lang = ParseLangTable(combined);
        // A table without a LangID line is not a language and is dropped.
        if (lang.Id.empty()) continue;
        if (LowerCaseAscii(lang.Id) == "en") englishIndex = static_cast<int>(languages.size());
        languages.push_back(std::move(lang));
    }

    // A value "%Key%" takes the text of Key in the same language (or English), in table order.
    for (size_t i = 0; i < languages.size(); ++i) {
        // TranslateUtf8 looks up in the current language, so the index points at language i while
        // that language's references are resolved.
        currentIndex.store(static_cast<int>(i));
        for (auto& item : languages[i].Items) {
            const std::string& value = item.ValueUtf8;
            // Items are replaced in order. A reference to an earlier item gets its resolved text,
            // and one to a later item that is itself "%...%" gets that raw text. An unknown key
            // gives the key without percent signs, so "%Ok%" becomes "Ok" when no table has ok.
            if (value.size() >= 2 && value.front() == '%' && value.back() == '%')
                item.ValueUtf8 = TranslateUtf8(std::string_view(value).substr(1, value.size() - 2));
            item.ValueSys = item.ValueLang = item.ValueUtf8;
        }
    }

    // English is the default choice; without an English table the index stays -1 unless an id
    // matches.
    currentIndex.store(englishIndex, std::memory_order_release);
    for (size_t i = 0; i < languages.size(); ++i) {
        const auto& ids = languages[i].SystemIds;
        // The first language in resource order whose SystemIds lists languageId wins.
        if (std::find(ids.begin(), ids.end(), languageId) != ids.end()) {
            currentIndex.store(static_cast<int>(i), std::memory_order_release);
            break;
        }
    }
}

void LoadLanguages() {
    // The stored setting, when present, overrides the system language.
    const int installerLanguage =
        ReadSettingInt("installer_language", static_cast<int>(SystemDefaultLanguageId()));
    LoadLanguagesFrom(BuiltInLangResources(), static_cast<uint32_t>(installerLanguage));
}

uint32_t LanguageIdOfLocale(std::string_view locale) {
    // Drops the codeset and modifier: "de_AT.UTF-8" becomes "de_AT".
    locale = locale.substr(0, locale.find_first_of(".@"));
    // The territory separator may be '_' or '-': "de-at" is looked up as "de_AT" (3079). An
    // unknown territory such as "de_XX" falls back to the bare "de" (1031).
    const size_t underscore = locale.find_first_of("_-");
    const std::string language = LowerCaseAscii(locale.substr(0, underscore));
    // An empty locale, or one starting with a separator, gives 0.
    if (language.empty()) return 0;
    if (underscore != std::string_view::npos) {
        const std::string full = language + "_" + UpperCaseAscii(locale.substr(underscore + 1));
        for (const auto& entry : localeIds)
            if (entry.Locale == full) return entry.Id;
    }
    for (const auto& entry : localeIds)
        if (entry.Locale == language) return entry.Id;
    // "C" or "POSIX" lower-cases to a language that is not in the table, giving 0.
    return 0;
}

// Lower-cases first, so "UA" gives "uk" and "DE" gives "de".
std::string StandardLanguageCode(std::string_view languageId) {
    const std::string id = LowerCaseAscii(languageId);
    if (id == "by") return "be";
    if (id == "ua") return "uk";
    if (id == "jp") return "ja";
    if (id == "no") return "nb";
    return id;
}

uint32_t SystemDefaultLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The variables are checked in POSIX precedence; the first one set and non-empty decides.
        if (value == nullptr || *value == '\0') continue;
        const uint32_t id = LanguageIdOfLocale(value);
        // An unknown locale there ends the search, so LC_ALL=C gives 1033 even when LANG names a
        // known locale.
        return id != 0 ? id : 1033;
    }
    return 1033;
}

const std::vector<TLang>& Languages() {
    return languages;
}
int CurrentLanguageIndex() {
    return currentIndex.load(std::memory_order_acquire);
}
int EnglishLanguageIndex() {
    return englishIndex;
}

void SetCurrentLanguage(int index) {
    // Out-of-range indexes are ignored, leaving the current language as it was.
    if (index >= 0 && index < static_cast<int>(languages.size()))
        currentIndex.store(index, std::memory_order_release);
}

std::string Translate(std::string_view key, std::string_view altKey) {
    const auto* item = Lookup(key, altKey);
    // The key is returned as given, not lower-cased.
    return item ? item->ValueLang : std::string(key);
}

// The English fallback still applies before def is used.
std::string TranslateDef(std::string_view key, std::string_view def) {
    const auto* item = Lookup(key, {});
    return item ? item->ValueLang : std::string(def);
}

std::string TranslateSys(std::string_view key, std::string_view altKey) {
    const auto* item = Lookup(key, altKey);
    return item ? item->ValueSys : std::string(key);
}

std::string TranslateUtf8(std::string_view key, std::string_view altKey) {
    const auto* item = Lookup(key, altKey);
    return item ? item->ValueUtf8 : std::string(key);
}

void SetSystemColorResolver(TSystemColorResolver resolver) {
    std::lock_guard lock(colorResolverLock);
    colorResolver = std::move(resolver);
}

TColor ColorFromText(std::string_view value) {
    TColor color;
    if (!value.empty() && value.front() == '#') {
        // "#RRGGBB"; a pair that is missing or not hexadecimal counts as 0.
        for (int pair = 0; pair < 3; ++pair) {
            // The start is clamped to the text's length, so a short text gives short or empty
            // pairs instead of throwing: "#FF80" reads FF, 80 and an empty third pair, giving
            // 0xFF8000.
            const std::string_view digits = value.substr(std::min<size_t>(1 + 2 * pair, value.size()), 2);
            unsigned part = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), part, 16);
            // A pair such as "8G" parses only "8" and fails the end check, so it counts as 0.
            if (digits.size() != 2 || error != std::errc() || end != digits.data() + 2) part = 0;
            color.Rgb = (color.Rgb << 8) | part;
        }
        return color;
    }
    // Needs more than "cl": a bare "cl" falls to the decimal rule below.
    if (value.size() > 2 && value.substr(0, 2) == "cl") {
        std::lock_guard lock(colorResolverLock);
        // Without a resolver the name is kept and Rgb stays 0, so callers check IsSystem.
        if (!colorResolver) {
            color.SystemName = std::string(value);
            return color;
        }
        // An unknown name becomes 0; bits above 0xFFFFFF from the resolver are dropped.
        color.Rgb = colorResolver(value).value_or(0) & 0xFFFFFF;
        return color;
    }
    // A decimal colour number keeps the old blue-green-red byte order.
    const uint32_t bgr = static_cast<uint32_t>(ParseInt32(value).value_or(255));
    // Swaps the low and third bytes: 255 (0x0000FF) becomes 0xFF0000, and 0x123456 becomes
    // 0x563412.
    color.Rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    return color;
}

TColor TranslateColor(std::string_view key) {
    return ColorFromText(Translate(key));
}

void ApplyLanguageFont(TLangFont& font) {
    // Before loading, or with no current language, the font is left unchanged.
    const int current = CurrentLanguageIndex();
    if (current < 0 || current >= static_cast<int>(languages.size())) return;
    font.CharSet = languages[current].CharSet;
    // The character set is always copied, even 0; the face is copied only when the table names
    // one.
    if (!languages[current].Font.empty()) font.Name = languages[current].Font;
}

} // namespace korvant
