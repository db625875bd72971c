// vorn play: plays a .vorn file through the same players as the window.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <optional>
#include <set>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "audio/routing.h"
#include "cli/commands.h"
#include "cli/consoleui.h"
#include "core/terminal.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"

namespace tovrin::cli {

namespace {

const char* playusage =
    "usage: vorn play [--soundcard] [--prebuffer] [--device N] [--volume PERCENT] [--map 1,2,5,6]\n"
    "                 [--start POSITION] FILE\n"
    "\n"
    "  --soundcard        play through PulseAudio instead of PortAudio\n"
    "  --prebuffer        decode the whole file before playback\n"
    "  --device N         the output device (or sink) at index N of 'vorn devices'\n"
    "  --volume PERCENT   100, 80, 60, 40, 20 or 0\n"
    "  --map LIST         the 1-based output channel of each file channel, as saved\n"
    "                     with the custom mapping switch on\n"
    "  --start POSITION   start there: seconds (75, 75.5) or minutes and seconds (1:15)\n"
    "\n"
    "On a terminal, standard error shows the position (and the loading of --prebuffer).\n";

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vorn play: %s\n", forstream(stderr, reason).c_str());
    return 1;
}

std::string volumeentry(long percent) { return std::to_string(percent) + "%"; }

// The status line on a terminal: the loading of a pre-buffer decode, then the
// position and length, rewritten in place a few times a second until done.
void statusline(StatusLine& status, const std::atomic<bool>& done)
{
    while (!done.load()) {
        const PlayProgress& p = playprogress();
        const int loading = p.loading.load();
        std::string line;
        if (loading >= 0)
            line = "Loading " + std::to_string(loading) + "%";
        else if (p.playing.load())
            line = positiontext();
        status.show(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    status.end();
}

}  // namespace

bool parseint(const std::string& text, long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // The callers keep an int: a larger number would come out as another one
    // (device 4294967296 as device 0).
    return end && *end == '\0' && errno != ERANGE && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
}

// "1,2,5,6" -> "[1,2,5,6]", the form of a menu entry; empty when malformed.
std::string mapentry(const std::string& text, std::size_t& count)
{
    std::string entry = "[";
    count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long channel = 0;
        if (!parseint(piece, channel) || channel < 1 || channel > 64) return {};
        entry += (count ? "," : "") + std::to_string(channel);
        ++count;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return entry + "]";
}

std::optional<std::string> savemapentry(const std::string& text, const std::string& entry, int channels)
{
    const auto shown = [&](int count, const char* initial) { return count == channels ? entry : std::string(initial); };
    applychannelmaps(true, shown(2, "[1,2]"), shown(4, "[1,2,3,4]"), shown(6, "[1,2,3,4,5,6]"));
    const std::vector<int> saved = channelmap1(channels);
    std::string applied = "[";
    for (int c : saved) applied += (applied.size() > 1 ? "," : "") + std::to_string(c);
    if (applied + "]" != entry) return "--map " + text + " is not a channel map tovrin can use";
    if (std::set<int>(saved.begin(), saved.end()).size() != saved.size()) return "--map lists an output twice";
    return std::nullopt;
}

int play(const Args& args)
{
    bool soundcard = false, prebuffer = false;
    std::optional<long> device, volume;
    std::optional<std::string> map;  // given, even empty
    Args files;
    std::optional<double> start;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)name;
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(playusage, stdout);
            return 0;
        } else if (arg == "--soundcard" || arg == "-s") {
            soundcard = true;
        } else if (arg == "--prebuffer") {
            prebuffer = true;
        } else if (arg == "--start") {
            const std::optional<std::string> text = value(arg.c_str());
            if (!text) return std::fprintf(stderr, "vorn play: --start needs a value\n%s", playusage), 2;
            start = parsetime(*text);
            if (!start)
                return std::fprintf(stderr, "vorn play: --start takes seconds or m:ss, not '%s'\n",
                                    forstream(stderr, *text).c_str()),
                       2;
        } else if (arg == "--device" || arg == "--volume" || arg == "--map") {
            const std::optional<std::string> text = value(arg.c_str());
            long number = 0;
            if (!text) return std::fprintf(stderr, "vorn play: %s needs a value\n%s", arg.c_str(), playusage), 2;
            if (arg == "--map") {
                map = *text;
                continue;
            }
            if (!parseint(*text, number) || number < 0)
                return std::fprintf(stderr, "vorn play: %s takes a number, not '%s'\n", arg.c_str(),
                                    forstream(stderr, *text).c_str()),
                       2;
            (arg == "--device" ? device : volume) = number;
        } else if (arg == "--") {
            // A file whose name begins with "-" follows.
            files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vorn play: unknown option '%s'\n%s", forstream(stderr, arg).c_str(), playusage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() > 1) {
        std::fprintf(stderr, "vorn play: more than one file given\n%s", playusage);
        return 2;
    }
    if (files.empty() || files[0].empty()) {
        std::fputs(playusage, stderr);
        return 2;
    }
    const std::string& file = files[0];
    if (volume && *volume != 100 && *volume != 80 && *volume != 60 && *volume != 40 && *volume != 20 && *volume != 0) {
        std::fprintf(stderr, "vorn play: --volume takes 100, 80, 60, 40, 20 or 0\n");
        return 2;
    }

