// vorn play: plays a .vorn file through the same players as the window.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "audio/routing.h"
#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "core/terminal.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/queue.h"
#include "playback/state.h"

namespace tovrin::cli {

namespace {

const Command command{
    "play",
    "usage: vorn play [-q] [--soundcard] [--prebuffer] [--device D] [--volume PERCENT] [--map 1,2,5,6]\n"
    "                 [--start POSITION] FILE...\n",
    "\n"
    "  -s, --soundcard    play through PulseAudio instead of PortAudio\n"
    "  --prebuffer        decode the whole file before playback\n"
    "  --device D         the output device (or sink): its index in 'vorn devices',\n"
    "                     its name as listed there, or a part of the name only it has\n"
    "  --volume PERCENT   100, 80, 60, 40, 20 or 0\n"
    "  --map LIST         the 1-based output channel of each file channel, as saved\n"
    "                     with the custom mapping switch on\n"
    "  --start POSITION   start there: seconds (75, 75.5) or minutes and seconds (1:15)\n"
    "  -q, --quiet        no diagnostics, only errors\n"
    "\n"
    "What it does goes to standard error; on a terminal also the position (and the\n"
    "loading of --prebuffer). A FILE of - is standard input, read whole first.\n"
    "Several files play one after another; --map and --start apply to the first.\n"};

int fail(const std::string& reason) { return failure(command.name, reason); }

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

namespace {

struct PlayArgs {
    bool soundcard = false, prebuffer = false;
    std::optional<std::string> device, map;  // given, even empty
    std::optional<long> volume;
    std::optional<double> start;
    std::vector<std::string> files;
};

// The options into a; the status to end with when the command stops here.
std::optional<int> parseplay(const Args& args, PlayArgs& a)
{
    using Problem = std::optional<std::string>;
    const Parsed parsed =
        parseoptions(command, args,
                     {{"soundcard", 's', false, [&](const std::string&) { return a.soundcard = true, Problem(); }},
                      {"prebuffer", 0, false, [&](const std::string&) { return a.prebuffer = true, Problem(); }},
                      {"device", 0, true, [&](const std::string& v) { return a.device = v, Problem(); }},
                      {"map", 0, true, [&](const std::string& v) { return a.map = v, Problem(); }},
                      {"volume", 0, true,
                       [&](const std::string& v) -> Problem {
                           long percent = -1;
                           if (!parseint(v, percent) || percent < 0 || percent > 100 || percent % 20 != 0)
                               return "--volume takes 100, 80, 60, 40, 20 or 0";
                           a.volume = percent;
                           return std::nullopt;
                       }},
                      {"start", 0, true, [&](const std::string& v) -> Problem {
                           a.start = parsetime(v);
                           if (!a.start) return "--start takes seconds or m:ss, not '" + v + "'";
                           return std::nullopt;
                       }}});
    if (parsed.exit) return parsed.exit;
    if (parsed.operands.empty()) return usageerror(command, "");
    for (const std::string& file : parsed.operands)
        if (file.empty()) return usageerror(command, "an empty file name");
    a.files = parsed.operands;
    return std::nullopt;
}

// Saves the map of --map for the loaded file; the reason when it cannot.
std::optional<std::string> applymap(const std::string& text, std::uint64_t channels)
{
    std::size_t count = 0;
    const std::string entry = mapentry(text, count);
    if (entry.empty()) return "--map takes a list of output channels such as 1,2,5,6";
    if (count != channels)
        return "--map lists " + std::to_string(count) + " channels but the file has " + std::to_string(channels);
    return savemapentry(text, entry, static_cast<int>(channels));
}

// Runs the player for the loaded file until it ends; the exit status.
int playloaded(ConsoleUi& ui, const PlayArgs& a, std::uint64_t pressed, const NextFile& nextfile)
{
    const LoadedFile& loaded = loadedfile();
    const PlayFile request{loaded.filename0, loaded.samplerate00, loaded.bitdepth00,
                           loaded.numchan00, loaded.headsize00,   pressed,
                           loaded.trackname};
    // A header may claim millions of channels, which no player takes (it says
    // so): a line for each of them would take seconds and hundreds of megabytes.
    if (request.numchan <= streamchannelsmax) {
        const PlayMode mode = playmode(activebackend(), a.prebuffer);
        const std::vector<int> outputs = routing(mode, static_cast<int>(request.numchan));
        const std::vector<int> positions = targetpositions();
        console(routingline(outputs, positions));
        noteonce(sixnote(outputs, positions, mode, chanmapper2(), NoteFor::tool));
    }
    if (a.start) {
        // A frame past any file when it does not fit: the players clamp it to the end.
        const double frame = *a.start * request.samplerate;
        playprogress().startframe.store(frame < 0x1p64 ? static_cast<std::uint64_t>(frame)
                                                       : std::numeric_limits<std::uint64_t>::max());
    }
    std::atomic<bool> statusdone{false};
    std::thread status;
    if (ui.status.terminal()) status = std::thread([&] { statusline(ui.status, statusdone); });
    // The player may end on a Stop that is still being carried out: let it
    // finish its lines before the process ends.
    const auto finish = [&] {
        statusdone.store(true);
        if (status.joinable()) status.join();
        stopended();
    };
    PlayResult result = PlayResult::failed;
    try {
        result = runplayer(request, a.prebuffer, nextfile);
    } catch (const std::exception& error) {
        console(error.what());
        finish();
        return fail(error.what());
    }
    finish();
    switch (result) {
    case PlayResult::played:
    case PlayResult::stopped: return 0;
    case PlayResult::empty: return fail("no sample data in " + loadedfile().filename0);
    case PlayResult::cut: return fail("the output stream ended before the file did");
    case PlayResult::refused: return fail("another playback is active");
    case PlayResult::failed: break;
    }
    return fail(ui.last().empty() ? "playback failed" : ui.last());
}

}  // namespace

int play(const Args& args)
{
    PlayArgs a;
    if (const std::optional<int> status = parseplay(args, a)) return *status;
    setconsolestream(stderr, quiet());
    // A signal reaches one thread, which runs Stop; every other thread, the
    // back ends' included, starts with it blocked. That thread shares nothing
    // with this function's frame: a late signal may come after play() has returned.
    const std::uint64_t pressed = playbackstate().stops.load();  // this is Play: any Stop from now on ends it
    stoponinterrupts([] { endvorn(0); });

    // Never destroyed: the signal thread may still write through it at exit.
    ConsoleUi& ui = *new ConsoleUi;
    setactivebackend(a.soundcard ? BackendKind::alternative : BackendKind::primary);
    // The library and the connection come while the header is read.
    if (a.soundcard && !a.device) warmalternative();
    if (a.device)
        if (const auto problem = choosedevice(*a.device, a.soundcard)) return usageerror(command, *problem);
    if (a.volume) volumechange(volumeentry(*a.volume));
    std::vector<std::string> files;
    for (const std::string& named : a.files) {
        files.push_back(named == "-" ? standardinput() : named);
        if (files.back().empty()) return 1;
    }
    // Every file is read before the first plays, so that a bad one in the
    // list is found at once, not after the songs before it.
    for (std::size_t i = 1; i < files.size(); ++i) {
        const DecodedHeader read = decodeheader(files[i]);
        if (!read.ok()) return fail(files[i] + ": " + read.error);
    }
    const std::string& file = files.front();
    if (!getvorninfo(file, Doer::header)) return fail(ui.last().empty() ? "cannot read " + file : ui.last());
    if (a.map)
        if (const auto reason = applymap(*a.map, loadedfile().numchan00)) return fail(*reason);
    // The files after the first, asked for on the player's worker as each one
    // ends; one whose header does not read is passed over with its reason.
    // Never destroyed: the player's worker may outlive play(). Held by a
    // static pointer, so that the leak checker sees it is still reachable.
    static PlayQueue* const kept = new PlayQueue;
    PlayQueue& queue = *kept;
    queue.replace(files);
    const NextFile nextfile = [&queue] { return queue.playnext(); };
    return playloaded(ui, a, pressed, nextfile);
}

}  // namespace tovrin::cli
