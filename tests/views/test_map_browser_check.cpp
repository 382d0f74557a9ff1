// When the map's browser may start, and with or without its sandbox.
#include "views/MapBrowserCheck.h"

#include <gtest/gtest.h>

using namespace korvant;

// Each row gives facts in and expected usability, sandbox use and reason out. Without the helper
// nothing is usable. With the helper, user namespaces as a non-root user give a sandboxed browser.
// Asking for the sandbox to be off gives an unsandboxed one even for root. Root without that
// request is refused.
TEST(MapBrowserCheck, DecidesFromTheMachineAndTheUsersWish) {
    const struct {
        TMapBrowserFacts facts;
        bool usable, sandboxed;
        const char* reason;
    } cases[] = {
        {{.HelperFound = true, .UserNamespaces = true}, true, true, ""},
        {{.HelperFound = true, .Root = true, .UserNamespaces = true}, false, false, "Map_NoSandboxRoot"},
        {{.HelperFound = true, .SandboxOffAsked = true, .Root = true}, true, false, ""},
        {{.HelperFound = true}, false, false, "Map_NoSandbox"},
        {{.HelperFound = true, .SandboxOffAsked = true}, true, false, ""},
        {{.SandboxOffAsked = true, .Root = true}, false, false, "Map_NoBrowserHelper"},
        {{.UserNamespaces = true}, false, false, "Map_NoBrowserHelper"},
    };
    for (const auto& c : cases) {
        const TMapBrowserCheck check = DecideMapBrowser(c.facts);
        EXPECT_EQ(check.Usable, c.usable) << c.reason;
        EXPECT_EQ(check.Sandboxed, c.sandboxed) << c.reason;
        // The reason key is empty exactly in the rows where the browser is usable.
        EXPECT_EQ(check.ReasonKey, c.reason);
    }
}

TEST(MapBrowserCheck, TheSwitchOnTheCommandLineIsTheUsersWish) {
    // "--no-sandbox" counts as the user's request even when it sits among other arguments.
    EXPECT_TRUE(GatherMapBrowserFacts({"korvant-player", "--no-sandbox", "/media/card"}).SandboxOffAsked);
}
