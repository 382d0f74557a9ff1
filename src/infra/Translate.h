// Lookup of visible texts, colours and map defaults by key in the current language.
//
// The tables are loaded once by LoadLanguages before other threads start; afterwards they are
// read-only and may be read from any thread. Before loading, every key is its own text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

struct TLangItem {
    std::string Key; // lower case
    // Every control of this program shows Unicode, so the code-page forms hold the same UTF-8
    // text as ValueUtf8; they are kept for callers written against them.
    std::string ValueSys;
    std::string ValueLang;
    std::string ValueUtf8;
};

struct TLang {
    int32_t CodePage = 0;            // the language's old code page; 0 = the system's
    int32_t CharSet = 0;             // font character set number
    std::string Font;                // font face for this language, empty for the default
    std::vector<uint32_t> SystemIds; // system language ids that choose this language
    std::string Id;
    std::string Name;
    std::vector<TLangItem> Items; // in table order; the first equal key wins
};

// One named table as carried by the program ("translate_en.txt" and its fix-ups).
struct TLangResource {
    std::string_view Name;
    std::string_view Text;
};

// The tables compiled into the program, sorted by name.
std::span<const TLangResource> BuiltInLangResources();

// Parses one table text (see resources/translations); keeps the header fields in `lang`.
TLang ParseLangTable(std::string_view text);

// Loads the built-in tables and picks the current language from the setting
// "installer_language", defaulting to the system language.
void LoadLanguages();
// Same from the given tables, choosing by `languageId` (tests and tools).
void LoadLanguagesFrom(std::span<const TLangResource> resources, uint32_t languageId);

// The system's language id for the user's locale (LC_ALL, LC_MESSAGES, LANG); 1033 when unknown.
uint32_t SystemDefaultLanguageId();
// Maps a locale name such as "de_AT.UTF-8" to its language id, 0 when it is not known.
uint32_t LanguageIdOfLocale(std::string_view locale);
// The standard (ISO 639-1) code of a table's `LangID`, as menus show it and locales are named:
// "be" for "by", "uk" for "ua", "ja" for "jp", "nb" for "no"; the others as they are.
std::string StandardLanguageCode(std::string_view languageId);

const std::vector<TLang>& Languages();
int CurrentLanguageIndex(); // -1 before loading
int EnglishLanguageIndex(); // -1 when there is no English table
// A language picked in the menu; takes effect for later lookups.
void SetCurrentLanguage(int index);

// The text of `key` in the current language, else of `altKey`, else in English, else the key.
std::string Translate(std::string_view key, std::string_view altKey = {});
// The text of `key` (no alternative key), else `def`.
std::string TranslateDef(std::string_view key, std::string_view def);
std::string TranslateSys(std::string_view key, std::string_view altKey = {});
std::string TranslateUtf8(std::string_view key, std::string_view altKey = {});

// A colour from the tables: "#RRGGBB", a named system colour ("clWindow"), or a decimal number
// in the old blue-green-red order (so 255 is red).
struct TColor {
    uint32_t Rgb = 0;       // 0xRRGGBB
    std::string SystemName; // non-empty when the colour is a named system colour not resolved yet
    bool IsSystem() const { return !SystemName.empty(); }
    uint8_t Red() const { return static_cast<uint8_t>(Rgb >> 16); }
    uint8_t Green() const { return static_cast<uint8_t>(Rgb >> 8); }
    uint8_t Blue() const { return static_cast<uint8_t>(Rgb); }
};

// The window layer resolves named system colours ("clBtnFace") to 0xRRGGBB, nullopt for an
// unknown name. Without a resolver TranslateColor returns the name as a marker.
using TSystemColorResolver = std::function<std::optional<uint32_t>(std::string_view name)>;
void SetSystemColorResolver(TSystemColorResolver resolver);

TColor TranslateColor(std::string_view key);
// The colour rules applied to one value text.
TColor ColorFromText(std::string_view value);

// A font as the window layer applies it: face name and character set.
struct TLangFont {
    std::string Name;
    int32_t CharSet = 0;
};
// Gives the font the current language's character set, and its face when the language names one.
void ApplyLanguageFont(TLangFont& font);

} // namespace korvant
