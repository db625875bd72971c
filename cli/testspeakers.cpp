// vorn test-speakers: the Settings tab's speaker tests from the command line,
// through the same code. Announces each part as it begins ("high tone on
// outputs 1-2"). Exits 0 when the test has played (or a signal stopped it), 1
// with the reason when it could not play, 2 on a wrong command line.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "core/terminal.h"
#include "settings/speakertests.h"

namespace tovrin::cli {

namespace {

const Command command{
    "test-speakers",
    "usage: vorn test-speakers [-q] [--soundcard] [--device D] [--map 1,2,5,6] [--levels | --six | --output N]\n",
    "\n"
    "Without a test option, the 4.0 channel test: a high tone on the first pair of\n"
    "outputs for 4 s, then a low tone on the second pair.\n"
    "\n"
    "  --levels           the 4.0 level test: the high tone on each of the four\n"
    "                     channels in turn\n"
    "  --six              the 6.0 channel test: high, middle and low tone on the\n"
    "                     three pairs, 4 s each\n"
    "  --output N         2 s of the high tone on output N alone, whatever the maps\n"
    "  -s, --soundcard    play through PulseAudio instead of PortAudio\n"
    "  --device D         the output device (or sink): its index in 'vorn devices',\n"
    "                     its name as listed there, or a part of the name only it has\n"
    "  --map LIST         the 4.0 map (6.0 with --six), as saved with the custom\n"
    "                     mapping switch on\n"
    "  -q, --quiet        no diagnostics, only errors\n"
    "\n"
    "Each part is announced on standard error as it begins.\n"};

int fail(const std::string& reason) { return failure(command.name, reason); }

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

namespace {

struct TestArgs {
    bool soundcard = false;
    std::optional<std::string> device, map;  // given, even empty
    std::optional<SpeakerTest> chosen;
    long output = 0;
};

// The options into a; the status to end with when the command stops here.
std::optional<int> parsetest(const Args& args, TestArgs& a)
{
    using Problem = std::optional<std::string>;
    const auto choose = [&](SpeakerTest test) -> Problem {
        if (a.chosen) return "give one of --levels, --six and --output";
        a.chosen = test;
        return std::nullopt;
    };
    const Parsed parsed =
        parseoptions(command, args,
                     {{"soundcard", 's', false, [&](const std::string&) { return a.soundcard = true, Problem(); }},
                      {"levels", 0, false, [&](const std::string&) { return choose(SpeakerTest::levels); }},
                      {"six", 0, false, [&](const std::string&) { return choose(SpeakerTest::six); }},
                      {"output", 0, true,
                       [&](const std::string& v) -> Problem {
                           if (parseint(v, a.output) && a.output >= 1) return choose(SpeakerTest::output);
                           return "--output takes an output number from 1, not '" + v + "'";
                       }},
                      {"device", 0, true, [&](const std::string& v) { return a.device = v, Problem(); }},
                      {"map", 0, true, [&](const std::string& v) { return a.map = v, Problem(); }}});
    if (parsed.exit) return parsed.exit;
    if (!parsed.operands.empty()) return usageerror(command, "unknown argument '" + parsed.operands[0] + "'");
    return std::nullopt;
}

}  // namespace

int testspeakers(const Args& args)
{
    TestArgs a;
    if (const std::optional<int> status = parsetest(args, a)) return *status;
    const SpeakerTest test = a.chosen.value_or(SpeakerTest::channels);
    setconsolestream(stderr, quiet());
    // A signal reaches one thread, which runs Stop; every other thread, the
    // back ends' included, starts with it blocked.
    static SpeakerTest running = test;  // for the stop, which may outlive this frame
    running = test;
    stoponinterrupts([] { stopspeakertest(running); });

    // Never destroyed: the Stop of a signal may still write through it at exit.
    [[maybe_unused]] ConsoleUi& ui = *new ConsoleUi;
    const BackendKind backend = a.soundcard ? BackendKind::alternative : BackendKind::primary;
    setactivebackend(backend);
    if (a.device)
        if (const auto problem = choosedevice(*a.device, a.soundcard)) return usageerror(command, *problem);
    if (a.map && test != SpeakerTest::output)
        if (const auto reason = savemap(*a.map, test == SpeakerTest::six ? 6 : 4)) return fail(*reason);

    const int on = static_cast<int>(a.output);
    Announcer announcer(testparts(test, testroute(test, backend, on).outputs, targetpositions()));
    std::string error;
    const TestResult result = runspeakertest(
        test, on, [&announcer] { announcer.start(); }, &error);
    announcer.finish();
    stopended();
    switch (result) {
    case TestResult::played:
    case TestResult::stopped: return 0;
    case TestResult::refused: return fail("another speaker test is playing");
    case TestResult::failed: break;
    }
    return fail(error.empty() ? "the test could not play" : error);
}

}  // namespace tovrin::cli
