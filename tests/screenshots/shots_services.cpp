// The service windows: the program update offer (with and without automatic update), the
// firmware offer and its end, and the device setup window on a card, in English and Russian.
#include "Screenshots.h"

#include "infra/Translate.h"
#include "services/FirmwareUpdate.h"
#include "services/SetupDevice.h"
#include "services/UpdateCheck.h"
#include "services/ui/FormSetupDevice.h"
#include "services/ui/FormUpdate.h"
#include "services/ui/FormUpdateFirmware.h"

#include <QDir>
#include <QTest>
#include <filesystem>
#include <fstream>

namespace korvant::shots {
namespace {

// Reloads the built-in language resources on every call, then makes current each language whose Id
// equals `id`; the loop does not stop at a match, so with duplicate ids the last one wins, and
// with no match SetCurrentLanguage is not called at all.
void UseLanguage(const char* id) {
    LoadLanguagesFrom(BuiltInLangResources(), 1033);
    for (size_t i = 0; i < Languages().size(); ++i)
        if (Languages()[i].Id == id) SetCurrentLanguage(static_cast<int>(i));
}

// Shows the window and lets the event loop run for 50 ms, so layout and the first paint happen
// before grab renders the window into an image.
QImage Grab(QWidget& window) {
    window.show();
    QTest::qWait(50);
    return window.grab().toImage();
}

// The offer is parsed from key=value lines, so the window gets a version, its text and a download
// link without any check being run; the window is also given a path that does not exist.
QImage UpdateShot(const char* language) {
    UseLanguage(language);
    const TUpdateDescription d =
        ParseUpdateDescription("version=1.2\nversiontext=1.2 (December 2026)\ndownloadurl=https://h/p.zip");
    TFormUpdate window(d, "/nonexistent");
    return Grab(window);
}

// The card folder in the offer is the same mount point that SampleCardRoot writes into mountinfo.
TFirmwareOffer SampleOffer() {
    return {{"/media/user/CARD/", "G1B", "KORVANT G1 Night", "G1B-2.04"}, "G1B-2.05", "https://h/p.zip", ""};
}

// A card root with a settings file, under a made-up system root.
std::string SampleCardRoot() {
    namespace fs = std::filesystem;
    // Clearing the old root first is needed because create_directory_symlink throws when
    // sys/block/sdb is left over from an earlier run.
    const fs::path root = fs::temp_directory_path() / "korvant_shots_setup";
    fs::remove_all(root);
    fs::create_directories(root / "proc/self");
    // One mount line: /dev/sdb1 as vfat at /media/user/CARD, the path given as the system would
    // list it, without the made-up root in front.
    std::ofstream(root / "proc/self/mountinfo") << "40 22 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n";
    const fs::path device = root / "sys/devices/pci0000:00/usb1/1-1/block/sdb";
    fs::create_directories(device);
    std::ofstream(device / "removable") << "1";
    std::ofstream(device / "size") << "1000";
    fs::create_directories(root / "sys/block");
    fs::create_directory_symlink(device, root / "sys/block/sdb");
    fs::create_directories(root / "media/user/CARD");
    // Bytes 8, 9 and 10 of the default config are overwritten, so DefaultSetupConfig must return
    // at least 11 bytes; the file is written in binary mode so the bytes reach it unchanged.
    std::string config = DefaultSetupConfig();
    config[8] = 6, config[9] = 4, config[10] = 8;
    std::ofstream(root / "media/user/CARD/setup.cfg", std::ios::binary) << config;
    return root.string();
}

// The form is pointed at a root that SampleCardRoot rebuilds from scratch, so each language sees
// the same card.
QImage SetupShot(const char* language) {
    UseLanguage(language);
    TFormSetupDevice window;
    window.SetSystemRoot(SampleCardRoot());
    return Grab(window);
}

} // namespace

// Each English shot and its Russian twin differ only in the language id.
KORVANT_SCREENSHOT("services-update") {
    return UpdateShot("en");
}
KORVANT_SCREENSHOT("services-update-ru") {
    return UpdateShot("ru");
}

// The window takes a URL pattern with a %model% field; the shown offer is handed to it directly by
// Offer.
KORVANT_SCREENSHOT("services-firmware-offer") {
    UseLanguage("en");
    TFormUpdateFirmware window("https://h/%model%.ini");
    window.Offer(SampleOffer());
    return Grab(window);
}

KORVANT_SCREENSHOT("services-firmware-offer-ru") {
    UseLanguage("ru");
    TFormUpdateFirmware window("https://h/%model%.ini");
    window.Offer(SampleOffer());
    return Grab(window);
}

KORVANT_SCREENSHOT("services-setup-device") {
    return SetupShot("en");
}
KORVANT_SCREENSHOT("services-setup-device-ru") {
    return SetupShot("ru");
}

} // namespace korvant::shots
