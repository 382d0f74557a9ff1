/*
 * Tests the language tables: parsing one table's text, loading a set of named table resources into
 * the global language list, looking up keys through the fix-up, shared, English and key fallbacks,
 * reading colour values, and mapping locales to system language ids and back. LoadLanguagesFrom
 * and SetCurrentLanguage change global state that Translate, TranslateColor, Languages and the
 * index accessors read, so each test loads its own tables before any lookup. The Translation
 * fixture clears the system colour resolver after every test, because one test installs a resolver
 * that would otherwise stay in place for later ones.
 */
#include "infra/Locale.h"
#include "infra/Translate.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvant;

namespace {

// Returns the first item whose stored key equals the given text exactly, or nullptr. Keys are
// stored lower-cased, so callers pass lower-case keys.
const TLangItem* Item(const TLang& lang, std::string_view key) {
    for (const auto& item : lang.Items)
        if (item.Key == key) return &item;
    return nullptr;
}

// A small set of tables in the shapes the program carries.
const TLangResource sample[] = {
    {"translate_all.txt", "Shared  everywhere\r\nOnlyShared from all\r\n"},
    {"translate_by.txt", "LangID by\nLangName Беларуская\nLangCodePage 1251\nLangSystemID 1059\n"
                         "Name Імя\nAlias %Name%\nUnknownAlias %NoSuchKey%\nVideo Відэа\n"},
    {"translate_en.txt",
     "\xEF\xBB\xBFLangID en\nLangName English\nLangSystemID 1033\nName Name\nVideo Video\n"
     "OnlyEnglish English text\nShared english\ncolorMainBG clBtnFace\ncolorGraph_S #0000FF\n"},
    {"translate_fix_all.txt", "Edition from fix_all\n"},
    {"TRANSLATE_FIX_RU.TXT", "gmStartX 37.62\n"},
    {"translate_nx.txt", "Video none\n"},
    {"translate_pt.txt", "LangID pt\nLangName Português\nLangSystemID 416,816\nVideo Vídeo\n"},
    {"translate_ru.txt", "LangID ru\nLangName Русский\nLangCodePage 1251\nLangCharSet 204\nLangFont PT Sans\n"
                         "LangSystemID 1049\nVideo Видео\ngmStartX -74.005767\nEdition ru table\n"
                         "colorGraph_S 255\n"},
    {"translate_readme.txt.bak", "LangID xx\n"},
};

// Resets the colour resolver in TearDown so an installed lambda never reaches another test.
class Translation : public ::testing::Test {
protected:
    void TearDown() override { SetSystemColorResolver(nullptr); }
};

} // namespace

// Every line of the input exercises one parse rule: surrounding spaces and CRLF, a non-numeric
// number, a comma list with bad and empty entries, a key without value, tabs, quotes, escaped line
// breaks, a line starting with //, blank lines, a repeated key and control bytes.
TEST_F(Translation, TableLinesParseByTheirOwnRules) {
    const TLang lang = ParseLangTable("  LangID  xx \r\n"
                                      "LangCodePage abc\n"
                                      "LangCharSet 204\n"
                                      "LangSystemID 1049, 2073,x,\n"
                                      "KeyOnly\n"
                                      "Open\t\t Open file\n"
                                      "Quoted \"  padded  \"\n"
                                      "Unclosed \"half open\n"
                                      "Empty \"\"\n"
                                      "Lines First\\nSecond\\n\n"
                                      "//comment looks like a key\n"
                                      "\n\r\n"
                                      "Open second definition\n"
                                      "Last \x01value\x7F\x02");
    EXPECT_EQ(lang.Id, "xx");
    // "abc" is no number, so the code page falls back to 0.
    EXPECT_EQ(lang.CodePage, 0);
    EXPECT_EQ(lang.CharSet, 204);
    // From "1049, 2073,x," only the two numeric entries are kept.
    EXPECT_EQ(lang.SystemIds, (std::vector<uint32_t>{1049, 2073}));
    // Keys come out lower-cased. A line with a key but no value makes no item. Quotes keep the
    // inner padding, and an escaped \n becomes CRLF. A line starting with // is an ordinary key.
    // Of the control bytes, the trailing \x02 is dropped while \x01 and \x7F inside stay. Header
    // lines such as LangID are items too.
    struct Case {
        const char* key;
        const char* value; // nullptr: no item
    } cases[] = {
        {"keyonly", nullptr},
        {"open", "Open file"},
        {"quoted", "  padded  "},
        {"unclosed", "half ope"},
        {"empty", ""},
        {"lines", "First\r\nSecond\r\n"},
        {"//comment", "looks like a key"},
        {"last", "\x01value\x7F"},
        {"langid", "xx"},
    };
    for (const auto& c : cases) {
        const auto* item = Item(lang, c.key);
        if (c.value == nullptr) {
            EXPECT_EQ(item, nullptr) << c.key;
        } else {
            // ASSERT stops this case before the dereference below when the item is missing.
            ASSERT_NE(item, nullptr) << c.key;
            EXPECT_EQ(item->ValueUtf8, c.value) << c.key;
            // For these values the UTF-8 text and the text in the language's own encoding are the
            // same bytes.
            EXPECT_EQ(item->ValueLang, c.value) << c.key;
        }
    }
    // Both definitions stay; the first one is what lookups find.
    EXPECT_EQ(std::count_if(lang.Items.begin(), lang.Items.end(), [](auto& i) { return i.Key == "open"; }),
              2);
}

