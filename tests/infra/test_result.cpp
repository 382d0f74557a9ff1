/*
 * Tests TResult, a value that is success, cancellation or a keyed message built of lines, and
 * RenderResult, which translates keys through the language tables and joins lines with "\r\n" by
 * default or with a given separator.
 */
#include "infra/Result.h"
#include "infra/Translate.h"

#include <gtest/gtest.h>

using namespace korvant;

TEST(Result, SuccessAndCancellationCarryNoMessage) {
    EXPECT_TRUE(TResult().Ok());
    const TResult cancelled = TResult::Cancel();
    EXPECT_FALSE(cancelled.Ok());
    EXPECT_TRUE(cancelled.Cancelled());
    // A cancellation renders as empty text.
    EXPECT_EQ(RenderResult(cancelled), "");
    EXPECT_FALSE(TResult::Plain("disk full").Cancelled());
}

TEST(Result, LinesRenderThroughTheTablesAndJoinAsAsked) {
    // Renders are compared with English, so the tables must be loaded and English made current
    // first.
    LoadLanguages();
    SetCurrentLanguage(EnglishLanguageIndex());
    struct TCase {
        TResult Message;
        // Key is the expected Key(), Window the render with the default join, and Console the
        // render joined by " ".
        std::string Key, Window, Console;
    } cases[] = {
        {TResult::Error("Repair_FullOutputFile"), "Repair_FullOutputFile", "Result", "Result"},
        {TResult::Plain("/v/a.mov").Blank().Line("Cropping_FormatUnknown"), "Cropping_FormatUnknown",
         "/v/a.mov\r\n\r\nFile has unknown format", "/v/a.mov  File has unknown format"},
        {TResult::Error("Mes_FileNotExists", ":").Line("Repair_BrokenFile"), "Mes_FileNotExists",
         "The file does not exist:\r\nBroken file", "The file does not exist: Broken file"},
        {TResult::Error("Repair_RefFile", " - ").Append("Error").Text("x"), "Repair_RefFile",
         "Good file, recorded with same parameters - Error\r\nx",
         "Good file, recorded with same parameters - Error x"},
        // A field fills its marker; keys given as its value are translated and listed.
        {TResult::Error("Repair_MissingKinds").FieldKeys("kinds", {"Video", "Audio"}), "Repair_MissingKinds",
         "No frames were found for: Video, Audio. The frames found were restored; the repair can be undone.",
         "No frames were found for: Video, Audio. The frames found were restored; the repair can be undone."},
        // A text without the marker still shows the value, on the case's line only.
        {TResult::Error("Repair_Fail").Line("Repair_Ok").Field("n", "7"), "Repair_Fail",
         "Cannot recover this file: 7\r\nFile recovered", "Cannot recover this file: 7 File recovered"},
    };
    for (const TCase& c : cases) {
        EXPECT_FALSE(c.Message.Ok());
        // Key() is the first keyed line, even when a Plain line comes before it, as in the second
        // case.
        EXPECT_EQ(c.Message.Key(), c.Key);
        EXPECT_EQ(RenderResult(c.Message), c.Window);
        // With " " a Blank line becomes an empty part between two separators, hence the double
        // space in the second case.
        EXPECT_EQ(RenderResult(c.Message, " "), c.Console);
    }
}
