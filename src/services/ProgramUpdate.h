// The automatic program update. The program is three executables in one folder; a signed zip
// archive of all three replaces them together or not at all, and only when:
//  - the archive's address and its detached signature (the address + ".sig") are https://,
//  - the Ed25519 signature verifies against the setting "update_public_key" (empty: no
//    automatic update), and
//  - the user may write the executables and their folder (a package-manager install is updated
//    by the package manager; the window then offers the browser only).
// Each old executable is renamed to NAME_vVERSION beside itself; the new player deletes its own
// old copy when started with "/del" and that path, the others are deleted at once.
#pragma once

#include "infra/Result.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvant {

struct TUpdateDescription;

inline constexpr std::array<std::string_view, 3> ProgramExecutables = {"korvant-player", "korvant",
                                                                       "korvant-recover"};
// The smallest archive taken for a program.
inline constexpr size_t MinProgramArchiveSize = 102400;

enum class TAutoUpdateRefusal { None, NoPublicKey, NotHttps, NotWritable };
// Whether the update of `description` can replace the program in `folder` by itself.
TAutoUpdateRefusal AutoUpdateRefusal(const TUpdateDescription& description,
                                     const std::filesystem::path& folder, const std::string& publicKey);
// The setting "update_public_key".
std::string UpdatePublicKey();

// Verifies an Ed25519 detached signature of `data`. The signature is 64 raw bytes or their hex or
// base64 text; the key 32 bytes as hex or base64 text.
bool VerifyUpdateSignature(const std::string& data, const std::string& signature,
                           const std::string& publicKey);

struct TProgramInstall {
    std::filesystem::path OldPlayer; // the renamed old player, for "/del"
    std::filesystem::path NewPlayer;
};

// Verifies `archive` and replaces the three executables of `folder` with its entries of the same
// names. On any failure every executable stays as it was.
TResult InstallProgramUpdate(const std::string& archive, const std::string& signature,
                             const std::string& publicKey, const std::filesystem::path& folder,
                             TProgramInstall* install = nullptr);

} // namespace korvant
