// vorn create: the Creator tab without a window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/interrupts.h"
#include "core/terminal.h"
#include "core/ui.h"
#include "creator/filters.h"
#include "creator/trackinfo.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "format/vorn.h"

namespace tovrin::cli {
namespace {

const char* createusage =
    "usage: vorn create [--dir DIR] [--track T] [--artist A] [--album B] [--number N] [--year Y]\n"
    "                   [--header-bytes N] NAME WAV [WAV [WAV]]\n";

const char* createhelp =
    "\n"
    "Makes NAME.<channels>.vorn from one to three WAV files, as the Creator tab does.\n"
    "One stereo or mono WAV gives 2.0, two give 4.0, three give 6.0; a single 4- or\n"
    "6-channel WAV is converted channel for channel. NAME may be empty (\"blank\").\n"
    "FLAC, AIFF, W64, CAF and Ogg files are taken too (recognised by their content)\n"
    "when they hold 8, 16 or 24 bit samples; float and 32-bit sources are refused.\n"
    "\n"
    "  --dir DIR            write into DIR instead of the working directory\n"
    "  --track T, --artist A, --album B, --number N, --year Y\n"
    "                       track info stored as metadata\n"
    "  --header-bytes N     skip N bytes at the start of every WAV instead of its header\n";

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vorn create: %s\n", forstream(stderr, reason).c_str());
    return 1;
}

}  // namespace

int create(const Args& args)
{
    std::string dir, track, artist, album, number, year, headerbytes;
    Args positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s%s", createusage, createhelp);
            return 0;
        }
        std::string* target = arg == "--dir"            ? &dir
                              : arg == "--track"        ? &track
                              : arg == "--artist"       ? &artist
                              : arg == "--album"        ? &album
                              : arg == "--number"       ? &number
                              : arg == "--year"         ? &year
                              : arg == "--header-bytes" ? &headerbytes
                                                        : nullptr;
        if (target) {
            if (i + 1 == args.size()) {
                std::fprintf(stderr, "vorn create: %s needs a value\n%s", arg.c_str(), createusage);
                return 2;
            }
            *target = args[++i];
        } else if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "vorn create: unknown option %s\n%s", forstream(stderr, arg).c_str(), createusage);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2 || positional.size() > 4) {
        std::fputs(createusage, stderr);
        return 2;
    }

    // The same filters as the window's entries.
    const std::string& name = positional[0];
    if (!limitentry(name))
        return fail("the name may hold only letters, digits, blanks and -'()$#!?,@&=%^_ (no \"/\" or \".\")");
    const struct {
        const char* option;
        const std::string& text;
        bool (*filter)(std::string_view);
    } texts[] = {{"--track", track, limitentry},      {"--artist", artist, limitentry},
                 {"--album", album, limitentry},      {"--number", number, limitoverride2},
                 {"--year", year, limitoverride},     {"--header-bytes", headerbytes, limitoverride}};
    for (const auto& text : texts) {
        if (!text.filter(text.text))
            return fail(std::string(text.option) + " holds a character its entry does not accept");
        if (text.text.size() > vorntextmax)
            return fail(std::string(text.option) + " is longer than 255 characters");
    }
    int manualheader = 0;
    if (!headerbytes.empty()) {
        const unsigned long value = std::strtoul(headerbytes.c_str(), nullptr, 10);
        if (value > 0x7FFFFFFF)
            return fail("--header-bytes is too large");
        manualheader = static_cast<int>(value);
    }

    const std::atomic<bool>* interrupted = catchinterrupts("create");
    ProgressUi sink;
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs().manualheader = manualheader;
    }
    customdir1() = dir;
    for (std::size_t slot = 1; slot < positional.size(); ++slot) {
        if (positional[slot].empty())
            return fail("an empty WAV path");
        if (!wavprobe(static_cast<int>(slot), positional[slot]))
            return fail(sink.message.empty() ? sink.last : sink.message);
    }
    submittrackinfo(track, artist, album, number, year);
    CreateJob job = createjob(name);
    job.interrupted = interrupted;
    const Created created = createvorn(job);
    if (!created.ok && interruptstatus() != 0) {
        fail("interrupted; nothing was written");
        return interruptstatus();
    }
    if (!created.ok)
        return fail(created.reason);
    return 0;
}

}  // namespace tovrin::cli
