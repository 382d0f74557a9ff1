// A loopback HTTP or HTTPS server (tests/services/loopback_server.py) for the download tests,
// with a self-signed certificate made at test time and trusted by the downloader.
#pragma once

#include "TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace korvant::test {

class TLoopbackServer {
public:
    // Serves `folder`; over TLS when `tls` is set.
    TLoopbackServer(const std::filesystem::path& folder, bool tls) : folder_(folder) {
        std::vector<std::string> args = {"python3", ScriptPath(), folder.string()};
        if (tls) {
            args.push_back(CertificatePath());
            args.push_back(KeyPath());
        }
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // A client that hangs up mid-body makes the server print a trace; it is expected.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string line;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fds[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
        base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }
    ~TLoopbackServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return base_ + path; }
    // Every request line so far ("PATH\tUSER-AGENT" lines).
    std::string Requests() const { return ReadFile(folder_ / "requests.log"); }

    // The self-signed certificate for 127.0.0.1, made once per test run.
    static std::string CertificatePath() {
        MakeCertificate();
        return (CertificateFolder() / "cert.pem").string();
    }
    static std::string KeyPath() {
        MakeCertificate();
        return (CertificateFolder() / "key.pem").string();
    }

private:
    static std::string ScriptPath() { return std::string(KORVANT_SERVICES_TEST_DIR) + "/loopback_server.py"; }
    static std::filesystem::path CertificateFolder() {
        return std::filesystem::temp_directory_path() / ("korvant_tls_" + std::to_string(::getpid()));
    }
    static void MakeCertificate() {
        static const bool made = [] {
            const auto folder = CertificateFolder();
            std::filesystem::create_directories(folder);
            const std::string command =
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                (folder / "key.pem").string() + " -out " + (folder / "cert.pem").string() + " 2>&1";
            return RunShell(command).Status == 0;
        }();
        // The certificate goes when the test program ends.
        static const struct TCleanUp {
            ~TCleanUp() {
                std::error_code ignored;
                std::filesystem::remove_all(CertificateFolder(), ignored);
            }
        } cleanUp;
        (void)made;
        (void)cleanUp;
    }

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string base_;
};

} // namespace korvant::test
