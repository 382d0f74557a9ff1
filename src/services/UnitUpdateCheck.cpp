/*
 * Asks the update server for its description on a worker thread and keeps the newest parsed result
 * for the rest of the program. The request address gets the program version, language, seen GPS
 * formats and installation id appended as percent-encoded query values. The reply's key=value
 * lines become a TUpdateDescription, which is stored under descriptionMutex and handed to the
 * constructor's callback. Stop clears that callback under callbackMutex_, so once Stop returns the
 * callback is never entered again.
 */
#include "services/UnitUpdateCheck.h"

#include "infra/UnitProgram.h"
#include "infra/UnitReg.h"
#include "infra/UnitTranslate.h"
#include "infra/UnitUtilsStr.h"
#include "services/ServiceText.h"
#include "services/UnitHttpDownloader.h"

#include <chrono>
#include <pthread.h>

namespace korvant {
namespace {

std::mutex descriptionMutex;
TUpdateDescription currentDescription;
std::atomic<bool> updateAnswered{false};

// Query values are sent percent-encoded, so a name with a blank or "&" cannot change the query.
std::string QueryValue(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Letters, digits and "-", ".", "_", "~", "," are kept as they are. Every other byte
        // becomes %XX, e.g. "de DE&x" gives "de%20DE%26x".
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~' || c == ',') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

} // namespace

TUpdateDescription ParseUpdateDescription(const std::string& text) {
    TUpdateDescription d;
    for (std::string_view line : SplitLines(text)) {
        // Each line is split at its first "=", so a value may itself contain "=". Keys are
        // compared in lower case, and a key given twice keeps its last value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = LowerCaseAscii(line.substr(0, eq));
        const std::string value(line.substr(eq + 1));
        if (key == "version")
            d.Version = value;
        else if (key == "versiontext")
            d.VersionText = value;
        else if (key == "downloadurl")
            d.DownloadUrl = value;
        else if (key == "downloadweb")
            d.DownloadWeb = value;
        else if (key == "adsurl")
            d.AdsUrl = value;
        else if (key == "firmwareurl")
            d.FirmwareUrl = value;
        else if (key == "downloadsize")
            d.DownloadSize = ParseDeclaredSize(value);
    }
    // A missing display text falls back to the version, and a missing web page falls back to the
    // download address.
    if (d.VersionText.empty()) d.VersionText = d.Version;
    if (d.DownloadWeb.empty()) d.DownloadWeb = d.DownloadUrl;
    return d;
}

std::string AddClientInfo(const std::string& address) {
    std::string result = address;
    // "?" starts the query, or "&" extends a query already in the address.
    result += address.find('?') == std::string::npos ? "?" : "&";
    result += "version=" + QueryValue(ProgramVersion());
    result += "&langid=" + QueryValue(Translate("langid"));
    const std::string gps = SeenGpsFormats();
    if (!gps.empty()) result += "&gps=" + QueryValue(gps);
    const std::string id = InstallationId();
    if (!id.empty()) result += "&did=rw-" + QueryValue(id);
    return result;
}

std::string UpdateDescriptionAddress() {
    std::string host = ReadSetting("update_host");
    while (!host.empty() && (host.back() == '/' || host.back() == ' '))
        host.pop_back();
    if (host.empty()) return {};
    if (host.find("://") != std::string::npos) {
        if (!IsHttpsAddress(host)) return {};
        host = host.substr(8);
    }
    // A host containing a slash, "?", "#", "@" or a blank is refused, so only a bare host is put
    // in front of the fixed path.
    if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos) return {};
    return "https://" + host + "/file/kovidarviewer.ini";
}

bool ServerVersionIsNewer(const std::string& serverVersion) {
    // Versions are compared as text: with "2.3" running, a server version of "2.4" counts as
    // newer.
    return ProgramVersion() < serverVersion;
}

bool ProgramUpdateWanted(const TUpdateDescription& description) {
    // An update is wanted only when there is a download address, the server version is newer and
    // UpdateAnswered() is still false.
    return !description.DownloadUrl.empty() && ServerVersionIsNewer(description.Version) && !UpdateAnswered();
}

bool UpdateAnswered() {
    return updateAnswered;
}

void SetUpdateAnswered(bool answered) {
    updateAnswered = answered;
}

TUpdateDescription CurrentUpdateDescription() {
    std::lock_guard<std::mutex> guard(descriptionMutex);
    return currentDescription;
}

void SetCurrentUpdateDescription(const TUpdateDescription& description) {
    std::lock_guard<std::mutex> guard(descriptionMutex);
    currentDescription = description;
}

TAutoUpdateChecker::TAutoUpdateChecker(int delayMs, TOnDescription onDescription, std::string address)
    : onDescription_(std::move(onDescription)) {
    thread_ = std::thread(&TAutoUpdateChecker::Run, this, delayMs, std::move(address));
}

TAutoUpdateChecker::~TAutoUpdateChecker() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void TAutoUpdateChecker::Stop() {
    terminated_ = true;
    std::lock_guard<std::mutex> guard(callbackMutex_);
    // Taking callbackMutex_ waits for a callback already running in Run to finish, and the null
    // callback keeps Run from calling it later.
    onDescription_ = nullptr;
}

void TAutoUpdateChecker::Run(int delayMs, std::string address) {
    pthread_setname_np(pthread_self(), "Auto Update Che"); // the name is cut to 15 characters
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(delayMs);
    // The delay is slept in 10 ms steps, so Stop is noticed without waiting out the whole delay.
    while (!terminated_ && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(10));
    // No host: this installation contacts nothing.
    if (terminated_ || address.empty() || !IsHttpsAddress(address)) {
        finished_ = true;
        return;
    }
    THttpOptions options;
    options.HttpsOnly = true;
    std::string body;
    SetUpdateCheckAfterScan(false);
    {
        THttpDownloader downloader(AddClientInfo(address), {}, {}, options);
        // Poll is retried every 10 ms until it returns true or the checker is stopped.
        while (!terminated_ && !downloader.Poll(body, -1))
            std::this_thread::sleep_for(milliseconds(10));
    }
    if (!terminated_ && !body.empty()) {
        const TUpdateDescription description = ParseUpdateDescription(body);
        SetCurrentUpdateDescription(description);
        std::lock_guard<std::mutex> guard(callbackMutex_);
        // terminated_ is checked again under the lock, because Stop may have run after the first
        // check.
        if (onDescription_ && !terminated_) onDescription_(description);
    }
    // Set on every way out of Run, including the early return.
    finished_ = true;
}

} // namespace korvant