// With system id 1049 the Russian table is chosen, and lookups go through its fix tables and the
// shared tables before English.
TEST_F(Translation, LoadingCombinesFixUpsAndPicksTheLanguage) {
    LoadLanguagesFrom(sample, 1049);
    // Tables without LangID and names that are not 16 characters long are not languages.
    ASSERT_EQ(Languages().size(), 4u);
    EXPECT_EQ(Languages()[0].Id, "by");
    EXPECT_EQ(Languages()[EnglishLanguageIndex()].Id, "en");
    EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "ru");

    // The cases pin the lookup order. The upper-case TRANSLATE_FIX_RU.TXT still serves ru, and its
    // gmStartX beats ru's own -74.005767. translate_fix_all beats ru's own Edition, and the shared
    // Shared beats English's. Runs of spaces after a key are skipped, so "Shared  everywhere"
    // yields "everywhere".
    struct Case {
        const char* key;
        const char* altKey;
        const char* expected;
    } cases[] = {
        {"Video", "", "Видео"},              // the language's own text
        {"VIDEO", "", "Видео"},              // keys ignore case
        {"gmStartX", "", "37.62"},           // the language's fix table comes first
        {"Edition", "", "from fix_all"},     // then the edition's fix table for all
        {"Shared", "", "everywhere"},        // the shared table serves every language
        {"OnlyEnglish", "", "English text"}, // then English
        {"Missing", "Video", "Видео"},       // the alternative key before English
        {"Missing", "Absent", "Missing"},    // and finally the key itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(Translate(c.key, c.altKey), c.expected) << c.key;
    // TranslateDef returns its default instead of the key when no table has the key.
    EXPECT_EQ(TranslateDef("Missing", "fallback"), "fallback");
    EXPECT_EQ(TranslateDef("Video", "fallback"), "Видео");
    EXPECT_EQ(TranslateSys("Video"), "Видео");
    EXPECT_EQ(TranslateUtf8("Video"), "Видео");

    // The Russian table sets LangFont and LangCharSet, so both replace the font's values.
    TLangFont font{"Arial", 0};
    ApplyLanguageFont(font);
    EXPECT_EQ(font.Name, "PT Sans");
    EXPECT_EQ(font.CharSet, 204);

    // Unknown system languages, and 1046 which the Portuguese table does not list, mean English.
    for (uint32_t id : {1046u, 0u, 1033u}) {
        LoadLanguagesFrom(sample, id);
        EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "en") << id;
    }
    LoadLanguagesFrom(sample, 416);
    EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "pt");
    EXPECT_EQ(Translate("Video"), "Vídeo");
    EXPECT_EQ(Translate("Shared"), "everywhere");
    // Portuguese declares no font, so the name stays, but its char set of 0 still replaces the 9.
    font = {"Arial", 9};
    ApplyLanguageFont(font);
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.CharSet, 0);
}

// A value that is a whole %key% is replaced by that key's translation: Alias in the Belarusian
// table reads its Name, Імя.
TEST_F(Translation, WholeValueReferencesTakeTheOtherKeysText) {
    LoadLanguagesFrom(sample, 1059);
    EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "by");
    EXPECT_EQ(Translate("Alias"), "Імя");
    // A reference to a key nobody has keeps the bare key.
    EXPECT_EQ(Translate("UnknownAlias"), "NoSuchKey");
    SetCurrentLanguage(EnglishLanguageIndex());
    EXPECT_EQ(Translate("Video"), "Video");
    // English defines no Alias, and neither does the shared table, so the lookup ends at the key
    // itself.
    EXPECT_EQ(Translate("Alias"), "Alias");
}

