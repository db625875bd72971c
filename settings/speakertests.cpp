#include "settings/speakertests.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>

#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "core/ui.h"
#include "playback/state.h"

namespace tovrin {
namespace {

// The test that is playing (or about to), as its SpeakerTest value; -1 when none.
std::atomic<int> playingtest{-1};
// Counts every Stop of the playing test. A test remembers the count as it
// starts; a change means Stop came. Its gate orders the start of the sound
// against Stop, so that a Stop that comes just before the sound starts is not
// lost.
std::atomic<std::uint64_t> teststops{0};
StopGate testgate(teststops);

TestButton buttonof(SpeakerTest test)
{
    switch (test) {
    case SpeakerTest::channels: return TestButton::channels;
    case SpeakerTest::levels: return TestButton::levels;
    case SpeakerTest::six: return TestButton::six;
    case SpeakerTest::output: return TestButton::output;
    }
    return TestButton::channels;
}

// Column `column` of block carries samples 0.. of the tone from frame `from` for `frames` frames.
void puttone(Block& block, int column, std::size_t from, std::size_t frames, double frequency)
{
    for (std::size_t i = 0; i < frames; ++i) block.row(from + i)[column] = tonesample(frequency, i);
}

// One part per pair: the pairs' tones one after the other, testpairframes each.
Block pairsignal(const std::vector<double>& tones)
{
    const int channels = static_cast<int>(2 * tones.size());
    Block block(testpairframes * tones.size(), channels);
    for (std::size_t pair = 0; pair < tones.size(); ++pair)
        for (int side = 0; side < 2; ++side)
            puttone(block, static_cast<int>(2 * pair) + side, pair * testpairframes, testpairframes, tones[pair]);
    return block;
}

std::string pairof(const std::vector<int>& outputs, std::size_t pair, const std::vector<int>& positions)
{
    return pairtext(outputs.at(2 * pair), outputs.at(2 * pair + 1), positions);
}

// What to try next with the back-end check box.
std::string backendadvice(BackendKind backend)
{
    return std::string(backend == BackendKind::alternative ? "untick" : "tick") + " the " +
           backendname(BackendKind::alternative) + " check box";
}

std::string channeladvice(BackendKind backend, const char* layout)
{
    return std::string("If you don't hear it properly, activate custom channel\nmapping and modify the ") + layout +
           " settings; or " + backendadvice(backend) + ". Make sure to hit 'Save settings' after making a change.";
}

Block testsignal(SpeakerTest test, const TestRoute& route)
{
    switch (test) {
    case SpeakerTest::channels: return channeltestsignal();
    case SpeakerTest::levels: return leveltestsignal();
    case SpeakerTest::six: return sixtestsignal();
    case SpeakerTest::output:
        // Primary: the output's own column; alternative: one column, placed by the channel list.
        return outputtestsignal(route.channels.empty() ? route.outputs.at(0) : 1, route.width);
    }
    return {};
}

// The output count of the primary back end's output target; 0 when unknown.
// A target the back end does not list is refused as its playback would refuse
// it, before a signal is made for it.
int targetoutputs()
{
    const std::optional<int> target = primarytarget();
    if (!target) return 0;
    for (const DeviceInfo& device : primarybackend().devices())
        if (device.index == *target) return device.maxoutputs;
    throw AudioError("no audio device with index " + std::to_string(*target));
}

// The playback of step 4, on the calling thread. False when Stop came before the sound started.
bool playtest(std::shared_ptr<const Block> signal, const TestRoute& route, std::uint64_t stops,
              const std::function<void()>& started)
{
    if (teststops.load() != stops) return false;
    if (activebackend() == BackendKind::primary) {
        PrimaryBackend& backend = primarybackend();
        backend.setsamplerate(testrate);
        const int chosen = devicechoice.load();
        if (chosen >= 0) {
            console("custom device " + std::to_string(chosen));
            backend.setdevice(chosen);
        } else {
            console("no custom device");
        }
        const bool began = testgate.start(stops, [&] {
            backend.play(std::move(signal), route.mapping, {.use = OneShotUse::test, .rate = testrate});
            // Once the sound has started: a device that refuses it has nothing announced.
            if (started) started();
        });
        if (!began) return false;
        if (!backend.wait(OneShotUse::test)) throw AudioError("the output stream ended before the test did");
        return true;
    }
    const std::optional<SinkInfo> sink = alternativetarget();
    if (!sink) throw AudioError("there is no output sink");
    if (!testgate.start(stops, [] {})) return false;
    AlternativeBackend& backend = alternativebackend();
    // Announced once the server has taken the stream: a sink that refuses it
    // has nothing announced. The playback heeds the back end's stops from
    // before this call on; a Stop that came between the check above and then
    // is passed on here again, as the first thing it sees.
    backend.play(*sink, *signal, testrate, route.channels, nullptr, OneShotUse::test, [&] {
        if (teststops.load() != stops)
            backend.stop(OneShotUse::test);
        else if (started)
            started();
    });
    return true;
}

}  // namespace

float tonesample(double frequency, std::size_t i)
{
    const double t = 8.0 * static_cast<double>(i) / static_cast<double>(testaxis - 1);
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * t));
}

