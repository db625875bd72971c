/*
 * Sorts the arguments in one pass into flags, files and an error, and holds the usage text. It
 * neither prints nor exits: acting on help, version or error is left to the caller.
 */
#include "app/cmdline.h"

namespace tovrin {

const char* const usagetext =
    "usage: tovrin [-h] [--version] [-s] [filename ...]\n"
    "\n"
    "Plays and creates multichannel .vorn files.\n"
    "\n"
    "positional arguments:\n"
    "  filename         .vorn files to open at start, played one after another\n"
    "\n"
    "options:\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "  -s, --soundcard  load the PulseAudio back end instead of PortAudio\n";

CommandLine parsecommandline(const std::vector<std::string>& args)
{
    CommandLine line;
    bool onlyfiles = false;
    for (const auto& arg : args) {
        if (!onlyfiles && arg == "--") {
            onlyfiles = true;
        } else if (!onlyfiles && (arg == "-s" || arg == "--soundcard")) {
            line.soundcard = true;
        } else if (!onlyfiles && (arg == "-h" || arg == "--help")) {
            line.help = true;
        } else if (!onlyfiles && arg == "--version") {
            line.version = true;
        } else if (!onlyfiles && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here and counts as a file name, as does "-s" after "--".
            // Parsing goes on after an error, so of several unknown options the last one is
            // reported.
            line.error = "unrecognized argument: " + arg;
        } else {
            if (line.filenames.empty()) line.filename = arg;
            line.filenames.push_back(arg);
        }
    }
    return line;
}

}  // namespace tovrin
