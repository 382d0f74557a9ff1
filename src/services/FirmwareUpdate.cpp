/*
 * Recognises a recorder card from its autorun.inf, queues recognised cards, asks the update server
 * about each one, and writes a verified image onto the card. RecogniseRecorderCard turns the label
 * and firmware into a model code through a table parsed once from RecorderModelsTable.
 * CheckRecorderCard hands a recognised card to a queue that any thread may use under queueMutex.
 * CheckFirmwareForCard fetches and parses the description for a queued card. InstallFirmware
 * writes nothing until the downloaded package matches the SHA-256 that the description names.
 */
#include "services/FirmwareUpdate.h"

#include "infra/Program.h"
#include "infra/UtilsStr.h"
#include "services/HttpDownloader.h"
#include "services/RecorderModels.h"
#include "services/ServiceFiles.h"
#include "services/ServiceText.h"
#include "services/ZipFile.h"

#include <deque>
#include <filesystem>
#include <mutex>
#include <sodium.h>
#include <sstream>
#include <unistd.h>

namespace korvant {
namespace fs = std::filesystem;
namespace {

// queueMutex guards both the queue and the last label, and every function below that touches
// either one takes it.
std::mutex queueMutex;
std::deque<TKovidarDisk> recorderQueue;
std::string lastRecorderLabel;

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// "key=value" lines split at CR and LF, keys trimmed and lower-cased, values trimmed; a later
// line wins.
template <typename Fn> void ForEachKeyValue(const std::string& text, Fn fn) {
    for (std::string_view line : SplitLines(text)) {
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos)
            fn(LowerCaseAscii(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
    }
}

struct TModelTable {
    std::vector<std::pair<std::string, std::string>> Flagship; // label part -> code
    std::vector<std::pair<std::string, std::string>> Prefix;   // firmware prefix -> code
};

// Parsed on first use from lines of the form "KIND NAME = CODE". KIND runs to the first space and
// NAME runs to the last '=', and NAME and CODE are upper-cased. Blank lines, '#' comments, lines
// without a space or '=' and lines whose '=' comes before the first space are skipped.
const TModelTable& ModelTable() {
    static const TModelTable table = [] {
        TModelTable result;
        std::istringstream lines(RecorderModelsTable);
        std::string line;
        while (std::getline(lines, line)) {
            const std::string text = Trim(line);
            if (text.empty() || text[0] == '#') continue;
            const size_t space = text.find(' ');
            const size_t eq = text.rfind('=');
            if (space == std::string::npos || eq == std::string::npos || eq < space) continue;
            auto row = std::make_pair(UpperCaseAscii(Trim(text.substr(space + 1, eq - space - 1))),
                                      UpperCaseAscii(Trim(text.substr(eq + 1))));
            // Comparing only `space` characters matches when the first word is exactly "flagship"
            // or "prefix", so rows of any other kind are dropped.
            if (text.compare(0, space, "flagship") == 0) result.Flagship.push_back(row);
            if (text.compare(0, space, "prefix") == 0) result.Prefix.push_back(row);
        }
        return result;
    }();
    return table;
}

// The label arrives upper-cased. A flagship name found anywhere in it decides first. Otherwise a
// firmware such as "g3b-1.0" gives "G3B" directly, because 'G', a digit 1 to 9, one of B, G, M, P
// or U, and a '-' in fourth place form the code. Any other firmware is looked up by its first
// three characters, and the first matching row wins.
std::string ModelCode(const std::string& label, const std::string& firmware) {
    const TModelTable& table = ModelTable();
    for (const auto& [name, code] : table.Flagship)
        if (label.find(name) != std::string::npos) return code;
    const std::string prefix = UpperCaseAscii(firmware.substr(0, 3));
    if (firmware.size() > 3 && prefix[0] == 'G' && prefix[1] >= '1' && prefix[1] <= '9' &&
        std::string_view("BGMPU").find(prefix[2]) != std::string_view::npos && firmware[3] == '-')
        return prefix;
    for (const auto& [from, code] : table.Prefix)
        if (prefix == from) return code;
    return {};
}

// Any entry ending in ".bin", in any case, means an image is already waiting. A folder that cannot
// be read counts as holding none, because the error ends the loop.
bool HoldsWaitingImage(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && LowerCaseAscii(name.substr(name.size() - 4)) == ".bin") return true;
    }
    return false;
}

// The entry's name inside the card root, or empty for a name that tries to leave it. Firmware
// archives made on Windows separate an entry's folders with "\" as well as "/".
std::string CardFileName(const std::string& entry) {
    std::string base;
    size_t start = 0;
    // The last non-empty part wins: "fw/v2/image.bin" and "fw\image.bin" both give "image.bin",
    // "a/../b.bin" gives empty, and "dir/" gives "dir". The loop runs once past the last separator
    // so that the final part is read.
    while (start <= entry.size()) {
        size_t end = entry.find_first_of("/\\", start);
        if (end == std::string::npos) end = entry.size();
        const std::string part = entry.substr(start, end - start);
        if (part == "..") return {};
        if (!part.empty()) base = part;
        start = end + 1;
    }
    return base == "." ? std::string() : base;
}

} // namespace