// The cases pin the colour text rules. #hex is read as RRGGBB, with missing digits taken as zero
// and a bad pair giving 0. A decimal number keeps its low byte as red: 255 is 0xFF0000 and 65280
// is 0x00FF00. Text that is neither form, including a bare "cl", comes out red. A longer cl name
// is kept as a system colour with Rgb 0.
TEST_F(Translation, ColoursFollowTheTableRules) {
    struct Case {
        const char* value;
        uint32_t rgb;
        const char* systemName;
    } cases[] = {
        {"#0000FF", 0x0000FF, ""}, {"#996E0B", 0x996E0B, ""}, {"#12", 0x120000, ""},
        {"#GG0011", 0x000011, ""}, {"abc", 0xFF0000, ""},     {"255", 0xFF0000, ""},
        {"65280", 0x00FF00, ""},   {"cl", 0xFF0000, ""},      {"clWindow", 0, "clWindow"},
    };
    for (const auto& c : cases) {
        const TColor color = ColorFromText(c.value);
        EXPECT_EQ(color.Rgb, c.rgb) << c.value;
        EXPECT_EQ(color.SystemName, c.systemName) << c.value;
    }

    // With a resolver installed, system names in the tables resolve to plain RGB values, so
    // IsSystem is false.
    SetSystemColorResolver([](std::string_view name) -> std::optional<uint32_t> {
        if (name == "clBtnFace") return 0xF0F0F0;
        return std::nullopt;
    });
    LoadLanguagesFrom(sample, 1033);
    EXPECT_EQ(TranslateColor("colorMainBG").Rgb, 0xF0F0F0u);
    EXPECT_FALSE(TranslateColor("colorMainBG").IsSystem());
    // The resolver knows no such name, and the result is black rather than the red of unreadable
    // text.
    EXPECT_EQ(ColorFromText("clNoSuchColour").Rgb, 0u);
    EXPECT_EQ(TranslateColor("colorGraph_S").Blue(), 0xFF);
    // In the sample list index 3 is ru, whose decimal 255 reads as red; English's #0000FF is blue.
    SetCurrentLanguage(3); // ru: the old decimal colour 255 is red
    EXPECT_EQ(TranslateColor("colorGraph_S").Red(), 0xFF);
}

// The encoding and any @modifier are dropped before lookup. A known language with an unlisted
// territory, de_BE, takes the language's primary id 1031. C, POSIX, an empty name and a language
// without a table, it_IT, give 0.
TEST_F(Translation, LocalesMapToSystemLanguageIds) {
    struct Case {
        const char* locale;
        uint32_t id;
    } cases[] = {
        {"ru_RU.UTF-8", 1049}, {"de_AT.UTF-8@euro", 3079},
        {"de_BE.UTF-8", 1031}, {"pt_BR.UTF-8", 1046},
        {"pt_PT", 2070},       {"be_BY.UTF-8", 1059},
        {"uk_UA", 1058},       {"ja_JP.eucJP", 1041},
        {"nn_NO", 2068},       {"es_ES.UTF-8", 1034},
        {"es_AR", 11274},      {"C", 0},
        {"POSIX", 0},          {"", 0},
        {"it_IT.UTF-8", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIdOfLocale(c.locale), c.id) << c.locale;
}

// A language of the tables shows its standard code and takes its locale; the desktop's locale
// stays while it speaks that language.
TEST(ShownLanguage, LanguagesMapToStandardCodesAndLocales) {
    // A table id maps to its standard code: by to be, ua to uk, jp to ja, no to nb. The desktop
    // locale, without its encoding, is kept when it speaks the same language. Otherwise a default
    // territory is used, and English on C stays C.
    const struct {
        const char* id;
        const char* code;
        const char* desktop;
        const char* locale;
    } cases[] = {
        {"by", "be", "C", "be_BY"},
        {"ua", "uk", "ru_RU.UTF-8", "uk_UA"},
        {"jp", "ja", "C", "ja_JP"},
        {"ja", "ja", "ja_JP.UTF-8", "ja_JP"},
        {"no", "nb", "C", "nb_NO"},
        {"de", "de", "C", "de_DE"},
        {"de", "de", "de_AT.UTF-8", "de_AT"},
        {"ru", "ru", "ru_UA", "ru_UA"},
        {"en", "en", "C", "C"},
        {"en", "en", "en_GB.UTF-8", "en_GB"},
        {"en", "en", "de_DE.UTF-8", "en_US"},
        {"nl", "nl", "C", "nl_NL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardLanguageCode(c.id), c.code) << c.id;
        EXPECT_EQ(LocaleNameForLanguage(c.id, c.desktop), c.locale) << c.id << " on " << c.desktop;
    }
}
