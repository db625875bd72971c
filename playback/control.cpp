// The transport actions and the pieces of control the players share.
#include "playback/control.h"
#include "playback/loadedfile.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "audio/backend.h"
#include "audio/streamtags.h"
#include "core/platform.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/consoletext.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"

namespace tovrin {

std::atomic<bool> buffervar{false};

namespace {

// The face the Play button shows now, so that a click knows what it means.
// Written through setbutton only, by whichever thread changes the transport
// (the GUI on a click, a player's worker as it starts and ends, Stop's
// worker); read by the click (playclick) and the media-player face
// (playbuttonface). Each store is followed by the button's own update, posted
// to the GUI thread in the same order.
std::atomic<PlayButton> buttonface{PlayButton::idle};

// The source of the files that follow (setnextfile); copied out by each Play.
std::mutex nextlock;
NextFile nextsource;

NextFile currentnextfile()
{
    const std::scoped_lock hold(nextlock);
    return nextsource;
}

// The Stop count as this thread's player found it just after its claim of the output.
thread_local std::uint64_t stopsatclaim = 0;
// Whether this thread's player has claimed the output (since runplayer began).
thread_local bool claimedhere = false;

PlayFile snapshot()
{
    const LoadedFile& loaded = loadedfile();
    return PlayFile{loaded.filename0, loaded.samplerate00, loaded.bitdepth00, loaded.numchan00, loaded.headsize00, {},
                    loaded.trackname};
}

}  // namespace

UnsupportedBitDepth::UnsupportedBitDepth(std::uint32_t bits)
    : std::runtime_error("unsupported bit depth: " + std::to_string(bits))
{
}

bool claimoutput()
{
    if (claimcurrentplay()) {
        stopsatclaim = playbackstate().stops.load();
        claimedhere = true;
        return true;
    }
    console("currentplay1");
    return false;
}

SampleCoding startcoding(std::uint32_t bits, const std::string& prefix)
{
    const SampleCoding coding{bytespersample(static_cast<int>(bits)), fullscale(static_cast<int>(bits))};
    if (coding.bytes == 0) throw UnsupportedBitDepth(bits);
    console(prefix + divisortext(coding.divisor));
    return coding;
}

void checkchannels(std::uint32_t numchan)
{
    if (numchan != 2 && numchan != 4 && numchan != 6)
        throw std::runtime_error("unsupported channel count: " + std::to_string(numchan));
}

PlayResult playerfailed(const std::string& line, const std::exception* error)
{
    console(line);
    if (error) console(error->what());
    ui().errorbox("Something went wrong.", error ? error->what() : std::string());
    // The controls go back to idle, so that the window does not show a song
    // playing that is not, and the next Play is taken. A Stop since this
    // thread's claim has reset them already, and a newer player may own the
    // output by now: then they are left alone.
    if (playbackstate().stops.load() == stopsatclaim) returntoidle();
    return PlayResult::failed;
}

void checksamplerate(std::uint32_t samplerate)
{
    if (!vornrateok(samplerate)) throw std::runtime_error(unsupportedrate(samplerate));
}

void setbutton(PlayButton state)
{
    buttonface.store(state);
    ui().setplaybutton(state);
}

bool showstart(const StopObserver& stop, const std::function<void()>& show)
{
    return playergate().start(stop.since(), show);
}

OneShotFollower::OneShotFollower(std::function<void(std::uint64_t)> seek, std::function<std::uint64_t()> played)
{
    thread_ = std::thread([this, seek = std::move(seek), played = std::move(played)] {
        while (!done_.load()) {
            if (const std::optional<std::uint64_t> to = takeseek()) {
                seek(*to);  // takeseek has moved the position there
            } else {
                playprogress().position.store(played());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

OneShotFollower::~OneShotFollower()
{
    done_.store(true);
    if (thread_.joinable()) thread_.join();
}

void returntoidle()
{
    // The Play button goes back to idle, so the pause goes too: a player that
    // ended while paused (its output went away) must not leave the next Play
    // playing silence.
    playbackstate().pauser.store(false);
    setbutton(PlayButton::idle);
    playbackstate().currentplay.store(0);
    ui().setlabel(Label::playlabel, "   Stopped");
}

PlayResult stoppedbeforestart(const StopObserver& stop)
{
    console("stopping");
    if (stop.countedby(stopsatclaim)) returntoidle();
    return PlayResult::stopped;
}

void capacitycheck(std::uint32_t numchan)
{
    const std::optional<int> target = primarytarget();
    if (!target) return;
    for (const DeviceInfo& device : primarybackend().devices()) {
        if (device.index != *target) continue;
        if (device.maxoutputs < 0 || static_cast<std::uint32_t>(device.maxoutputs) < numchan) {
            const char* first = "Youre playing a file with more channels than your current audio device supports.";
            const char* second = "Recommend to change your audio device or the program might break.";
            console(first);
            console(second);
            ui().infobox("Alert", std::string(first) + "\n" + second);
        }
        return;
    }
}

namespace {

// One file on the player the pre-buffer box and the active back end select.
PlayResult playone(const PlayFile& file, bool prebuffer)
{
    const PlayPressed pressed(file.pressed);
    const bool primary = activebackend() == BackendKind::primary;
    claimedhere = false;
    setsongname(!file.title.empty() ? file.title : std::filesystem::path(file.filename).filename().string());
    try {
        if (prebuffer)
            return (primary ? dovorn2 : dovorn2sc)(file.filename, file.samplerate, file.bits, file.numchan,
                                                   file.headsize);
        return (primary ? dostream1 : dovornstreamsc)(file.filename, file.samplerate, file.bits, file.numchan,
                                                      file.headsize);
    } catch (const UnsupportedBitDepth&) {
        // The player ended before it started: the controls go back to idle
        // (unless a Stop has done so), so that the next Play is taken.
        if (claimedhere && playbackstate().stops.load() == stopsatclaim) returntoidle();
        throw;
    }
}

}  // namespace

void setnextfile(NextFile source)
{
    const std::scoped_lock hold(nextlock);
    nextsource = std::move(source);
}

namespace {

// The run of files on this thread's player (runplayer): where the streaming
// producers ask for the file they join to the one ending.
struct FileRun {
    const NextFile* nextfile = nullptr;
    std::uint64_t pressed = 0;
    std::optional<PlayFile> pending = {};  // asked for by a producer, of another shape: played after
    bool exhausted = false;                // asked for, and nothing followed
};
thread_local FileRun* filerun = nullptr;

}  // namespace

std::optional<PlayFile> joinnext(const PlayFile& ending)
{
    FileRun* run = filerun;
    if (!run || !run->nextfile || !*run->nextfile || run->pending || run->exhausted) return std::nullopt;
    if (playbackstate().stops.load() != run->pressed) return std::nullopt;
    std::optional<PlayFile> next = (*run->nextfile)();
    if (!next) {
        run->exhausted = true;
        return std::nullopt;
    }
    next->pressed = run->pressed;
    if (next->samplerate != ending.samplerate || next->bits != ending.bits || next->numchan != ending.numchan) {
        run->pending = std::move(next);
        return std::nullopt;
    }
    setsongname(!next->title.empty() ? next->title : std::filesystem::path(next->filename).filename().string());
    return next;
}

PlayResult runplayer(const PlayFile& file, bool prebuffer, const NextFile& nextfile)
{
    // Stops count from the press of Play for every file of the run, so that a
    // Stop between two files ends it.
    const std::uint64_t pressed = file.pressed ? *file.pressed : playbackstate().stops.load();
    FileRun run{&nextfile, pressed};
    FileRun* const outer = filerun;
    filerun = &run;
    struct Restore {
        FileRun* outer;
        ~Restore() { filerun = outer; }
    } restore{outer};
    PlayFile current = file;
    while (true) {
        const PlayResult result = playone(current, prebuffer);
        if (result != PlayResult::played && result != PlayResult::empty) return result;
        if (!nextfile || playbackstate().stops.load() != pressed) return result;
        std::optional<PlayFile> next = std::move(run.pending);
        run.pending.reset();
        if (!next && !run.exhausted) next = nextfile();
        if (!next || playbackstate().stops.load() != pressed) return result;
        current = std::move(*next);
        current.pressed = pressed;
    }
}

void playvorn(const std::string& filename)
{
    PlayFile file = snapshot();
    file.filename = filename;
    playvorn(file);
}

void playvorn(const PlayFile& file)
{
    try {
        if (playbackstate().currentplay.load() == 1) {
            console("currentplay1");
            return;
        }
        if (file.filename.empty()) {
            console("Please open a .vorn file first.");
            return;
        }
        NextFile nextfile = currentnextfile();
        if (buffervar.load()) {
            std::thread([file, nextfile = std::move(nextfile)] {
                try {
                    runplayer(file, true, nextfile);
                } catch (const std::exception& error) {
                    console(error.what());
                } catch (...) {
                    console("unknown failure");
                }
            }).detach();
            return;
        }
        runplayer(file, false, nextfile);
    } catch (const std::exception& error) {
        console("Something went wrong read1");
        console(error.what());
    }
}

void startplay()
{
    PlayFile file = snapshot();
    file.pressed = playbackstate().stops.load();
    std::thread([file] {
        try {
            playvorn(file);
        } catch (const std::exception& error) {
            console(error.what());
        } catch (...) {
        }
    }).detach();
}

PlayButton playbuttonface() { return buttonface.load(); }

void replay()
{
    PlayFile file = snapshot();
    std::thread([file]() mutable {
        try {
            if (playbackstate().currentplay.load() == 1 || playprogress().playing.load()) endvorn(0);
            file.pressed = playbackstate().stops.load();
            playvorn(file);
        } catch (const std::exception& error) {
            console(error.what());
        } catch (...) {
        }
    }).detach();
}

void playclick()
{
    switch (buttonface.load()) {
    case PlayButton::idle: startplay(); break;
    case PlayButton::streaming: pausetime(Pause::pause); break;
    case PlayButton::paused: pausetime(Pause::resume); break;
    }
}

void pausetime(Pause num)
{
    if (num == Pause::pause) {
        playbackstate().pauser.store(true);
        ui().setlabel(Label::playlabel, "   Paused");
        setbutton(PlayButton::paused);
    } else {
        playbackstate().pauser.store(false);
        ui().setlabel(Label::playlabel, "   Playing");
        setbutton(PlayButton::streaming);
    }
}

void endvorn(int)
{
    PlaybackState& state = playbackstate();
    // A player's start is shown either before this reset or not at all
    // (showstart): it sees this Stop counted.
    playergate().stop([&state] {
        state.pauser.store(false);
        setbutton(PlayButton::idle);
        state.stopper.store(1);
        return true;
    });
    state.currentplay.store(0);
    if (state.streamer.load() == PlayerKind::prebuffer && activebackend() == BackendKind::primary) {
        try {
            primarybackend().stop();
            state.streamer.store(PlayerKind::none);
        } catch (const std::exception&) {
            console("couldnt stop pre-buffered playback");
        }
    }
    if (activebackend() == BackendKind::alternative) alternativebackend().stop();
    state.q.empty();
    progressend();
    console(std::string("Ended ") + platform::name() + " playback");
    ui().setlabel(Label::playlabel, "   Stopped");
}

void stopclick()
{
    std::thread([] {
        try {
            endvorn(0);
        } catch (const std::exception& error) {
            console(error.what());
        } catch (...) {
        }
    }).detach();
}

void volumechange(std::string_view entry)
{
    static constexpr std::pair<std::string_view, double> factors[] = {
        {"100%", 1.0}, {"80%", 0.8}, {"60%", 0.6}, {"40%", 0.4}, {"20%", 0.2}, {"0%", 0.0},
    };
    for (const auto& [text, factor] : factors) {
        if (text != entry) continue;
        playbackstate().volumevar.store(factor);
        // Not printf: the window runs in the user's locale, which may write "0,8".
        char line[16];
        const auto written = std::to_chars(line, line + sizeof line, factor, std::chars_format::fixed, 1);
        console(std::string(line, written.ptr));
        return;
    }
}

}  // namespace tovrin
