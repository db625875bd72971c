// vorn create: the Creator tab without a window.
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define tovrin_isatty _isatty
#else
#include <unistd.h>
#define tovrin_isatty isatty
#endif

#include "cli/commands.h"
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
    "\n"
    "  --dir DIR            write into DIR instead of the working directory\n"
    "  --track T, --artist A, --album B, --number N, --year Y\n"
    "                       track info stored as metadata\n"
    "  --header-bytes N     skip N bytes at the start of every WAV instead of its header\n";

// Console lines go to standard output as always; boxes, refusals and failures to
// standard error; the percentage too when standard error is a terminal.
class CreateUi final : public Ui {
public:
    CreateUi() : terminal_(tovrin_isatty(2) != 0) { setui(this); }
    ~CreateUi() override { setui(nullptr); }
    void setlabel(Label which, std::string text, Tone tone) override
    {
        if (tone == Tone::warning && (which == Label::labelcreatormessage || which == Label::labelcreated2))
            message = flatten(text);
    }
    void setplaybutton(PlayButton) override {}
    void infobox(std::string title, std::string text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), flatten(text).c_str());
    }
    void settitle(std::string) override {}
    void setprogress(int percent) override
    {
        if (!terminal_)
            return;
        if (percent < 0) {
            if (shown_)
                std::fputs("\r     \r", stderr);
            shown_ = false;
        } else {
            std::fprintf(stderr, "\r%3d%%", percent);
            shown_ = true;
        }
        std::fflush(stderr);
    }
    void consoleline(std::string_view line) override { last = line; }

    std::string message;  // the last refusal or failure shown on the tab
    std::string last;     // the last console line

private:
    static std::string flatten(std::string text)
    {
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        return text;
    }
    bool terminal_;
    bool shown_ = false;
};

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vorn create: %s\n", reason.c_str());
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
            std::fprintf(stderr, "vorn create: unknown option %s\n%s", arg.c_str(), createusage);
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

    CreateUi sink;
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
    const Created created = createvorn(createjob(name));
    if (!created.ok)
        return fail(created.reason);
    return 0;
}

}  // namespace tovrin::cli
