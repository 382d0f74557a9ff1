/*
 * Tests date encoding to day counts and back, the rounding of shown clock times, number writing
 * and parsing, and the file helpers for times, folders and output targets. The number tests
 * compare FloatToStrDot and FormatFixed with snprintf on fixed and pseudo-random values. The file
 * tests build a tree under the temporary folder, named with the process id, and remove it again.
 * The display test sets a locale override and clears it at its end.
 */
#include "infra/Locale.h"
#include "infra/Utils.h"
#include "infra/UtilsFile.h"
#include "infra/UtilsStr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace korvant;

// Day 0 is 1899-12-30 at midnight, so 1900-01-01 at noon is 2.5 and 1970-01-01 is day 25569. Every
// case must decode back to the same parts, milliseconds included.
TEST(DateTime, EncodesAndDecodesExactly) {
    struct Case {
        TDateTimeParts parts;
        double days;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 12, 0, 0, 0}, 2.5},
        {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
        {{2000, 2, 29, 6, 0, 0, 0}, 36585.25},
        {{2024, 12, 31, 23, 59, 59, 999}, 45657.0 + 86399.999 / 86400.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.days);
        const auto back = DecodeDateTime(c.days);
        EXPECT_EQ(back.Year, c.parts.Year);
        EXPECT_EQ(back.Month, c.parts.Month);
        EXPECT_EQ(back.Day, c.parts.Day);
        EXPECT_EQ(back.Hour, c.parts.Hour);
        EXPECT_EQ(back.Minute, c.parts.Minute);
        EXPECT_EQ(back.Second, c.parts.Second);
        EXPECT_EQ(back.Millisecond, c.parts.Millisecond);
    }
    // Impossible dates and times, 29 February 2023 and hour 24, encode as 0.0.
    EXPECT_EQ(EncodeDateTime({2023, 2, 29, 0, 0, 0, 0}), 0.0);
    EXPECT_EQ(EncodeDateTime({2023, 1, 1, 24, 0, 0, 0}), 0.0);
    // Half a millisecond before midnight rounds into the next day, not to 24:00.
    const auto carry = DecodeDateTime(1.0 - 0.4 / MsPerDay);
    EXPECT_EQ(carry.Day, 31);
    EXPECT_EQ(carry.Hour, 0);
    EXPECT_DOUBLE_EQ(DateTimeToUnixSeconds(UnixSecondsToDateTime(1700000000.0)), 1700000000.0);
    // The local offset is in days, so any real zone lies within one day.
    EXPECT_LT(std::fabs(LocalTimeOffset()), 1.0);
}

// Clock times are shown at their nearest second, the date with them: a start of 08:29:59.92
// (a file time less a duration) reads 08:30:00, as the recording's own clock does.
TEST(DateTime, ShownTimesRoundToTheNearestSecond) {
    // en_US gives an M/D/YY date and a 12-hour time, as in the expected texts.
    SetLocaleOverride("en_US");
    const struct {
        TDateTimeParts value;
        const char* date;
        const char* time;
    } cases[] = {
        {{2026, 5, 14, 8, 29, 59, 920}, "5/14/26", "8:30:00 AM"},
        {{2026, 5, 14, 8, 29, 59, 499}, "5/14/26", "8:29:59 AM"},
        {{2026, 5, 14, 8, 30, 0, 0}, "5/14/26", "8:30:00 AM"},
        {{2026, 5, 14, 23, 59, 59, 600}, "5/15/26", "12:00:00 AM"},
    };
    for (const auto& c : cases) {
        const TDateTime value = EncodeDateTime(c.value);
        EXPECT_EQ(FormatShortDate(value), c.date) << c.time;
        EXPECT_EQ(FormatLongTime(value), c.time);
        EXPECT_EQ(DecodeDateTime(RoundToSecond(value)).Millisecond, 0) << c.time;
    }
    SetLocaleOverride("");
}

// Numbers are written without printf, but must read exactly as printf writes them: ties, carries,
// tiny and huge values, negative zero, and a spread of ordinary coordinates, speeds and heights.
TEST(NumberText, WritesWhatPrintfWrites) {
    // The precision is passed as the * argument. The length is capped at 511, the most the buffer
    // holds, when snprintf reports a longer text.
    const auto printed = [](const char* format, int precision, double value) {
        char text[512];
        const int n = std::snprintf(text, sizeof text, format, precision, value);
        return std::string(text, static_cast<size_t>(std::min(n, 511)));
    };
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.05, 0.25, 0.125, 1e-7, -1e-7, 5e-7,
                                  0.0000005, 0.9999995, 9.9999999999999995, 99999.99999999999, 123456789.125,
                                  1e13, 9.999999999999999e12, 4.5e15, 1e22, 1e300, -1e300, 5e-324, 1e-300,
                                  55.7520575, 37.4999995, -179.9999995, 180, -0.0000004, 1.0 / 3, 2.0 / 3,
                                  14.51388888888889, 0.00012345, 1234567.0000005, 4503599627370497.0};
    uint64_t seed = 12345;
    // Each round adds two values. The first has a random sign and a magnitude spread over powers
    // of ten from 1e-5 to 1e11, from seed % 17 - 5. The second is a four-decimal value plus
    // 0.0005, which lies near a rounding tie at three decimals.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits of the seed scaled into [0, 1).
        const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;
        const double scale = std::pow(10.0, static_cast<int>(seed % 17) - 5);
        values.push_back((seed & 1 ? -1 : 1) * unit * scale);
        values.push_back(std::round(unit * 1e7) / 1e4 + 0.0005); // near ties at a few decimals
    }
    for (const double v : values) {
        for (const int decimals : {0, 1, 2, 3, 6, 7, 9}) {
            const std::string expected = printed("%.*f", decimals, v);
            ASSERT_EQ(FloatToStrDot(v, decimals, true), expected) << v << " " << decimals;
            // FormatFixed differs from printf only in writing a negative zero as "0".
            ASSERT_EQ(FormatFixed(v, decimals, true), expected == "-0" ? "0" : expected) << v;
        }
        // The general form is expected as %.15g, then cut, not rounded, to two decimals when there
        // is no exponent. A trailing dot is dropped, as with 12.0 below.
        std::string general = printed("%.*g", 15, v);
        if (general.find('.') != std::string::npos && general.find_first_of("eE") == std::string::npos &&
            general.size() - general.find('.') - 1 > 2)
            general.resize(general.find('.') + 3);
        if (!general.empty() && general.back() == '.') general.pop_back();
        ASSERT_EQ(FloatToStrDot(v, 2, false), general) << v;
    }
}

