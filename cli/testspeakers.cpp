// vorn test-speakers: the Settings tab's speaker tests from the command line,
// through the same code. Announces each part as it begins ("high tone on
// outputs 1-2"). Exits 0 when the test has played (or Ctrl+C stopped it), 1
// with the reason when it could not play, 2 on a wrong command line.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "cli/commands.h"
#include "cli/consoleui.h"
#include "core/terminal.h"
#include "settings/speakertests.h"

namespace tovrin::cli {

namespace {

const char* testusage =
    "usage: vorn test-speakers [--soundcard] [--device N] [--map 1,2,5,6] [--levels | --six | --output N]\n"
    "\n"
    "Without a test option, the 4.0 channel test: a high tone on the first pair of\n"
    "outputs for 4 s, then a low tone on the second pair.\n"
    "\n"
    "  --levels           the 4.0 level test: the high tone on each of the four\n"
    "                     channels in turn\n"
    "  --six              the 6.0 channel test: high, middle and low tone on the\n"
    "                     three pairs, 4 s each\n"
    "  --output N         2 s of the high tone on output N alone, whatever the maps\n"
    "  --soundcard        play through PulseAudio instead of PortAudio\n"
    "  --device N         the output device (or sink) at index N of 'vorn devices'\n"
    "  --map LIST         the 4.0 map (6.0 with --six), as saved with the custom\n"
    "                     mapping switch on\n";

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vorn test-speakers: %s\n", forstream(stderr, reason).c_str());
    return 1;
}

int usageerror(const std::string& reason)
{
    std::fprintf(stderr, "vorn test-speakers: %s\n%s", forstream(stderr, reason).c_str(), testusage);
    return 2;
}

// Saves the map given by --map for a test of `channels` channels, with the
// custom mapping switch on. Returns the reason when it cannot.
std::optional<std::string> savemap(const std::string& text, int channels)
{
    std::size_t count = 0;
    const std::string entry = mapentry(text, count);
    if (entry.empty()) return "--map takes a list of output channels such as 1,2,5,6";
    if (count != static_cast<std::size_t>(channels))
        return "--map lists " + std::to_string(count) + " channels but the test plays " + std::to_string(channels);
    return savemapentry(text, entry, channels);
}

// Writes each part's line when its time comes, from the start of the sound
// until the test ends.
class Announcer {
public:
    explicit Announcer(std::vector<TestPart> parts) : parts_(std::move(parts)) {}
    ~Announcer() { finish(); }

    void start()
    {
        thread_ = std::thread([this] {
            const auto began = std::chrono::steady_clock::now();
            std::unique_lock lock(lock_);
            for (const TestPart& part : parts_) {
                const auto at = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(part.at));
                if (wake_.wait_until(lock, at, [this] { return ended_; })) return;
                console(part.text);
            }
        });
    }

    void finish()
    {
        {
            std::lock_guard hold(lock_);
            ended_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::vector<TestPart> parts_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace

int testspeakers(const Args& args)
{
    bool soundcard = false;
    std::optional<long> device, output;
    std::optional<SpeakerTest> chosen;
    std::optional<std::string> map;  // given, even empty
    const auto choose = [&](SpeakerTest test) {
        if (chosen) return false;
        chosen = test;
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(testusage, stdout);
            return 0;
        } else if (arg == "--soundcard" || arg == "-s") {
            soundcard = true;
        } else if (arg == "--levels" || arg == "--six") {
            if (!choose(arg == "--levels" ? SpeakerTest::levels : SpeakerTest::six))
                return usageerror("give one of --levels, --six and --output");
        } else if (arg == "--device" || arg == "--map" || arg == "--output") {
            if (i + 1 >= args.size()) return usageerror(arg + " needs a value");
            const std::string& text = args[++i];
            if (arg == "--map") {
                map = text;
                continue;
            }
            long number = 0;
            if (!parseint(text, number) || number < (arg == "--output" ? 1 : 0))
                return usageerror(arg + (arg == "--output" ? " takes an output number from 1, not '"
                                                           : " takes a number, not '") +
                                  text + "'");
            if (arg == "--device") {
                device = number;
            } else {
                if (!choose(SpeakerTest::output)) return usageerror("give one of --levels, --six and --output");
                output = number;
            }
        } else {
            return usageerror("unknown argument '" + arg + "'");
        }
    }
    const SpeakerTest test = chosen.value_or(SpeakerTest::channels);

    // Ctrl+C reaches one thread, which runs Stop; every other thread, the back
    // ends' included, starts with it blocked.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    // A broken pipe on standard output fails the writes, as in vorn play: the
    // test plays on, and the exit status says that its lines were lost.
    sigset_t brokenpipe;
    sigemptyset(&brokenpipe);
    sigaddset(&brokenpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenpipe, nullptr);

    // Never destroyed: the Stop of a signal may still write through it at exit.
    [[maybe_unused]] ConsoleUi& ui = *new ConsoleUi;
    const BackendKind backend = soundcard ? BackendKind::alternative : BackendKind::primary;
    setactivebackend(backend);
    if (device) devicechoice.store(static_cast<int>(*device));
    if (map && test != SpeakerTest::output)
        if (const auto reason = savemap(*map, test == SpeakerTest::six ? 6 : 4)) return fail(*reason);

    const int on = static_cast<int>(output.value_or(0));
    Announcer announcer(testparts(test, testroute(test, backend, on).outputs, targetpositions()));
    // Process-wide: the threads below may outlive this frame.
    static std::atomic<bool> done{false};
    static std::atomic<bool> stopped{false};
    std::thread([interrupt, test] {
        int which = 0;
        if (sigwait(&interrupt, &which) != 0) return;
        // Stop runs beside this thread: closing an output waits for the sound
        // server, which may not answer (stalled), and the process must end
        // all the same.
        std::thread([test] {
            stopspeakertest(test);
            stopped.store(true);
        }).detach();
        // A one-shot on PulseAudio cannot be interrupted, and a Stop held up
        // by the server keeps the test (and the exit) waiting: ending the
        // process ends them.
        for (int i = 0; i < 40 && (!done.load() || !stopped.load()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done.load() || !stopped.load()) {
            std::fflush(stdout);
            _exit(0);
        }
    }).detach();

    std::string error;
    const TestResult result = runspeakertest(test, on, [&announcer] { announcer.start(); }, &error);
    announcer.finish();
    done.store(true);
    switch (result) {
    case TestResult::played:
    case TestResult::stopped: return 0;
    case TestResult::refused: return fail("another speaker test is playing");
    case TestResult::failed: break;
    }
    return fail(error.empty() ? "the test could not play" : error);
}

}  // namespace tovrin::cli
