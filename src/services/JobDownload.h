// A download made from inside a background job: the transfer keeps its own thread (libcurl), the
// job waits for it, hands its progress on and stops it when the job is cancelled.
#pragma once

#include "infra/BackgroundJob.h"
#include "services/HttpDownloader.h"

#include <string>

namespace korvant {

struct TJobDownload {
    std::string Body;  // empty for a download to options.BodyFile, and on failure
    std::string Error; // why it failed; empty on success
    bool Cancelled = false;
    bool Ok() const { return Error.empty() && !Cancelled; }
};

// Fetches `url`, reporting bytes received of the announced length (0 while unknown) to `control`.
TJobDownload DownloadInJob(const std::string& url, const THttpOptions& options, TJobControl& control);

} // namespace korvant