Block channeltestsignal() { return pairsignal({hightone, lowtone}); }

Block sixtestsignal() { return pairsignal({hightone, middletone, lowtone}); }

Block leveltestsignal()
{
    Block block(4 * leveltoneframes + 3 * levelgapframes, 4);
    for (int column = 0; column < 4; ++column)
        puttone(block, column, static_cast<std::size_t>(column) * (leveltoneframes + levelgapframes), leveltoneframes,
                hightone);
    return block;
}

Block outputtestsignal(int output, int width)
{
    if (output < 1 || output > width) throw AudioError("there is no output " + std::to_string(output));
    Block block(outputtestframes, width);
    puttone(block, output - 1, 0, outputtestframes, hightone);
    return block;
}

TestRoute testroute(SpeakerTest test, BackendKind backend, int output, int deviceoutputs)
{
    TestRoute route;
    if (test == SpeakerTest::output) {
        if (output < 1) throw AudioError("there is no output " + std::to_string(output));
        // Refused before its signal is made: that holds a column for every
        // output up to this one.
        if (backend == BackendKind::primary && deviceoutputs > 0 && output > deviceoutputs)
            throw AudioError("the output device has no output " + std::to_string(output) + " (it has " +
                             std::to_string(deviceoutputs) + ")");
        route.outputs = {output};
        if (backend == BackendKind::alternative) {
            route.channels = {output - 1};
        } else if (output % 2 == 1 && (deviceoutputs <= 0 || output < deviceoutputs) &&
                   output < std::numeric_limits<int>::max()) {
            route.width = output + 1;
        } else {
            route.width = output;
        }
        return route;
    }
    const int channels = test == SpeakerTest::six ? 6 : 4;
    const std::vector<int> saved = channelmap1(channels);
    if (backend == BackendKind::alternative) {
        route.channels = channelmap0(channels);
        route.outputs = saved;
    } else if (chanmapper2()) {
        route.mapping = saved;
        route.outputs = saved;
    } else {
        for (int k = 1; k <= channels; ++k) route.outputs.push_back(k);
    }
    return route;
}

std::string testboxtext(SpeakerTest test, BackendKind backend, const std::vector<int>& outputs,
                        const std::vector<int>& positions)
{
    const auto pair = [&](std::size_t k) { return pairof(outputs, k, positions); };
    const auto output = [&](std::size_t k) { return outputtext(outputs.at(k), positions); };
    switch (test) {
    case SpeakerTest::channels:
        return "You should first hear high tone out of " + pair(0) +
               " ONLY (stereo pair #1) for about 4 seconds, and then a low tone out of " + pair(1) +
               " ONLY (stereo pair #2) for about 4 seconds.\n\n" + channeladvice(backend, "4.0") +
               "\n\nPress OK to continue";
    case SpeakerTest::six:
        return "You should first hear high tone out of " + pair(0) +
               " ONLY (stereo pair #1) for about 4 seconds, then a middle tone out of " + pair(1) +
               " ONLY (stereo pair #2) for about 4 seconds, and then a low tone out of " + pair(2) +
               " ONLY (stereo pair #3) for about 4 seconds.\n\n" + channeladvice(backend, "6.0") +
               "\n\nPress OK to continue";
    case SpeakerTest::levels:
        return "You should first hear high tone out of channel " + output(0) +
               " only, followed by the tone out of channel " + output(1) + " only; followed by channel " + output(2) +
               " only, followed by channel " + output(3) +
               " only. Make sure all the levels on your speaker pairs sound equal.\n\n If you are missing any "
               "channels, go to the Settings tab and adjust the custom channel mapping, or " +
               backendadvice(backend) + ". Make sure to click Save settings.\n\nClick OK to continue.";
    case SpeakerTest::output: break;
    }
    return {};
}

