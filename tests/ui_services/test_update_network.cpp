// With no update host (or one that is not https://) the update check contacts nothing: the
// test runs the check in a child process under strace and looks for any IP socket.
#include "ServiceWindowSupport.h"
#include "infra/Reg.h"
#include "services/ui/UpdateService.h"

#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvant {
namespace {
using namespace test;

TEST(UpdateNetwork, NoHostMeansNoConnectionAndNoLookup) {
    if (const char* probe = std::getenv("KORVANT_NETWORK_PROBE")) {
        TUpdateService service(nullptr);
        // "https": the control run, whose request must show up in the trace.
        const std::vector<std::string> hosts =
            std::string(probe) == "https" ? std::vector<std::string>{"127.0.0.1:9"}
                                          : std::vector<std::string>{"", "http://127.0.0.1:9", "ftp://x"};
        for (const std::string& host : hosts) {
            WriteSetting("update_host", host);
            service.StartUpdateCheck(0);
            QTest::qWait(300);
        }
        DeleteSetting("update_host");
        return;
    }
    if (RunShell("command -v strace >/dev/null").Status != 0) GTEST_SKIP() << "strace is not installed";
    TTempDir dir("network_probe");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto traced = [&](const std::string& probe) {
        const std::string trace = (dir / ("trace-" + probe + ".txt")).string();
        const TShellRun run =
            RunShell("KORVANT_NETWORK_PROBE=" + probe + " strace -f -qq -e trace=socket,connect -o " + trace +
                     " " + self + " --gtest_filter=UpdateNetwork.NoHostMeansNoConnectionAndNoLookup 2>&1");
        EXPECT_EQ(run.Status, 0) << run.Out;
        return ReadFile(trace);
    };
    EXPECT_NE(traced("https").find("AF_INET"), std::string::npos); // the probe sees a request
    const std::string calls = traced("none");
    EXPECT_NE(calls.find("socket("), std::string::npos) << "strace saw nothing";
    EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls; // AF_INET and AF_INET6
    EXPECT_EQ(calls.find("resolv"), std::string::npos) << calls;
}

} // namespace
} // namespace korvant
