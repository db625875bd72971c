// vorn create: the Creator tab without a window.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "core/terminal.h"
#include "core/ui.h"
#include "creator/filters.h"
#include "creator/trackinfo.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "format/vorn.h"

namespace tovrin::cli {
namespace {

// Turns a command line into one .vorn file. The options are parsed into a CreateArgs, checktexts
// vets the texts, and only then is the state shared with the creator code filled: the manual
// header size, the output directory, one probed WAV per slot and the track info. The job itself is
// built from the name alone, so those calls must all precede createvorn. Errors leave through
// fail, and an interrupted write exits with 128 plus the signal number.
const Command command{
    "create",
    "usage: vorn create [-q] [--dir DIR] [--track T] [--artist A] [--album B] [--number N] [--year Y]\n"
    "                   [--header-bytes N] NAME WAV [WAV [WAV]]\n",
    "\n"
    "Makes NAME.<channels>.vorn from one to three WAV files, as the Creator tab does.\n"
    "One stereo or mono WAV gives 2.0, two give 4.0, three give 6.0; a single 4- or\n"
    "6-channel WAV is converted channel for channel. NAME may be empty (\"blank\").\n"
    "FLAC, AIFF, W64, CAF and Ogg files are taken too (recognised by their content)\n"
    "when they hold 8, 16 or 24 bit samples; float and 32-bit sources are refused.\n"
    "A WAV of - is standard input. What it does goes to standard error.\n"
    "\n"
    "  --dir DIR            write into DIR instead of the working directory\n"
    "  --track T, --artist A, --album B, --number N, --year Y\n"
    "                       track info stored as metadata\n"
    "  --header-bytes N     skip N bytes at the start of every WAV instead of its header\n"
    "  -q, --quiet          no diagnostics, only errors\n"};

int fail(const std::string& reason) { return failure(command.name, reason); }

struct CreateArgs {
    std::string dir, track, artist, album, number, year, headerbytes;
    // Operand 0 is NAME, operands 1 to 3 are the WAV paths. create replaces a path of "-" here by
    // the file holding standard input.
    Args operands;
};

// The texts through the same filters as the window's entries; the reason when one fails.
std::optional<std::string> checktexts(const CreateArgs& a)
{
    // Reads operand 0 unchecked, so the caller must have verified the operand count first.
    if (!limitentry(a.operands[0]))
        return "the name may hold only letters, digits, blanks and -'()$#!?,@&=%^_ (no \"/\" or \".\")";
    const struct {
        const char* option;
        const std::string& text;
        bool (*filter)(std::string_view);
    } texts[] = {{"--track", a.track, limitentry},  {"--artist", a.artist, limitentry},
                 {"--album", a.album, limitentry},  {"--number", a.number, limitoverride2},
                 {"--year", a.year, limitoverride}, {"--header-bytes", a.headerbytes, limitoverride}};
    // The first text refused decides the message. Options not given are checked too, as empty
    // strings.
    for (const auto& text : texts) {
        if (!text.filter(text.text)) return std::string(text.option) + " holds a character its entry does not accept";
        if (text.text.size() > vorntextmax) return std::string(text.option) + " is longer than 255 characters";
    }
    // The value later goes into an int: 2147483647 passes, 2147483648 is refused. Digits too many
    // for strtoul give ULONG_MAX, which is refused here as well.
    if (!a.headerbytes.empty() && std::strtoul(a.headerbytes.c_str(), nullptr, 10) > 0x7FFFFFFF)
        return "--header-bytes is too large";
    return std::nullopt;
}

}  // namespace

int create(const Args& args)
{
    CreateArgs a;
    // Builds an option handler that stores its value in one field of a. It holds a reference, so a
    // must outlive the parsing; returning nullopt reports no problem, since the texts are judged
    // later by checktexts.
    const auto text = [](std::string& into) {
        return [&into](const std::string& value) -> std::optional<std::string> {
            into = value;
            return std::nullopt;
        };
    };
    const Parsed parsed = parseoptions(command, args,
                                       {{"dir", 0, true, text(a.dir)},
                                        {"track", 0, true, text(a.track)},
                                        {"artist", 0, true, text(a.artist)},
                                        {"album", 0, true, text(a.album)},
                                        {"number", 0, true, text(a.number)},
                                        {"year", 0, true, text(a.year)},
                                        {"header-bytes", 0, true, text(a.headerbytes)}});
    if (parsed.exit) return *parsed.exit;
    a.operands = parsed.operands;
    // NAME plus one to three WAVs makes two to four operands; an empty NAME still counts as one.
    if (a.operands.size() < 2 || a.operands.size() > 4) return usageerror(command, "");
    if (const auto reason = checktexts(a)) return fail(*reason);
    setconsolestream(stderr, quiet());

    // Installed before standard input and the WAVs are read. The flag is process-wide, so the
    // pointer stays valid for the whole job.
    const std::atomic<bool>* interrupted = catchinterrupts("create");
    ProgressUi sink;
    {
        // The lock covers just this assignment; the inner block releases it before the probes
        // start.
        std::scoped_lock hold(creatorlock());
        // Zero stands for no manual header, so --header-bytes 0 equals leaving the option out. The
        // cast cannot overflow after checktexts.
        creatorinputs().manualheader =
            a.headerbytes.empty() ? 0 : static_cast<int>(std::strtoul(a.headerbytes.c_str(), nullptr, 10));
    }
    customdir1() = a.dir;
    // Slot numbers match operand positions because NAME takes index 0: for "x a.wav b.wav", a.wav
    // is slot 1 and b.wav slot 2.
    for (std::size_t slot = 1; slot < a.operands.size(); ++slot) {
        if (a.operands[slot].empty()) return fail("an empty WAV path");
        if (a.operands[slot] == "-") {
            // Standard input, read once into a file of its own: the probe
            // and the writer each read it.
            a.operands[slot] = standardinput();
            if (a.operands[slot].empty()) return 1;
        }
        if (!wavprobe(static_cast<int>(slot), a.operands[slot]))
            return fail(sink.message.empty() ? sink.last : sink.message);
    }
    submittrackinfo(a.track, a.artist, a.album, a.number, a.year);
    CreateJob job = createjob(a.operands[0]);
    job.interrupted = interrupted;
    const Created created = createvorn(job);
    // Both conditions count: a signal that comes too late to stop the write leaves created.ok set,
    // and the command still returns 0. After a failed write, SIGINT (2) gives 130.
    if (!created.ok && interruptstatus() != 0) {
        fail("interrupted; nothing was written");
        return interruptstatus();
    }
    return created.ok ? 0 : fail(created.reason);
}

}  // namespace tovrin::cli
