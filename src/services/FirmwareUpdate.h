// Firmware for the brand's recorders: a card is recognised from the autorun.inf in its root while
// the library scans it, queued, checked against the firmware description on the update server,
// and on the user's word the image is written onto the card with the marker the recorder looks
// for at its next start.
//
// Nothing reaches the card unless the description came over https:// and names the package's
// SHA-256, and the package matches it. The image is written under a temporary name, flushed and
// renamed, and the marker follows only then: a pulled card never holds half an image under the
// name the recorder flashes.
#pragma once

#include "infra/Result.h"

#include <functional>
#include <optional>
#include <string>

namespace korvant {

struct TKovidarDisk {
    std::string Drive;       // the card's root folder, ending in "/"
    std::string Model;       // model code asked about ("%model%")
    std::string Description; // the recorder's own label
    std::string Firmware;    // firmware version on the card
};

// What the card's autorun.inf says, or nullopt for a card that is not one of the brand's (or
// already holds an image waiting to be installed). Reads at most 16 KiB; never raises.
std::optional<TKovidarDisk> RecogniseRecorderCard(const std::string& root);
// The library's drive-root callback: a recognised card is remembered and queued.
void CheckRecorderCard(const std::string& root);

// The queue of recognised cards: one entry per drive, first in first out. Any thread.
void QueueRecorder(const TKovidarDisk& disk);
std::optional<TKovidarDisk> TakeQueuedRecorder();
void ClearRecorderQueue();
size_t RecorderQueueSize();
// The label of the last recognised recorder, for the main window's title.
std::string LastRecorderLabel();

struct TFirmwareOffer {
    TKovidarDisk Disk;
    std::string Version; // the server's
    std::string Url;     // the package, https://
    std::string Sha256;  // of the package, lower-case hex
    int64_t Size = 0;    // of the package, when the description declares it; else 0
};

// Reads a firmware description ("version=", "url=", "sha256=" and optional "size=" lines).
TFirmwareOffer ParseFirmwareDescription(const std::string& text);
// True when the server's version is to be offered for the card's: a different length, or a
// version that sorts after the card's.
bool FirmwareOfferWanted(const std::string& serverVersion, const std::string& cardVersion);
// Asks the server about the card (blocking, at most 5 s). An offer only for a newer version with
// an https:// package and its SHA-256; nullopt otherwise.
std::optional<TFirmwareOffer> CheckFirmwareForCard(const TKovidarDisk& disk, const std::string& urlTemplate);

// Writes the image of `package` onto the card: checks the hash, takes the first ".bin" entry over
// 1 MiB, writes it under its base name in the card root and then "firmware.ready". On failure
// nothing is left under either name. `imageName` receives the file written.
TResult InstallFirmware(const TFirmwareOffer& offer, const std::string& package,
                        std::string* imageName = nullptr);

// The SHA-256 of `bytes` in lower-case hex.
std::string Sha256Hex(const std::string& bytes);

} // namespace korvant
