// korvant device: the recorder cards that are connected and the settings file of one of them.
#include "app/CommandLine.h"
#include "infra/Result.h"
#include "infra/Translate.h"
#include "services/FirmwareUpdate.h"
#include "services/SetupDevice.h"

#include <charconv>
#include <iostream>

namespace korvant::cli {
namespace {

// Printed on a usage error, after the message of a failure, or when no subcommand is named.
const char* const DeviceUsage = "Usage: korvant device list [--root DIR]\n"
                                "       korvant device setup CARD [--frame-size N] [--time-zone H]\n"
                                "                                 [--gsensor X,Y,Z] [--create]\n";

// from_chars does not take a leading '+', so it is skipped here by hand. The whole text must be
// consumed and the value must fall in low..high inclusive, so "", "5x" and "11" with high 10 all
// fail.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    const char* start = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [ptr, error] = std::from_chars(start, end, value);
    return error == std::errc() && ptr == end && value >= low && value <= high;
}

// Every failure of the device command, a failed write included, exits with status 2.
int Fail(const std::string& text) {
    std::cerr << "korvant device: " << text << "\n";
    return 2;
}

// Without --root an empty string is passed to ListRecorderCards. Each card is printed, followed by
// its recorder, model and firmware when the card is recognised.
int RunList(const TArguments& a) {
    const std::string root = a.Values.count("--root") ? a.Values.at("--root") : "";
    for (const TRecorderCard& card : ListRecorderCards(root)) {
        std::cout << RecorderCardText(card) << "\n";
        if (const auto disk = RecogniseRecorderCard(card.Root))
            std::cout << "  recorder: " << disk->Description << "\n  model: " << disk->Model
                      << "\n  firmware: " << disk->Firmware << "\n";
    }
    return 0;
}

// The time zone is held as hours -12..12 and shifted by 12 to an index 0..24 for TimeZoneText, so
// -5 becomes 7.
void PrintValues(const TSetupValues& v) {
    const int item = FrameSizeItemForCode(v.FrameSize);
    std::cout << "frame-size: " << static_cast<int>(v.FrameSize) << " ("
              << (item == SpecialFrameSizeItem ? "special" : FrameSizePresets[item].Text) << ")\n"
              << "time-zone: " << TimeZoneText(v.TimeZone + 12) << "\n"
              << "gsensor: " << v.GSensor[0] << "," << v.GSensor[1] << "," << v.GSensor[2] << "\n";
}

// Positional[0] is "setup", so exactly one card folder must follow it.
int RunSetup(const TArguments& a) {
    if (a.Positional.size() != 2) return Fail("give one card folder\n" + std::string(DeviceUsage));
    const auto path = SetupConfigPath(a.Positional[1]);
    std::optional<std::string> config = ReadSetupConfig(path);
    const bool change =
        a.Values.count("--frame-size") || a.Values.count("--time-zone") || a.Values.count("--gsensor");
    // A missing file is an error unless --create is given, in which case the default contents are
    // used.
    if (!config && !a.Has("--create"))
        return Fail(path.string() + ": no settings file on this card (--create writes the default one)");
    if (!config) config = DefaultSetupConfig();
    TSetupValues values = ReadSetupValues(*config);
    int number = 0;
    if (a.Values.count("--frame-size")) {
        if (!ParseInt(a.Values.at("--frame-size"), 0, 255, number))
            return Fail("--frame-size takes a code 0..255");
        values.FrameSize = static_cast<uint8_t>(number);
    }
    if (a.Values.count("--time-zone")) {
        if (!ParseInt(a.Values.at("--time-zone"), -12, 12, number))
            return Fail("--time-zone takes hours -12..12");
        values.TimeZone = number;
    }
    if (a.Values.count("--gsensor")) {
        const std::string text = a.Values.at("--gsensor");
        // The second comma is searched for only after the first one is found. A fourth value fails
        // too: with "1,2,3,4" the Z text is "3,4", which is not consumed whole.
        const size_t c1 = text.find(','), c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
        int x = 0, y = 0, z = 0;
        if (c2 == std::string::npos || !ParseInt(text.substr(0, c1), 0, 10, x) ||
            !ParseInt(text.substr(c1 + 1, c2 - c1 - 1), 0, 10, y) || !ParseInt(text.substr(c2 + 1), 0, 10, z))
            return Fail("--gsensor takes X,Y,Z, each 0..10");
        values.GSensor = {x, y, z};
    }
    // The file is written only when a value was given or --create is set, and --create rewrites a
    // file that already exists. Otherwise the current values are only printed.
    if (change || a.Has("--create")) {
        const TResult written = WriteSetupConfig(path, WithSetupValues(*config, values));
        if (!written) return Fail(RenderResult(written, " "));
    }
    // The values are read back from the merged text, so they show what the file holds, not what
    // was typed.
    PrintValues(ReadSetupValues(WithSetupValues(*config, values)));
    return 0;
}

} // namespace

int RunDevice(const std::vector<std::string>& args) {
    // Done before parsing, so that every message after it is in the user's language.
    LoadLanguages(); // the card sizes and messages in the user's language
    const TArguments a =
        ParseArguments(args, {"--create"}, {"--root", "--frame-size", "--time-zone", "--gsensor"});
    if (!a.Unknown.empty()) return Fail("unknown option " + a.Unknown[0] + "\n" + DeviceUsage);
    // The subcommand is the first positional word; the remaining words stay in Positional for it.
    if (!a.Positional.empty() && a.Positional[0] == "list") return RunList(a);
    if (!a.Positional.empty() && a.Positional[0] == "setup") return RunSetup(a);
    std::cerr << DeviceUsage;
    return 2;
}

} // namespace korvant::cli
