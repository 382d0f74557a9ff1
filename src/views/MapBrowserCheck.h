// Whether the map's embedded browser may start, decided once before any of its objects exists:
// as root, or where the kernel gives no user namespaces, the browser's sandbox cannot run and
// the browser would end the whole program. Without a usable sandbox the map stays off unless
// the user started the player with --no-sandbox; then only our own pages and tiles are shown.
#pragma once

#include <QStringList>
#include <string>

namespace korvant {

struct TMapBrowserCheck {
    bool Usable = false;
    bool Sandboxed = false;
    // The translation key of why the map is off; empty when usable.
    std::string ReasonKey;
};

// What the decision depends on, gathered from the process (or given by a test).
struct TMapBrowserFacts {
    bool HelperFound = false;     // the browser's helper process exists
    bool SandboxOffAsked = false; // --no-sandbox, or the browser's own variables say so
    bool Root = false;
    bool UserNamespaces = false;
};

TMapBrowserCheck DecideMapBrowser(const TMapBrowserFacts& facts);
TMapBrowserFacts GatherMapBrowserFacts(const QStringList& arguments);

// The decision for this process, made on the first call from the application's arguments.
// A sandbox switched off by the user is passed on to the browser here.
const TMapBrowserCheck& MapBrowser();

// The option that switches the sandbox off; the player takes it out of its file arguments.
inline constexpr const char* NoSandboxOption = "--no-sandbox";

} // namespace korvant
