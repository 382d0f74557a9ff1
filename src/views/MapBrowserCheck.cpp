/*
 * Decides once per process whether the map's browser may start. GatherMapBrowserFacts probes the
 * helper executable, the sandbox-off switches, the effective user and, only when the answer
 * matters, user namespaces in a forked child. DecideMapBrowser turns those facts into a verdict
 * without side effects, so tests can hand it facts directly. MapBrowser keeps the verdict in a
 * function-local static and exports the browser's variable when the sandbox was switched off.
 */
#include "views/MapBrowserCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvant {

namespace {

// An explicit QTWEBENGINEPROCESS_PATH wins; otherwise the helper is looked for among the Qt
// installation's library executables.
QString HelperPath() {
    const QByteArray configured = qgetenv("QTWEBENGINEPROCESS_PATH");
    if (!configured.isEmpty()) return QString::fromLocal8Bit(configured);
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess";
}

// Any value of QTWEBENGINE_DISABLE_SANDBOX other than empty or "0" counts. The Chromium flags are
// split on single spaces, so the option must stand as its own word.
bool SandboxOffAsked(const QStringList& arguments) {
    if (arguments.contains(NoSandboxOption)) return true;
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!disabled.isEmpty() && disabled != "0") return true;
    return qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains(NoSandboxOption);
}

// The browser's sandbox puts its renderers into new user, PID and network namespaces; a child
// tries the same and reports.
bool UserNamespacesWork() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only the child unshares, so the player itself never changes namespaces; the user
        // namespace comes first so that the PID and network ones can follow without privileges.
        const bool ok = ::unshare(CLONE_NEWUSER) == 0 && ::unshare(CLONE_NEWPID | CLONE_NEWNET) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure counts as no namespaces.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The order matters: a missing helper blocks even --no-sandbox, and a sandbox switched off skips
// the root and namespace checks and gives usable but unsandboxed.
TMapBrowserCheck DecideMapBrowser(const TMapBrowserFacts& facts) {
    if (!facts.HelperFound) return {false, false, "Map_NoBrowserHelper"};
    if (facts.SandboxOffAsked) return {true, false, {}};
    if (facts.Root) return {false, false, "Map_NoSandboxRoot"};
    if (!facts.UserNamespaces) return {false, false, "Map_NoSandbox"};
    return {true, true, {}};
}

TMapBrowserFacts GatherMapBrowserFacts(const QStringList& arguments) {
    TMapBrowserFacts facts;
    const QFileInfo helper(HelperPath());
    facts.HelperFound = helper.isFile() && helper.isExecutable();
    facts.SandboxOffAsked = SandboxOffAsked(arguments);
    facts.Root = ::geteuid() == 0;
    // Only worth a child process when the answer matters.
    facts.UserNamespaces = facts.HelperFound && !facts.SandboxOffAsked && !facts.Root && UserNamespacesWork();
    return facts;
}

const TMapBrowserCheck& MapBrowser() {
    static const TMapBrowserCheck check = [] {
        const QStringList arguments = QCoreApplication::arguments();
        const TMapBrowserCheck decided = DecideMapBrowser(GatherMapBrowserFacts(arguments));
        // Asked for on our command line: the browser reads the same wish from its variable.
        if (decided.Usable && !decided.Sandboxed) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return decided;
    }();
    return check;
}

} // namespace korvant
