// korvant: the command-line face of the engine.
#include "app/CommandLine.h"
#include "infra/Program.h"

#include <cstring>
#include <malloc.h>
#include <iostream>
#include <string>
#include <vector>

namespace {
// Printed to stdout when help is asked for, and after the error on stderr for an unknown command.
const char* const Usage =
    "Usage: korvant COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Commands:\n"
    "  info FILE... [--json]   tracks, codecs, durations and frame rates of recordings\n"
    "  telemetry FILE... [--points] [--json]\n"
    "                          the GPS track and G-sensor samples of recordings or log files\n"
    "  telemetry FILE --to FORMAT [--all-points] [-o OUT]\n"
    "                          that track as gpx, kml, plt, dat, csv, csv-gps, csv-gsensor or srt\n"
    "  convert LOG... --to FORMAT[,FORMAT...] [--join] [--all-points] [-o DIR] [--force]\n"
    "                          GPS logs converted, one file per log and format (or one merged track)\n"
    "                          with one fix per second, or every fix with --all-points\n"
    "  cut IN[@START-END][xSPEED]... -o OUT [--keyframes|--all-frames] [--no-audio] [--no-video]\n"
    "      [--meta] [--srt] [--force]\n"
    "                          fragments joined into one file without re-encoding; START and END\n"
    "                          in seconds or h:m:s within each recording, SPEED as 4 or 1/4\n"
    "  repair BROKEN --ref GOOD [--fast | -o OUT [--force]]\n"
    "                          a recording cut off while written, restored with the help of an\n"
    "                          intact recording from the same recorder: in place (--fast, the\n"
    "                          default) or into a new file OUT\n"
    "  copy ENTRY_PATH... -o DIR [--force]\n"
    "                          recordings (a clip, or all clips below a folder) with their track\n"
    "                          files and logs copied into DIR with their times and lock\n"
    "  scan PATH... [--json] [--no-telemetry]\n"
    "                          clips in folders joined into entries as the file list shows them\n"
    "  play FILE... [--from SECONDS] [--speed X] [--frames N] [--null]\n"
    "                          recordings played as one through the player's pipeline without a\n"
    "                          window: pictures and sound decoded per stream and the final position;\n"
    "                          --null drops the output and decodes as fast as it can\n"
    "  device list [--root DIR]\n"
    "                          connected recorder cards with their recorder and firmware\n"
    "  device setup CARD [--frame-size N] [--time-zone H] [--gsensor X,Y,Z] [--create]\n"
    "                          the card's setup.cfg shown, or written with the given values\n"
    "  --version               the program's version\n"
    "  help                    this text\n"
    "\n"
    "Options may stand before or after the file names.\n";
} // namespace

namespace korvant::cli {
int RunConvert(const std::vector<std::string>& args);
int RunDevice(const std::vector<std::string>& args);
int RunCopy(const std::vector<std::string>& args);
} // namespace korvant::cli

int main(int argc, char** argv) {
    // Large blocks (a log's text, a track, an export) are mapped and given back when freed: a
    // fixed threshold keeps the allocator from moving the next ones onto a heap that keeps them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Unsynchronised C++ streams are faster, but output written through C stdio may then
    // interleave unpredictably with std::cout and std::cerr.
    std::ios::sync_with_stdio(false);
    // No command at all, "--help", "-h" and "help" are only recognised as the first argument;
    // later they are passed on to the command.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::cout << Usage;
        // Without a command the usage is a usage error and exits with 2; asking for help
        // explicitly succeeds with 0.
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    // "--version" counts only in the command position, so "korvant info --version" hands it to
    // info.
    if (command == "--version") {
        std::cout << "korvant " << korvant::ProgramVersionFull() << "\n";
        return 0;
    }
    // Everything after the command goes to it unparsed; each Run function reads its own options,
    // which is why options may stand before or after the file names.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "info") return korvant::cli::RunInfo(args);
    if (command == "telemetry") return korvant::cli::RunTelemetry(args);
    if (command == "convert") return korvant::cli::RunConvert(args);
    if (command == "cut") return korvant::cli::RunCut(args);
    if (command == "scan") return korvant::cli::RunScan(args);
    if (command == "repair") return korvant::cli::RunRepair(args);
    // Play does not decode here: RunPlayHelper checks the GStreamer libraries, then replaces this
    // process with korvant-play through execv and returns only if that fails.
    if (command == "play") return korvant::cli::RunPlayHelper(args);
    if (command == "device") return korvant::cli::RunDevice(args);
    if (command == "copy") return korvant::cli::RunCopy(args);
    // An unknown command exits with 2, the same code as a missing one, so scripts can tell usage
    // errors from a command's own failure (1).
    std::cerr << "korvant: unknown command \"" << command << "\"\n" << Usage;
    return 2;
}
