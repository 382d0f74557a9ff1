// Checks of the tables compiled into the program: every language has every English key, keeps
// its placeholders and line breaks, and carries the header values it ships with.
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "infra/UtilsStr.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>

using namespace korvant;

namespace {

// Expected header values of one built-in table. resource is the two letters in its resource name,
// and id is its LangID, which can differ: jp carries ja.
struct TShipped {
    const char* resource;
    const char* id;
    const char* name;
    int32_t codePage;
    int32_t charSet;
    std::vector<uint32_t> systemIds;
};

// This list must match the built-in language tables one to one; both directions are checked below.
const TShipped shipped[] = {
    {"bg", "bg", "Български", 1251, 204, {1026}},
    {"by", "by", "Беларуская", 1251, 204, {1059}},
    {"cs", "cs", "Čeština", 1250, 238, {1029}},
    {"de", "de", "Deutsch", 1252, 0, {1031, 3079, 5127, 4103, 2055}},
    {"en", "en", "English", 0, 0, {1033}},
    {"es",
     "es",
     "Español",
     1252,
     238,
     {1034, 11274, 16394, 13322, 9226, 5130, 7178, 12298, 17418, 4106, 18442, 2058, 19466, 6154, 15370, 10250,
      20490, 14346, 8202}},
    {"fr",
     "fr",
     "Français",
     1252,
     0,
     {2060, 11276, 3084, 9228, 12300, 1036, 5132, 13324, 6156, 14348, 10252, 4108, 7180, 1122}},
    {"hu", "hu", "Magyar", 1250, 0, {1038}},
    {"jp", "ja", "日本語", 932, 128, {1041}},
    {"lt", "lt", "Lietuvių", 1257, 186, {1063}},
    {"lv", "lv", "Latviešu", 1257, 186, {1062}},
    {"nl", "nl", "Nederlands", 1252, 0, {1043}},
    {"no", "no", "Norsk bokmål", 1252, 0, {1044, 2068}},
    {"pl", "pl", "Polski", 1250, 238, {1045}},
    {"pt", "pt", "Português", 1252, 0, {1046, 2070}},
    {"ro", "ro", "Română", 1250, 238, {1048, 2072}},
    {"ru", "ru", "Русский", 1251, 204, {1049}},
    {"ua", "ua", "Українська", 1251, 204, {1058}},
    {"vi", "vi", "Tiếng Việt", 1258, 163, {1066}},
};

// An unknown name yields an empty view, which parses to a table with no items.
std::string_view Resource(std::string_view name) {
    for (const auto& resource : BuiltInLangResources())
        if (resource.Name == name) return resource.Text;
    return {};
}

// The language tables among the built-in resources: "translate_xx.txt".
std::vector<std::string> LanguageResourceIds() {
    std::vector<std::string> ids;
    // 16 characters are "translate_" (10), two letters and ".txt" (4), so fix tables such as
    // translate_fix_xx.txt are skipped.
    for (const auto& resource : BuiltInLangResources())
        if (resource.Name.size() == 16 && resource.Name.substr(0, 10) == "translate_")
            ids.emplace_back(resource.Name.substr(10, 2));
    return ids;
}

// What a text must keep in every language: its "%name%" placeholders and its line breaks.
std::multiset<std::string> Placeholders(const std::string& value) {
    // Placeholders are lower-cased, so %Name% and %name% count as the same one. A multiset keeps
    // the counts, so dropping one of two equal placeholders is caught.
    static const std::regex placeholder("%[A-Za-z_]+%");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(value.begin(), value.end(), placeholder);
         it != std::sregex_iterator(); ++it)
        found.insert(LowerCaseAscii(it->str()));
    // Stepping past each CRLF found counts every line break once.
    for (size_t at = value.find("\r\n"); at != std::string::npos; at = value.find("\r\n", at + 2))
        found.insert("line break");
    return found;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

TEST(TranslationTables, EveryLanguageHasEveryEnglishKeyWithItsPlaceholders) {
    const TLang english = ParseLangTable(Resource("translate_en.txt"));
    // More than 250 items also proves the English resource was found, since a missing one parses
    // empty.
    ASSERT_GT(english.Items.size(), 250u);
    std::map<std::string, std::string> englishValues;
    for (const auto& item : english.Items) {
        // A second English definition of a key would make the expected value ambiguous.
        EXPECT_TRUE(englishValues.emplace(item.Key, item.ValueUtf8).second) << "en: " << item.Key << " twice";
    }

    // English is among the ids too, and it is checked against itself, which catches its own
    // duplicates.
    for (const auto& id : LanguageResourceIds()) {
        const TLang lang = ParseLangTable(Resource("translate_" + id + ".txt"));
        std::map<std::string, std::string> values;
        std::vector<std::string> twice, extra, missing, changed;
        for (const auto& item : lang.Items) {
            // values keeps the first definition, the one lookups find, for the placeholder
            // comparison.
            if (!values.emplace(item.Key, item.ValueUtf8).second) twice.push_back(item.Key);
            if (!englishValues.count(item.Key)) extra.push_back(item.Key);
        }
        // Walking the English keys finds both the missing keys and those whose placeholders or
        // line breaks differ.
        for (const auto& [key, value] : englishValues) {
            const auto found = values.find(key);
            if (found == values.end())
                missing.push_back(key);
            else if (Placeholders(found->second) != Placeholders(value))
                changed.push_back(key);
        }
        EXPECT_TRUE(missing.empty()) << id << " lacks: " << Join(missing);
        EXPECT_TRUE(changed.empty()) << id << " changes placeholders or line breaks of: " << Join(changed);
        EXPECT_TRUE(twice.empty()) << id << " defines twice: " << Join(twice);
        EXPECT_TRUE(extra.empty()) << id << " has keys English lacks: " << Join(extra);
    }
}

TEST(TranslationTables, HeadersAreThoseOfTheShippedLanguages) {
    const auto ids = LanguageResourceIds();
    // The count is compared first; the loops then name the extra or missing table.
    EXPECT_EQ(ids.size(), std::size(shipped));
    for (const auto& expected : shipped) {
        if (std::find(ids.begin(), ids.end(), expected.resource) == ids.end()) {
            ADD_FAILURE() << "no table for " << expected.resource;
            continue;
        }
        const TLang lang = ParseLangTable(Resource(std::string("translate_") + expected.resource + ".txt"));
        EXPECT_EQ(lang.Id, expected.id) << expected.resource;
        EXPECT_EQ(lang.Name, expected.name) << expected.resource;
        EXPECT_EQ(lang.CodePage, expected.codePage) << expected.resource;
        EXPECT_EQ(lang.CharSet, expected.charSet) << expected.resource;
        EXPECT_EQ(lang.SystemIds, expected.systemIds) << expected.resource;
        // No shipped table sets a font, so ApplyLanguageFont never changes the user's font with
        // the built-in tables.
        EXPECT_EQ(lang.Font, "") << expected.resource;
    }
    for (const auto& id : ids)
        EXPECT_TRUE(std::any_of(std::begin(shipped), std::end(shipped), [&](auto& s) {
            return id == s.resource;
        })) << id;
}

TEST(TranslationTables, BuiltInTablesServeTheProgram) {
    // System id 1033 selects English from the built-in tables.
    LoadLanguagesFrom(BuiltInLangResources(), 1033);
    ASSERT_EQ(Languages().size(), std::size(shipped));
    ASSERT_GE(EnglishLanguageIndex(), 0);
    EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "en");
    // These pin that a key reference resolves, that escaped line breaks arrive as CRLF, that
    // header lines are readable keys, and that an empty value is returned as it is rather than
    // replaced by the key.
    struct Case {
        const char* key;
        const char* english;
    } cases[] = {
        {"Video", "Video"},
        {"N_FileList_Repair", "Repair broken file"}, // a reference to another key
        {"Mes_CannotOpen_BadFile", "Most likely, the file is broken.\r\nTry to repair it."},
        {"langid", "en"},
        {"gmStartX", "-74.005767"},
        {"MySiteBrand", "https://korvant.example/dashcams/"},
        {"MyCity", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Translate(c.key), c.english) << c.key;
    EXPECT_EQ(TranslateColor("colorGraph_G").Rgb, 0x996E0Bu);
    // A system colour name stays a name when it is not resolved to RGB.
    EXPECT_EQ(TranslateColor("colorListBG").SystemName, "clWindow");
}

TEST(TranslationTables, InstallerChoiceComesFirstThenTheSystemLanguage) {
    // Settings go under a temporary XDG_CONFIG_HOME, and LC_ALL sets the desktop locale; both
    // variables are restored at the end. Only EXPECT is used before that point, so a failing check
    // still reaches the restore.
    const korvant::test::TTempDir home("languages");
    const char* oldHome = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldLang = std::getenv("LC_ALL");
    const std::string savedLang = oldLang ? oldLang : "";
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);

    for (const char* locale : {"de_AT.UTF-8", "pt_BR.UTF-8", "pt_PT.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        LoadLanguages();
        // The first two letters of each locale name the expected table: de_AT picks de, and both
        // Portuguese locales pick pt.
        EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, std::string_view(locale, 2)) << locale;
    }
    // The installer's stored choice outranks the pt_PT locale still set.
    WriteSettingInt("installer_language", 1049);
    LoadLanguages();
    EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "ru");
    setenv("LC_ALL", "C", 1);
    DeleteSetting("installer_language");
    LoadLanguages();
    // With no installer choice and the C locale, the choice falls back to English.
    EXPECT_EQ(Languages()[CurrentLanguageIndex()].Id, "en");

    if (oldHome) {
        setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    if (oldLang) {
        setenv("LC_ALL", savedLang.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}
