// The update check: shortly after start the program fetches a small description from its update
// server, which may announce a newer program and the address of the firmware descriptions.
//
// The server is the setting "update_host" (a host name, optionally with a port). It is empty by
// default, and then nothing is ever contacted. The description is fetched over https:// only.
#pragma once

#include "infra/BackgroundJob.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace korvant {

struct TUpdateDescription {
    std::string Version;      // "version"
    std::string VersionText;  // "versiontext", else the version
    std::string DownloadUrl;  // "downloadurl"
    std::string DownloadWeb;  // "downloadweb", else the download address
    std::string AdsUrl;       // "adsurl" (kept; this edition shows no advertisements)
    std::string FirmwareUrl;  // "firmwareurl": template of the firmware descriptions
    int64_t DownloadSize = 0; // "downloadsize": of the download, when declared; else 0
};

// "key=value" lines; keys lower-cased as they stand (a leading blank makes another key), values
// as they stand.
TUpdateDescription ParseUpdateDescription(const std::string& text);

// `address` + "?version=…&langid=…" and, when known, "&gps=…" and "&did=rw-…".
std::string AddClientInfo(const std::string& address);

// The description's address from the setting "update_host"; empty when no host is set or the
// setting names a scheme other than https://.
std::string UpdateDescriptionAddress();

// True when the server's version is newer than this program's (compared as text).
bool ServerVersionIsNewer(const std::string& serverVersion);
// The update is offered for this description: a download address, a newer version and no
// answer yet in this run.
bool ProgramUpdateWanted(const TUpdateDescription& description);

// The user answered the program update window in this run.
bool UpdateAnswered();
void SetUpdateAnswered(bool answered);

// The last description read in this run (empty before).
TUpdateDescription CurrentUpdateDescription();
void SetCurrentUpdateDescription(const TUpdateDescription& description);

// The update check as a job's work: waits `delayMs`, fetches the description from `address` (when
// it is an https:// one) and keeps it as the current one. Nothing when cancelled, when no host is
// set or when the server gave no answer.
std::optional<TUpdateDescription> CheckForUpdate(int delayMs, const std::string& address,
                                                 TJobControl& control);

// The check as a job of its own for programs without an event loop: hands the description to
// `onDescription` on the job's thread.
class TAutoUpdateChecker {
public:
    using TOnDescription = std::function<void(const TUpdateDescription&)>;
    TAutoUpdateChecker(int delayMs, TOnDescription onDescription,
                       std::string address = UpdateDescriptionAddress());
    ~TAutoUpdateChecker(); // stops and waits
    TAutoUpdateChecker(const TAutoUpdateChecker&) = delete;
    TAutoUpdateChecker& operator=(const TAutoUpdateChecker&) = delete;

    // Ends the wait or the download; the callback is not called afterwards.
    void Stop();
    bool Finished() const { return finished_; }

private:
    TOnDescription onDescription_;
    std::atomic<bool> finished_{false};
    std::mutex callbackMutex_;
    TDirectMainThread mainThread_;
    std::unique_ptr<TBackgroundJob> job_;
};

} // namespace korvant
