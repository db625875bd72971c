// vorn export: the audio of a .vorn file as a standard sound file.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/interrupts.h"
#include "core/terminal.h"
#include "exporter/export.h"

namespace tovrin::cli {
namespace {

const char* exportusage =
    "usage: vorn export [--format wav|flac|w64|aiff|caf] [--bits 16|24|32f] [--no-positions] IN.vorn OUT\n";

const char* exporthelp =
    "\n"
    "Writes the audio of IN.vorn to OUT, in the format of OUT's extension (.wav,\n"
    ".flac, .w64, .aif/.aiff, .caf) unless --format names one, at the file's own\n"
    "bit depth unless --bits names one (32f: 32-bit float; lower depths are cut,\n"
    "not dithered). Track name, artist, album, year and number go into the file's\n"
    "tags where the format has a place for them. OUT is replaced only once it is\n"
    "complete. WAV and AIFF hold at most 4 GiB of audio.\n"
    "\n"
    "Speaker positions of the file channels:\n"
    "  2.0   1 front left, 2 front right\n"
    "  4.0   1 front left, 2 front right, 3 back left, 4 back right\n"
    "  6.0   1 front left, 2 front right, 3 back left, 4 back right,\n"
    "        5 side left, 6 side right\n"
    "stored as the WAVE_FORMAT_EXTENSIBLE channel mask in WAV (0x3, 0x33, 0x633),\n"
    "as the WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag in FLAC, and as the channel\n"
    "layout in AIFF and CAF for 2.0 and 4.0 (they have none for this 6.0). W64\n"
    "files carry no positions.\n"
    "\n"
    "  --format F       wav, flac, w64, aiff or caf\n"
    "  --bits B         16, 24 or 32f (8-bit files keep 8 bits by default; WAV\n"
    "                   stores them unsigned)\n"
    "  --no-positions   a plain file without speaker positions (a WAV is then a\n"
    "                   plain PCM WAV)\n";

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vorn export: %s\n", forstream(stderr, reason).c_str());
    return 1;
}

int usage(const std::string& problem)
{
    std::fprintf(stderr, "vorn export: %s\n%s", forstream(stderr, problem).c_str(), exportusage);
    return 2;
}

}  // namespace

int exportfile(const Args& args)
{
    ExportJob job;
    std::optional<std::string> format, bits;  // given, even empty
    Args positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s%s", exportusage, exporthelp);
            return 0;
        }
        if (arg == "--format" || arg == "--bits") {
            if (i + 1 == args.size()) return usage(arg + " needs a value");
            (arg == "--format" ? format : bits) = args[++i];
        } else if (arg == "--no-positions") {
            job.positions = false;
        } else if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || positional[0].empty() || positional[1].empty())
        return usage("give one .vorn file and one output file");
    job.input = positional[0];
    job.output = positional[1];

    const std::optional<ExportFormat> chosen = format ? exportformatnamed(*format) : exportformatfor(job.output);
    if (!chosen)
        return format ? usage("unknown format '" + *format + "' (wav, flac, w64, aiff or caf)")
                      : usage("cannot tell the format from '" + job.output + "'; name one with --format");
    job.format = *chosen;
    if (bits == "16" || bits == "24")
        job.bits = std::stoi(*bits);
    else if (bits == "32f")
        job.bits = 32;
    else if (bits)
        return usage("--bits takes 16, 24 or 32f");

    job.interrupted = catchinterrupts("export");
    ProgressUi sink;
    const Exported exported = exportvorn(job);
    if (!exported.ok && interruptstatus() != 0) {
        fail("interrupted; nothing was written");
        return interruptstatus();
    }
    return exported.ok ? 0 : fail(exported.reason);
}

}  // namespace tovrin::cli