std::vector<TestPart> testparts(SpeakerTest test, const std::vector<int>& outputs, const std::vector<int>& positions)
{
    const double pair = static_cast<double>(testpairframes) / testrate;
    const auto on = [&](std::size_t k) { return pairof(outputs, k, positions); };
    switch (test) {
    case SpeakerTest::channels: return {{0, "high tone on outputs " + on(0)}, {pair, "low tone on outputs " + on(1)}};
    case SpeakerTest::six:
        return {{0, "high tone on outputs " + on(0)},
                {pair, "middle tone on outputs " + on(1)},
                {2 * pair, "low tone on outputs " + on(2)}};
    case SpeakerTest::levels: {
        std::vector<TestPart> parts;
        for (std::size_t k = 0; k < 4; ++k)
            parts.push_back({static_cast<double>(k * (leveltoneframes + levelgapframes)) / testrate,
                             "high tone on output " + outputtext(outputs.at(k), positions)});
        return parts;
    }
    case SpeakerTest::output: return {{0, "high tone on output " + outputtext(outputs.at(0), positions)}};
    }
    return {};
}

std::string_view testbuttontext(TestButton button, TestFace face)
{
    if (face == TestFace::running) return "Stop audio test";
    switch (button) {
    case TestButton::channels: return face == TestFace::start ? "Test 4.0 Channels" : "Test 4.0 audio";
    case TestButton::levels: return "Test 4.0 Levels";
    case TestButton::six: return "Test 6.0 Channels";
    case TestButton::output: return "Play on this output";
    }
    return {};
}

int testoutputcount()
{
    int outputs = 0;
    try {
        if (activebackend() == BackendKind::primary)
            outputs = targetoutputs();
        else if (const std::optional<SinkInfo> sink = alternativetarget())
            outputs = sink->channels;
    } catch (const std::exception&) {
        // Unknown: offer every output; playing names the problem.
    }
    return outputs < 1 ? outputtestmax : std::min(outputs, outputtestmax);
}

std::vector<std::string> testoutputentries()
{
    const int outputs = testoutputcount();
    const std::vector<int> positions = targetpositions();
    std::vector<std::string> entries;
    for (int k = 1; k <= outputs; ++k) entries.push_back(outputtext(k, positions));
    return entries;
}

bool speakertestactive() { return playingtest.load() >= 0; }

TestResult runspeakertest(SpeakerTest test, int output, const std::function<void()>& started, std::string* error)
{
    const TestButton button = buttonof(test);
    int idle = -1;
    if (!playingtest.compare_exchange_strong(idle, static_cast<int>(test))) {
        console("A speaker test is still playing; not starting another.");
        ui().infobox("Info", "A speaker test is still playing. Try again when it has ended.");
        return TestResult::refused;
    }
    struct Release {
        ~Release() { playingtest.store(-1); }
    } release;
    const std::uint64_t stops = teststops.load();

    if (test == SpeakerTest::channels) console("channel test");
    ui().settestbutton(button, TestFace::running);
    try {
        const BackendKind backend = activebackend();
        const bool onprimary = test == SpeakerTest::output && backend == BackendKind::primary;
        const TestRoute route = testroute(test, backend, output, onprimary ? targetoutputs() : 0);
        if (test == SpeakerTest::levels) console("level test");
        if (test == SpeakerTest::six) console("6.0 channel test");
        if (test == SpeakerTest::output) console("output test: output " + std::to_string(output));
        if (test != SpeakerTest::output)
            ui().askinfo("Info", testboxtext(test, backend, route.outputs, targetpositions()));

        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto signal = std::make_shared<const Block>(testsignal(test, route));
        const bool channeltest = test == SpeakerTest::channels || test == SpeakerTest::six;
        if (channeltest) console("starting test audio");
        const bool played = playtest(std::move(signal), route, stops, started);

        ui().settestbutton(button, TestFace::after);
        if (channeltest) console("Donezo with test audio");
        return played && teststops.load() == stops ? TestResult::played : TestResult::stopped;
    } catch (const std::exception& failure) {
        console("Something went wrong. Try a different audio device perhaps.");
        console(failure.what());
        if (error) *error = failure.what();
        // The level test's button keeps its stop face; its stop still resets it.
        if (test != SpeakerTest::levels) ui().settestbutton(button, TestFace::after);
        return TestResult::failed;
    }
}

void stopspeakertest(SpeakerTest test)
{
    if (test == SpeakerTest::channels) console("channel test");
    ui().settestbutton(buttonof(test), TestFace::after);
    testgate.stop([test] { return playingtest.load() == static_cast<int>(test); },
                  [] {
                      // The sound ends now on either back end, not only the button.
                      if (activebackend() == BackendKind::primary)
                          primarybackend().stop(OneShotUse::test);
                      else
                          alternativebackend().stop(OneShotUse::test);
                  });
}

void testaudio(int num, int num2, int output)
{
    if (num2 < 0 || num2 > 3) return;
    const auto test = static_cast<SpeakerTest>(num2);
    if (num == 0)
        runspeakertest(test, output);
    else
        stopspeakertest(test);
}

}  // namespace tovrin
