// vorn export: the audio of a .vorn file as a standard sound file.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "core/platform.h"
#include "core/terminal.h"
#include "exporter/export.h"

namespace tovrin::cli {
namespace {

// Fills an ExportJob from the command line and hands it to exportvorn. Input, output, format and
// bit depth are settled in that order, each with its own early return, before the signal handler
// is installed and the export starts. An output of "-" takes a separate path: it needs an explicit
// format that can be streamed, and the job then carries the descriptor of standard output.
// Failures after that are told through fail, with a different text when a signal stopped the
// export.
const Command command{
    "export",
    "usage: vorn export [-q] [--format wav|flac|w64|aiff|caf] [--bits 16|24|32f] [--no-positions] IN.vorn OUT\n",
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
    "                   plain PCM WAV)\n"
    "  -q, --quiet      no diagnostics, only errors\n"
    "\n"
    "IN.vorn may be - for standard input, OUT - for standard output (with --format),\n"
    "written as it goes: WAV, W64 and CAF hold the same bytes as the file would,\n"
    "FLAC the same samples and tags with no MD5 sum; AIFF cannot go there. What it\n"
    "does goes to standard error.\n"};

int fail(const std::string& reason) { return failure(command.name, reason); }
int usage(const std::string& problem) { return usageerror(command, problem); }

// Keeps an option's value as given and reports no problem. The optional tells an option left out
// from one given as an empty string, so --bits "" is refused further down instead of passing for
// the default.
std::optional<std::string> keep(std::optional<std::string>& into, const std::string& value)
{
    into = value;
    return std::nullopt;
}

}  // namespace

int exportfile(const Args& args)
{
    ExportJob job;
    std::optional<std::string> format, bits;  // given, even empty
    const Parsed parsed =
        parseoptions(command, args,
                     {{"format", 0, true, [&](const std::string& v) { return keep(format, v); }},
                      {"bits", 0, true, [&](const std::string& v) { return keep(bits, v); }},
                      {"no-positions", 0, false, [&](const std::string&) -> std::optional<std::string> {
                           job.positions = false;
                           return std::nullopt;
                       }}});
    if (parsed.exit) return *parsed.exit;
    const Args& positional = parsed.operands;
    // Empty paths are refused here, so an empty job.input below can only come from standardinput.
    if (positional.size() != 2 || positional[0].empty() || positional[1].empty())
        return usage("give one .vorn file and one output file");
    job.input = positional[0] == "-" ? standardinput() : positional[0];
    // An empty path means standard input could not be taken; the command ends with status 1 and
    // adds no message of its own.
    if (job.input.empty()) return 1;
    job.output = positional[1];
    const bool piped = job.output == "-";
    // "-" has no extension to derive a format from.
    if (piped && !format) return usage("name the format of standard output with --format");

    // A given --format wins over the extension: --format flac with out.wav writes FLAC data into
    // out.wav.
    const std::optional<ExportFormat> chosen = format ? exportformatnamed(*format) : exportformatfor(job.output);
    if (!chosen)
        return format ? usage("unknown format '" + *format + "' (wav, flac, w64, aiff or caf)")
                      : usage("cannot tell the format from '" + job.output + "'; name one with --format");
    job.format = *chosen;
    // An optional without a value equals none of these strings, so without --bits every branch is
    // skipped and job.bits keeps its default.
    if (bits == "16" || bits == "24")
        job.bits = std::stoi(*bits);
    else if (bits == "32f")
        job.bits = 32;
    else if (bits)
        return usage("--bits takes 16, 24 or 32f");

    if (piped) {
        if (const std::optional<std::string> why = unstreamable(job.format)) return usage(*why);
        // The job writes to the descriptor, past stdio's buffer. Text still buffered would
        // otherwise come out after or amid the audio.
        std::fflush(stdout);
        platform::keepthroughbrokenpipes();  // a reader gone is a failed write, told as such
        job.stream = STDOUT_FILENO;
    }
    setconsolestream(stderr, quiet());
    job.interrupted = catchinterrupts("export");
    ProgressUi sink;
    const Exported exported = exportvorn(job);
    // Tested before the general failure so that the exit status tells of the signal, for example
    // 143 for SIGTERM (15). An export that finished in spite of a signal returns 0.
    if (!exported.ok && interruptstatus() != 0) {
        // Bytes already sent down a pipe cannot be taken back, so the two outputs need different
        // messages.
        fail(piped ? "interrupted; standard output has part of the file" : "interrupted; nothing was written");
        return interruptstatus();
    }
    if (!exported.ok) return fail(exported.reason);
    return 0;
}

}  // namespace tovrin::cli