std::optional<TKovidarDisk> RecogniseRecorderCard(const std::string& rootIn) {
    try {
        std::string root = rootIn;
        if (root.empty()) return std::nullopt;
        // The trailing '/' keeps Drive in one form, so QueueRecorder treats "/media/card" and
        // "/media/card/" as the same drive.
        if (root.back() != '/') root += '/';
        if (HoldsWaitingImage(root)) return std::nullopt;
        std::string text;
        if (!ReadWholeFile(fs::path(root) / "autorun.inf", text, 16384)) return std::nullopt;
        std::string label, firmware;
        ForEachKeyValue(text, [&](const std::string& key, const std::string& value) {
            if (key == "description" || key == "label") label = value;
            if (key == "firmware") firmware = value;
        });
        if (label.empty() || firmware.empty()) return std::nullopt;
        const std::string upper = UpperCaseAscii(label);
        if (upper.find("KORVANT") == std::string::npos) return std::nullopt;
        const std::string model = ModelCode(upper, firmware);
        if (model.empty()) return std::nullopt;
        return TKovidarDisk{root, model, label, firmware};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CheckRecorderCard(const std::string& root) {
    const auto disk = RecogniseRecorderCard(root);
    if (!disk) return;
    RememberDevice(disk->Model);
    QueueRecorder(*disk);
}

// A drive that is already queued keeps its place and takes the new details, so each drive appears
// in the queue at most once. The label is updated in both cases.
void QueueRecorder(const TKovidarDisk& disk) {
    std::lock_guard<std::mutex> guard(queueMutex);
    lastRecorderLabel = disk.Description;
    for (TKovidarDisk& queued : recorderQueue) {
        if (queued.Drive == disk.Drive) {
            queued = disk;
            return;
        }
    }
    recorderQueue.push_back(disk);
}

std::optional<TKovidarDisk> TakeQueuedRecorder() {
    std::lock_guard<std::mutex> guard(queueMutex);
    if (recorderQueue.empty()) return std::nullopt;
    TKovidarDisk disk = std::move(recorderQueue.front());
    recorderQueue.pop_front();
    return disk;
}

void ClearRecorderQueue() {
    std::lock_guard<std::mutex> guard(queueMutex);
    recorderQueue.clear();
}

size_t RecorderQueueSize() {
    std::lock_guard<std::mutex> guard(queueMutex);
    return recorderQueue.size();
}

std::string LastRecorderLabel() {
    std::lock_guard<std::mutex> guard(queueMutex);
    return lastRecorderLabel;
}

TFirmwareOffer ParseFirmwareDescription(const std::string& text) {
    TFirmwareOffer offer;
    ForEachKeyValue(text, [&](const std::string& key, const std::string& value) {
        if (key == "version") offer.Version = value;
        if (key == "url") offer.Url = value;
        if (key == "sha256") offer.Sha256 = LowerCaseAscii(value);
        if (key == "size") offer.Size = ParseDeclaredSize(value);
    });
    return offer;
}

// Uses plain string order. Server "2.1" against card "2.0" is wanted, while "2.0" against "2.0"
// and "1.9" against "2.0" are not. "10.0" against "9.9" is wanted because the lengths differ.
bool FirmwareOfferWanted(const std::string& serverVersion, const std::string& cardVersion) {
    return !(serverVersion <= cardVersion && serverVersion.size() == cardVersion.size());
}

std::optional<TFirmwareOffer> CheckFirmwareForCard(const TKovidarDisk& disk, const std::string& urlTemplate) {
    if (!IsHttpsAddress(urlTemplate)) return std::nullopt;
    std::string url = urlTemplate;
    // Each "%model%", in any case, becomes the model code. The search resumes after the inserted
    // code, so a code that contains the pattern cannot loop. Lower-casing ASCII keeps positions
    // equal to those in url.
    for (size_t at = 0; (at = LowerCaseAscii(url).find("%model%", at)) != std::string::npos;) {
        url.replace(at, 7, disk.Model);
        at += disk.Model.size();
    }
    THttpOptions options;
    options.HttpsOnly = true;
    // A failed fetch gives an empty body, and the checks below then refuse it through its empty
    // fields.
    TFirmwareOffer offer = ParseFirmwareDescription(HttpGetText(url, 5000, options));
    offer.Disk = disk;
    if (offer.Version.empty() || offer.Url.empty() || !IsHttpsAddress(offer.Url) || offer.Sha256.size() != 64)
        return std::nullopt;
    if (!FirmwareOfferWanted(offer.Version, disk.Firmware)) return std::nullopt;
    return offer;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

TResult InstallFirmware(const TFirmwareOffer& offer, const std::string& package, std::string* imageName) {
    if (package.empty()) return TResult::Error("Update_Err_Download");
    // The whole package is hashed before it is opened as a zip, so nothing from an unverified
    // package is parsed.
    if (offer.Sha256.size() != 64 || Sha256Hex(package) != LowerCaseAscii(offer.Sha256))
        return TResult::Error("UpdateFirmware_BadHash");
    TZipFile zip;
    std::string image, name;
    if (zip.LoadFromString(package)) {
        for (int i = 0; i < zip.Count(); ++i) {
            const std::string entry = zip.FileName(i);
            // Entries declared at 1 MiB or less are skipped. The first entry left ends the search
            // even when its name is refused, and name then stays empty.
            if (entry.size() < 4 || LowerCaseAscii(entry.substr(entry.size() - 4)) != ".bin" ||
                zip.FileSize(i) <= 1048576)
                continue;
            name = CardFileName(entry);
            if (!name.empty()) image = zip.Extract(i);
            break;
        }
    }
    if (image.size() <= 1048576 || name.empty()) return TResult::Error("Update_Err_Decompress");
    const fs::path root = offer.Disk.Drive;
    const fs::path target = root / name;
    const fs::path marker = root / "firmware.ready";
    std::string error;
    std::error_code ignored;
    // The old marker goes first, so no marker stands beside the image while it is being replaced.
    fs::remove(marker, ignored);
    if (!ReplaceFileFlushed(target, image, error)) return TResult::Error("UpdateFirmware_NotWritten", error);
    const fs::path markerPart = PartFileFor(marker);
    ::unlink(markerPart.c_str());
    if (!WriteNewFileFlushed(markerPart, {}, 0644, error) ||
        ::rename(markerPart.c_str(), marker.c_str()) != 0) {
        // Without its marker the recorder would never take the image; leave no stray copy.
        ::unlink(markerPart.c_str());
        fs::remove(target, ignored);
        return TResult::Error("UpdateFirmware_NotWritten", error.empty() ? marker.string() : error);
    }
    // Flushing the folder makes the renames of the image and the marker durable before success is
    // returned.
    FlushFolder(root);
    if (imageName) *imageName = name;
    return {};
}

} // namespace korvant