TEST(NumberText, FormatsAndParsesWithEitherSeparator) {
    // With false, trailing zeros are dropped: 2.5 at three decimals is "2.5".
    EXPECT_EQ(FormatFixed(3.14159, 2), "3.14");
    EXPECT_EQ(FormatFixed(2.5, 3, false), "2.5");
    EXPECT_EQ(FormatFixed(1.25, 0, false), "1");
    EXPECT_EQ(FloatToStrDot(55.7520571234, 6, true), "55.752057");
    EXPECT_EQ(FloatToStrDot(10.456, 2, false), "10.45"); // cut, not rounded
    EXPECT_EQ(FloatToStrDot(12.0, 1, false), "12");
    struct Case {
        const char* text;
        double expected;
    } cases[] = {{"12,5", 12.5}, {"12.5", 12.5}, {" -3.25 ", -3.25}, {"+7", 7},  {"1.2,3", -1},
                 {"", -1},       {"abc", -1},    {"1e3", 1000},      {"5x", -1}, {"nan", -1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatAny(c.text, -1), c.expected) << c.text;
    EXPECT_EQ(IntToStrZero(7, 3), "007");
    EXPECT_EQ(IntToStrZero(1234, 2), "1234");
    // A width of 20 still yields only 15 characters: 14 zeros and the digit. A longer number than
    // the width is never cut.
    EXPECT_EQ(IntToStrZero(1, 20), std::string(14, '0') + "1");
    EXPECT_EQ(JsonQuote("a\"b\\\n\xff"), "\"a\\\"b\\\\\\u000a\xEF\xBF\xBD\"");
}

// The times are in nanoseconds since the Unix epoch, access first and write second. The copy must
// keep the odd 5 and 7 ns parts.
TEST(FileHelpers, CopiesTimesAndMakesFolders) {
    const auto root =
        std::filesystem::temp_directory_path() / ("korvant_utils_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto folder = root / "a" / "b" / "c";
    ASSERT_TRUE(ForceDirectories(folder));
    const auto source = folder / "source.bin", target = folder / "target.bin";
    std::ofstream(source) << "x";
    std::ofstream(target) << "y";
    ASSERT_TRUE(SetFileTimes(source, 1000000000LL * 1600000000 + 5, 1000000000LL * 1500000000 + 7));
    ASSERT_TRUE(CopyFileTimes(source, target));
    const auto times = GetFileTimes(target);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->WriteNs, 1000000000LL * 1500000000 + 7);
    EXPECT_EQ(times->AccessNs, 1000000000LL * 1600000000 + 5);
    // A missing source makes the copy fail, and FileSize reports -1 for it.
    EXPECT_FALSE(CopyFileTimes(folder / "missing", target));
    EXPECT_EQ(FileSize(folder / "missing"), -1);
    std::filesystem::remove_all(root);
}

// What an output renamed into place may replace: nothing or a regular file, also behind a link.
TEST(FileHelpers, OnlyARegularFileIsReplaceableByAnOutput) {
    namespace fs = std::filesystem;
    // Links are followed: a link to a file or to nothing counts like the file or a missing name. A
    // folder, a FIFO and links to them are refused. A name inside a missing folder passes, since
    // the write reports that folder itself.
    const auto root = fs::temp_directory_path() / ("korvant_targets_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "folder");
    std::ofstream(root / "file") << "x";
    // A FIFO gives a non-regular file that needs no special rights to create.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0666), 0);
    fs::create_symlink(root / "file", root / "to file");
    fs::create_symlink(root / "pipe", root / "to pipe");
    fs::create_symlink(root / "folder", root / "to folder");
    fs::create_symlink(root / "missing", root / "to nothing");
    const struct {
        const char* name;
        bool replaceable;
    } cases[] = {
        {"missing", true},   {"file", true},     {"folder", false},    {"pipe", false},
        {"to file", true},   {"to pipe", false}, {"to folder", false}, {"to nothing", true},
        {"missing/x", true}, // the write itself says the folder is missing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceableByOutput(root / c.name), c.replaceable) << c.name;
        EXPECT_EQ(CheckOutputTarget(root / c.name).Ok(), c.replaceable) << c.name;
    }
    // The refusal carries a message key, which callers can look up with Translate.
    EXPECT_EQ(CheckOutputTarget(root / "pipe").Key(), "Mes_NotRegularFile");
    fs::remove_all(root);
}
