/*
 * Fetches the update server's description inside a background job and keeps the newest parsed
 * result for the rest of the program. CheckForUpdate first waits out a delay on the job's control.
 * It then downloads the address, with client details added, through DownloadInJob, parses the
 * key=value reply and stores the result under descriptionMutex. TAutoUpdateChecker runs this in a
 * TBackgroundJob and passes the result to its callback. Stop cancels the job and clears the
 * callback under callbackMutex_, after which the callback is never entered.
 */
#include "services/UpdateCheck.h"

#include "infra/Program.h"
#include "infra/Reg.h"
#include "infra/Translate.h"
#include "infra/UtilsStr.h"
#include "services/HttpDownloader.h"
#include "services/JobDownload.h"
#include "services/ServiceText.h"

#include <chrono>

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
        // Letters, digits and "-", ".", "_", "~", "," pass through. Any other byte becomes "%"
        // plus two hex digits, e.g. a blank becomes %20 and "&" becomes %26.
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
        // Only the first "=" separates key and value, so values may contain "=". Key case does not
        // matter, and the last occurrence of a key wins.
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
    // Fallbacks: the display text becomes the version, and the web page becomes the download
    // address.
    if (d.VersionText.empty()) d.VersionText = d.Version;
    if (d.DownloadWeb.empty()) d.DownloadWeb = d.DownloadUrl;
    return d;
}

std::string AddClientInfo(const std::string& address) {
    std::string result = address;
    // Appends to an existing query with "&", or starts one with "?".
    result += address.find('?') == std::string::npos ? "?" : "&";
    result += "version=" + QueryValue(ProgramVersion());
    result += "&langid=" + QueryValue(Translate("langid"));
    const std::string gps = SeenGpsFormats();
    // The gps and did parameters are sent only when they have values.
    if (!gps.empty()) result += "&gps=" + QueryValue(gps);
    const std::string id = InstallationId();
    if (!id.empty()) result += "&did=rw-" + QueryValue(id);
    return result;
}

std::string UpdateDescriptionAddress() {
    std::string host = ReadSetting("update_host");
    // Trailing slashes and blanks are removed before the host is checked.
    while (!host.empty() && (host.back() == '/' || host.back() == ' '))
        host.pop_back();
    if (host.empty()) return {};
    if (host.find("://") != std::string::npos) {
        if (!IsHttpsAddress(host)) return {};
        host = host.substr(8);
    }
    // Any slash, "?", "#", "@" or blank left in the host refuses the setting, so the result is
    // always a bare host with the fixed path.
    if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos) return {};
    return "https://" + host + "/file/kovidarviewer.ini";
}

bool ServerVersionIsNewer(const std::string& serverVersion) {
    // Versions are ordered as text, e.g. "2.3" < "2.4".
    return ProgramVersion() < serverVersion;
}

bool ProgramUpdateWanted(const TUpdateDescription& description) {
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

std::optional<TUpdateDescription> CheckForUpdate(int delayMs, const std::string& address,
                                                 TJobControl& control) {
    // When WaitFor returns false, the check ends before anything is sent.
    if (!control.WaitFor(std::chrono::milliseconds(delayMs))) return {};
    // No host: this installation contacts nothing.
    if (address.empty() || !IsHttpsAddress(address)) return {};
    THttpOptions options;
    options.HttpsOnly = true;
    SetUpdateCheckAfterScan(false);
    const TJobDownload download = DownloadInJob(AddClientInfo(address), options, control);
    // A failed, cancelled or empty download gives nullopt and leaves the stored description
    // unchanged.
    if (!download.Ok() || download.Body.empty()) return {};
    TUpdateDescription description = ParseUpdateDescription(download.Body);
    SetCurrentUpdateDescription(description);
    return description;
}

TAutoUpdateChecker::TAutoUpdateChecker(int delayMs, TOnDescription onDescription, std::string address)
    : onDescription_(std::move(onDescription)),
      job_(std::make_unique<TBackgroundJob>(mainThread_, "Auto Update Check")) {
    job_->Start([this, delayMs, address = std::move(address)](TJobControl& control) {
        const std::optional<TUpdateDescription> description = CheckForUpdate(delayMs, address, control);
        // The callback is called inside the job, under callbackMutex_, and only while Stop has not
        // cleared it.
        if (description && !control.Cancelled()) {
            std::lock_guard<std::mutex> guard(callbackMutex_);
            if (onDescription_) onDescription_(*description);
        }
        finished_ = true;
        return TResult();
    });
}

TAutoUpdateChecker::~TAutoUpdateChecker() {
    Stop();
    // Stop runs first, so the callback is cleared before the job is destroyed.
    job_.reset();
}

void TAutoUpdateChecker::Stop() {
    job_->Cancel();
    std::lock_guard<std::mutex> guard(callbackMutex_);
    onDescription_ = nullptr;
}

} // namespace korvant
