// Helpers of the service window tests: a system root with one recorder card, and dialogs that
// answer and record instead of showing boxes.
#pragma once

#include "TestSupport.h"
#include "infra/UnitTranslate.h"
#include "services/ui/ServiceDialogs.h"

#include <QStringList>
#include <deque>
#include <optional>

namespace korvant::test {

inline void UseEnglish() {
    static const bool loaded = [] {
        LoadLanguagesFrom(BuiltInLangResources(), 1033);
        return true;
    }();
    (void)loaded;
}

// A fixture root (mountinfo and sysfs) with one USB card mounted at media/user/CARD.
inline std::string MakeCardRoot(const TTempDir& root) {
    std::filesystem::create_directories(root / "proc/self");
    WriteFile(root / "proc/self/mountinfo", "40 22 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n");
    const auto device = root / "sys/devices/pci0000:00/usb1/1-1/block/sdb";
    std::filesystem::create_directories(device);
    WriteFile(device / "removable", "1");
    WriteFile(device / "size", "1000");
    std::filesystem::create_directories(root / "sys/block");
    std::filesystem::create_directory_symlink(device, root / "sys/block/sdb");
    std::filesystem::create_directories(root / "media/user/CARD");
    return (root / "media/user/CARD").string();
}

struct TAnswers {
    bool Yes = true;
    std::optional<QString> Text;
    QStringList Told, Asked, Opened;
    QStringList Started; // program followed by its arguments
    bool StartSucceeds = true;

    TServiceDialogs Dialogs() {
        TServiceDialogs d;
        d.Tell = [this](const QString& text, const QString&) { Told << text; };
        d.Ask = [this](const QString& text, const QString&) {
            Asked << text;
            return Yes;
        };
        d.AskText = [this](const QString&, const QString& prompt, const QString& preset) {
            Asked << prompt + "|" + preset;
            return Text;
        };
        d.OpenUrl = [this](const QString& url) { Opened << url; };
        d.StartProgram = [this](const QString& program, const QStringList& arguments) {
            Started << program << arguments;
            return StartSucceeds;
        };
        return d;
    }
};

} // namespace korvant::test