    // Ctrl+C and SIGTERM reach one thread, which runs Stop; every other thread,
    // the back ends' included, starts with them blocked. That thread runs before
    // anything can block, so a Stop is never held up, and it shares nothing with
    // this function's frame: a late signal may come after play() has returned.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    // A broken pipe on standard output (vorn play | head, and head has gone)
    // neither ends the song nor is a Stop: writes fail instead, and the exit
    // status says so once the song has played. Blocked here, before any
    // thread starts, it is blocked in all of them; otherwise it depended on
    // the mode (PortAudio's start-up blocks it on the thread that starts it,
    // and only streaming starts it before the next line is written).
    sigset_t brokenpipe;
    sigemptyset(&brokenpipe);
    sigaddset(&brokenpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenpipe, nullptr);
    const std::uint64_t pressed = playbackstate().stops.load();  // this is Play: any Stop from now on ends it
    static std::atomic<bool> done{false};
    static std::atomic<int> stopping{0};  // 1 while the signal thread runs Stop, 2 once it has
    std::thread([interrupt] {
        int which = 0;
        if (sigwait(&interrupt, &which) != 0) return;
        stopping.store(1);
        // Stop runs beside this thread: closing an output waits for the sound
        // server, which may not answer (stalled), and the process must end
        // all the same.
        std::thread([] {
            endvorn(0);
            stopping.store(2);
        }).detach();
        // A one-shot playback on PulseAudio cannot be interrupted, and a Stop
        // held up by the server keeps the player (and the exit) waiting:
        // after two seconds, leave them.
        for (int i = 0; i < 40 && (!done.load() || stopping.load() != 2); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done.load() || stopping.load() != 2) {
            std::fflush(stdout);
            _exit(0);
        }
    }).detach();

    // Never destroyed: the signal thread may still write through it at exit.
    ConsoleUi& ui = *new ConsoleUi;
    setactivebackend(soundcard ? BackendKind::alternative : BackendKind::primary);
    if (device) devicechoice.store(static_cast<int>(*device));
    if (volume) volumechange(volumeentry(*volume));

    if (!getvorninfo(file, Doer::header)) return fail(ui.last().empty() ? "cannot read " + file : ui.last());
    const LoadedFile& loaded = loadedfile();
    if (map) {
        std::size_t count = 0;
        const std::string entry = mapentry(*map, count);
        if (entry.empty()) return fail("--map takes a list of output channels such as 1,2,5,6");
        if (count != loaded.numchan00)
            return fail("--map lists " + std::to_string(count) + " channels but the file has " +
                        std::to_string(loaded.numchan00));
        if (const auto reason = savemapentry(*map, entry, static_cast<int>(loaded.numchan00))) return fail(*reason);
    }

    const PlayFile request{loaded.filename0, loaded.samplerate00, loaded.bitdepth00, loaded.numchan00,
                           loaded.headsize00, pressed};
    // A header may claim millions of channels, which no player takes (it says
    // so): a line for each of them would take seconds and hundreds of megabytes.
    if (request.numchan <= streamchannelsmax) {
        const PlayMode mode = playmode(activebackend(), prebuffer);
        const std::vector<int> outputs = routing(mode, static_cast<int>(request.numchan));
        const std::vector<int> positions = targetpositions();
        console(routingline(outputs, positions));
        noteonce(sixnote(outputs, positions, mode, chanmapper2(), NoteFor::tool));
    }
    if (start) {
        // A frame past any file when it does not fit: the players clamp it to the end.
        const double frame = *start * request.samplerate;
        playprogress().startframe.store(frame < 0x1p64 ? static_cast<std::uint64_t>(frame)
                                                       : std::numeric_limits<std::uint64_t>::max());
    }
    std::atomic<bool> statusdone{false};
    std::thread status;
    if (ui.status.terminal()) status = std::thread([&] { statusline(ui.status, statusdone); });
    // The player may end on a Stop that is still being carried out: let it
    // finish its lines before the process ends.
    const auto finish = [&] {
        done.store(true);
        statusdone.store(true);
        if (status.joinable()) status.join();
        for (int i = 0; i < 200 && stopping.load() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    PlayResult result = PlayResult::failed;
    try {
        result = runplayer(request, prebuffer);
    } catch (const std::exception& error) {
        console(error.what());
        finish();
        return fail(error.what());
    }
    finish();
    switch (result) {
    case PlayResult::played:
    case PlayResult::stopped: return 0;
    case PlayResult::empty: return fail("no sample data in " + file);
    case PlayResult::cut: return fail("the output stream ended before the file did");
    case PlayResult::refused: return fail("another playback is active");
    case PlayResult::failed: break;
    }
    return fail(ui.last().empty() ? "playback failed" : ui.last());
}

}  // namespace tovrin::cli
