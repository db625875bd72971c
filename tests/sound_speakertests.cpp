// The speaker tests and vorn test-speakers, heard at the test server's sink:
// which outputs carry which tone, when, and for how long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/meters.h"
#include "playback/control.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "settings/speakertests.h"
#include "support/monitor.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/vornfile.h"
#include "support/vorntool.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::monitorrate;
using test::MonitorRecorder;
using test::usetestserver;
using Clock = std::chrono::steady_clock;

constexpr float audible = 0.05f;  // well above the resampler's noise, well below the tones' 0.5

// Frames from the first audible frame to the last, on one channel.
std::pair<std::size_t, std::size_t> audiblerun(const Block& r, int channel)
{
    std::size_t first = r.frames, last = 0;
    for (std::size_t f = 0; f < r.frames; ++f)
        if (std::fabs(r.row(f)[channel]) > audible) {
            first = std::min(first, f);
            last = f + 1;
        }
    return {first, last};
}

// One part of a test, in the order played: a tone on these sink channels
// (0-based) for this long.
struct Heard {
    std::set<int> channels;
    double frequency;
    double seconds;
};

// What a channel carried over [from, to): its peak, its frequency from the
// median period between rising zero crossings, and its number of periods. A
// busy machine may let the device underrun, which stretches the sound with
// silence but loses nothing, so lengths are counted in periods, not frames.
struct Tone {
    float peak = 0;
    double frequency = 0;
    std::size_t periods = 0;
};

Tone measure(const Block& r, int channel, std::size_t from, std::size_t to)
{
    Tone tone;
    std::vector<double> crossings;
    for (std::size_t f = from; f < to; ++f) {
        const float b = r.row(f)[channel];
        tone.peak = std::max(tone.peak, std::fabs(b));
        const float a = f > from ? r.row(f - 1)[channel] : 0.0f;
        if (f > from && a < 0 && b >= 0) crossings.push_back(static_cast<double>(f - 1) + a / (a - b));
    }
    if (crossings.size() < 3) return tone;
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    tone.frequency = monitorrate / periods[periods.size() / 2];
    tone.periods = crossings.size();
    return tone;
}

// The parts arrive one after the other, each on its channels only, at the
// test level (0.5 peak), at its frequency, for its length (within 1%); every
// other channel stays silent throughout.
testing::AssertionResult heardas(const Block& r, const std::vector<Heard>& parts)
{
    std::set<int> used;
    std::size_t previousend = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Heard& part = parts[p];
        std::size_t end = 0;
        for (int c : part.channels) {
            used.insert(c);
            const auto [from, to] = audiblerun(r, c);
            if (from >= to)
                return testing::AssertionFailure() << "part " << p + 1 << ": nothing on sink channel " << c + 1;
            if (from < previousend)
                return testing::AssertionFailure()
                       << "part " << p + 1 << ": sink channel " << c + 1 << " sounded before the part before it ended";
            const Tone tone = measure(r, c, from, to);
            const double periods = part.frequency * part.seconds;
            if (tone.peak < 0.45f || tone.peak > 0.55f ||
                std::fabs(tone.frequency - part.frequency) > part.frequency / 100 ||
                std::fabs(static_cast<double>(tone.periods) - periods) > periods / 100 + 2)
                return testing::AssertionFailure()
                       << "part " << p + 1 << ", sink channel " << c + 1 << ": peak " << tone.peak << ", "
                       << tone.frequency << " Hz, " << tone.periods << " periods; want 0.5, " << part.frequency
                       << " Hz, " << periods << " periods";
            end = std::max(end, to);
        }
        previousend = end;
    }
    for (int c = 0; c < r.channels; ++c) {
        if (used.count(c)) continue;
        const Tone tone = measure(r, c, 0, r.frames);
        if (tone.peak > 0.005f) return testing::AssertionFailure() << "sink channel " << c + 1 << " was not silent";
    }
    return testing::AssertionSuccess();
}

// Frames at the sink for frames at the test rate.
double atsink(std::size_t frames) { return static_cast<double>(frames) * monitorrate / testrate; }

class SoundSpeakerTests : public testing::Test {
protected:
    void SetUp() override
    {
        resetchannelmaps();
        devicechoice.store(-1);
        setactivebackend(BackendKind::primary);
    }
    void TearDown() override { SetUp(); }

    // Runs a test to its end while the sink is recorded.
    Block record(SpeakerTest which, int output = 0)
    {
        MonitorRecorder recorder;
        recorder.start();
        EXPECT_EQ(runspeakertest(which, output), TestResult::played);
        std::this_thread::sleep_for(300ms);
        return recorder.stop();
    }

    test::RecordingUi ui;
};

struct ChannelCase {
    const char* name;
    SpeakerTest test;
    BackendKind backend;
    bool custom;
    const char* entry;  // the 4.0 or 6.0 map saved
    int output;         // the one-output test's output
    std::vector<Heard> heard;
    const char* boxnames;  // what the box must say, "" for none
};

TEST_F(SoundSpeakerTests, TonesLandWhereTheRoutingSays)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const auto P = BackendKind::primary;
    const auto A = BackendKind::alternative;
    const ChannelCase cases[] = {
        {"4.0 primary mapped",
         SpeakerTest::channels,
         P,
         true,
         "[1,2,5,6]",
         0,
         {{{0, 1}, 1000, 4}, {{4, 5}, 120, 4}},
         "a low tone out of 5-6 (front center, LFE) ONLY"},
        {"4.0 primary switch off",
         SpeakerTest::channels,
         P,
         false,
         "[1,2,5,6]",
         0,
         {{{0, 1}, 1000, 4}, {{2, 3}, 120, 4}},
         "a low tone out of 3-4 (rear left, rear right) ONLY"},
        {"4.0 alternative",
         SpeakerTest::channels,
         A,
         false,
         "[3,4,5,6]",
         0,
         {{{2, 3}, 1000, 4}, {{4, 5}, 120, 4}},
         "high tone out of 3-4 (rear left, rear right) ONLY (stereo pair #1) for about 4 seconds, and then a low "
         "tone out of 5-6 (front center, LFE) ONLY"},
        {"6.0 primary mapped",
         SpeakerTest::six,
         P,
         true,
         "[1,2,5,6,7,8]",
         0,
         {{{0, 1}, 1000, 4}, {{4, 5}, 440, 4}, {{6, 7}, 120, 4}},
         "a low tone out of 7-8 (side left, side right) ONLY"},
        {"one output primary", SpeakerTest::output, P, true, "[1,2,3,4]", 7, {{{6}, 1000, 2}}, ""},
        {"one output alternative", SpeakerTest::output, A, false, "[3,4,5,6]", 2, {{{1}, 1000, 2}}, ""},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        usetestserver(c.backend);
        const bool six = c.test == SpeakerTest::six;
        applychannelmaps(c.custom, "[1,2]", six ? "[1,2,3,4]" : c.entry, six ? c.entry : "[1,2,3,4,5,6]");
        const Block recording = record(c.test, c.output);
        EXPECT_TRUE(heardas(recording, c.heard));

        const auto boxes = ui.boxes();
        if (*c.boxnames) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, "Info");
            EXPECT_NE(boxes[0].second.find(c.boxnames), std::string::npos) << boxes[0].second;
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        const TestButton button = c.test == SpeakerTest::output ? TestButton::output
                                  : six                         ? TestButton::six
                                                                : TestButton::channels;
        EXPECT_EQ(ui.testfaces(button), (std::vector<TestFace>{TestFace::running, TestFace::after}));
    }
}

// Four segments of 50100 frames, one per output in the order of the map, 3800
// silent frames apart.
TEST_F(SoundSpeakerTests, LevelTestPlaysEachOutputInTurn)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::primary);
    applychannelmaps(true, "[1,2]", "[3,4,5,6]", "[1,2,3,4,5,6]");
    const Block recording = record(SpeakerTest::levels);
    const int order[] = {2, 3, 4, 5};
    std::vector<Heard> heard;
    for (int k = 0; k < 4; ++k) heard.push_back({{order[k]}, 1000, static_cast<double>(leveltoneframes) / testrate});
    EXPECT_TRUE(heardas(recording, heard));
    // The silence between two segments, within a period of the tone at each
    // end (an underrun could only lengthen it).
    for (int k = 1; k < 4; ++k) {
        const std::size_t gap = audiblerun(recording, order[k]).first - audiblerun(recording, order[k - 1]).second;
        EXPECT_GT(static_cast<double>(gap), atsink(levelgapframes) - 100) << k;
    }
    EXPECT_TRUE(ui.hasline("level test"));
    EXPECT_TRUE(ui.hasline("custom device " + std::to_string(devicechoice.load())));
}

// Frames from the mark to the last audible frame of any channel; 0 when
// nothing sounded after the mark.
std::size_t soundedafter(const Block& r, std::size_t mark)
{
    std::size_t last = 0;
    for (int c = 0; c < r.channels; ++c) last = std::max(last, audiblerun(r, c).second);
    return last > mark ? last - mark : 0;
}

// Stop ends every test's sound within 150 ms on either back end, heard at
// the sink, and the test comes back as stopped with its button reset.
TEST_F(SoundSpeakerTests, StopEndsTheSoundAtOnce)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const struct {
        SpeakerTest test;
        TestButton button;
        int output;
    } tests[] = {{SpeakerTest::channels, TestButton::channels, 0},
                 {SpeakerTest::levels, TestButton::levels, 0},
                 {SpeakerTest::six, TestButton::six, 0},
                 {SpeakerTest::output, TestButton::output, 3}};
    for (const BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        for (const auto& t : tests) {
            SCOPED_TRACE(std::string(backend == BackendKind::primary ? "primary, " : "alternative, ") +
                         std::string(testbuttontext(t.button, TestFace::start)));
            ui.clear();
            usetestserver(backend);
            MonitorRecorder recorder;
            recorder.start();
            std::promise<void> sounding;
            auto worker = std::async(std::launch::async,
                                     [&] { return runspeakertest(t.test, t.output, [&] { sounding.set_value(); }); });
            ASSERT_EQ(sounding.get_future().wait_for(5s), std::future_status::ready);
            std::this_thread::sleep_for(700ms);  // well into the first tone, which lasts longer
            stopspeakertest(t.test);
            const std::size_t mark = recorder.recorded();
            ASSERT_EQ(worker.wait_for(1s), std::future_status::ready);
            EXPECT_EQ(worker.get(), TestResult::stopped);
            std::this_thread::sleep_for(500ms);
            const Block recording = recorder.stop();
            Block before = recording;
            before.frames = std::min(mark, recording.frames);
            EXPECT_GT(soundedafter(before, 0), 0u) << "nothing sounded before Stop";
            EXPECT_LT(static_cast<double>(soundedafter(recording, mark)), 0.15 * monitorrate)
                << "the sound went on after Stop";
            EXPECT_EQ(ui.testfaces(t.button),
                      (std::vector<TestFace>{TestFace::running, TestFace::after, TestFace::after}));
            EXPECT_FALSE(speakertestactive());
            if (t.test == SpeakerTest::channels) {
                EXPECT_EQ(ui.lines().back(), "Donezo with test audio");
            }
        }
    }
}

// A test started during a pre-buffered song plays beside it on either back
// end: the song goes on, and the Player's Stop ends the song but not the test.
TEST_F(SoundSpeakerTests, TestAndPrebufferedSongPlaySideBySide)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = test::writesignal("beside.vorn", test::testsignal(20 * monitorrate, 2), monitorrate);
    for (const BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SCOPED_TRACE(backend == BackendKind::primary ? "primary" : "alternative");
        test::resetforTests();
        usetestserver(backend);
        MonitorRecorder recorder;
        recorder.start();
        const auto began = Clock::now();
        auto song = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 24, 2, 50, {}}, true);
        });
        const auto playing = Clock::now() + 5s;
        while (!playprogress().playing.load() && Clock::now() < playing) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(playprogress().playing.load());
        std::this_thread::sleep_for(500ms);

        std::promise<Clock::time_point> sounding;
        auto speakers = std::async(std::launch::async, [&] {
            return runspeakertest(SpeakerTest::output, 7, [&] { sounding.set_value(Clock::now()); });
        });
        auto toned = sounding.get_future();
        ASSERT_EQ(toned.wait_for(5s), std::future_status::ready);
        const double tonestart = std::chrono::duration<double>(toned.get() - began).count();
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(song.wait_for(0s), std::future_status::timeout) << "the test ended the song";
        endvorn(0);
        ASSERT_EQ(song.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(song.get(), PlayResult::stopped);
        ASSERT_EQ(speakers.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(speakers.get(), TestResult::played);
        std::this_thread::sleep_for(300ms);
        const Block recording = recorder.stop();

        // The song's first channel sounded on from its start until well into the tone.
        const auto [songfrom, songto] = audiblerun(recording, 0);
        ASSERT_LT(songfrom, songto);
        EXPECT_GT(static_cast<double>(songto), (tonestart + 0.8) * monitorrate) << "the song stopped at the test";
        // The whole tone, on output 7 alone, after Stop ended the song.
        const auto [tonefrom, toneto] = audiblerun(recording, 6);
        ASSERT_LT(tonefrom, toneto);
        const Tone tone = measure(recording, 6, tonefrom, toneto);
        EXPECT_NEAR(tone.frequency, hightone, 10);
        EXPECT_NEAR(static_cast<double>(tone.periods), hightone * 2, 20) << "the tone was cut";
    }
    test::resetforTests();
}

// The Player's meters show the song: a test's tone beside a silent
// pre-buffered song leaves every meter at silence, on either back end.
TEST_F(SoundSpeakerTests, ATestBesideASongIsNotOnTheSongsMeters)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file =
        test::writevorn("silent.2.vorn", 2, 16, monitorrate, std::vector<std::int32_t>(2 * 10 * monitorrate, 0));
    for (const BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SCOPED_TRACE(backend == BackendKind::primary ? "primary" : "alternative");
        test::resetforTests();
        usetestserver(backend);
        auto song = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 16, 2, 50, {}}, true);
        });
        const auto playing = Clock::now() + 5s;
        while (!playprogress().playing.load() && Clock::now() < playing) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(playprogress().playing.load());

        std::promise<void> sounding;
        auto speakers = std::async(
            std::launch::async, [&] { return runspeakertest(SpeakerTest::output, 1, [&] { sounding.set_value(); }); });
        ASSERT_EQ(sounding.get_future().wait_for(5s), std::future_status::ready);
        float loudest = 0;
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(33ms);
            float peaks[PeakMeters::maxchannels] = {};
            outputmeters().take(peaks, PeakMeters::maxchannels);
            for (const float peak : peaks) loudest = std::max(loudest, peak);
        }
        EXPECT_EQ(loudest, 0.0f) << "the tone reached the song's meters";
        endvorn(0);
        ASSERT_EQ(song.wait_for(2s), std::future_status::ready);
        ASSERT_EQ(speakers.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(speakers.get(), TestResult::played);
    }
    test::resetforTests();
}

// ---------------------------------------------------------------------------
// vorn test-speakers

test::ToolRun vorn(std::vector<std::string> args, int interrupt = 0,
                   std::vector<std::pair<std::string, std::string>> env = {})
{
    args.insert(args.begin(), "test-speakers");
    test::ToolOptions options;
    options.interrupt = interrupt;
    options.env = std::move(env);
    return test::runvorn(args, options);
}

TEST_F(SoundSpeakerTests, VornTestSpeakersPlaysAnnouncesAndStops)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    MonitorRecorder recorder;
    recorder.start();
    const test::ToolRun one = vorn({"--soundcard", "--output", "3"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.err.find("high tone on output 3 (rear left)\n"), std::string::npos) << one.err;
    EXPECT_TRUE(heardas(recorder.stop(), {{{2}, 1000, 2}}));

    // Ctrl+C in the high tone of the 6.0 test: the later parts are neither played nor announced.
    const auto began = Clock::now();
    const test::ToolRun stopped = vorn({"--six", "--map", "1,2,3,4,7,8"}, 2500);
    EXPECT_LT(Clock::now() - began, 4s);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_NE(stopped.err.find("high tone on outputs 1-2 (front left, front right)\n"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.err.find("middle tone"), std::string::npos) << stopped.err;
}

// Ctrl+C ends the sound within 150 ms on either back end, and the tool with it.
TEST_F(SoundSpeakerTests, VornTestSpeakersStopsTheSoundAtCtrlC)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    using Args = std::vector<std::string>;
    for (const Args& args : {Args{"test-speakers", "--soundcard"}, Args{"test-speakers", "--six"}}) {
        SCOPED_TRACE(args.back());
        MonitorRecorder recorder;
        recorder.start();
        std::atomic<std::size_t> mark{0};
        std::atomic<Clock::rep> sent{0};
        test::ToolOptions options;
        options.interrupt = 2500;  // in the high tone, which starts a second in and lasts 4 s
        options.signalled = [&] {
            mark.store(recorder.recorded());
            sent.store(Clock::now().time_since_epoch().count());
        };
        const test::ToolRun run = test::runvorn(args, options);
        const auto ended = Clock::now();
        std::this_thread::sleep_for(500ms);
        const Block recording = recorder.stop();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_LT(ended - Clock::time_point(Clock::duration(sent.load())), 1s) << "the tool went on after Ctrl+C";
        Block before = recording;
        before.frames = std::min(mark.load(), recording.frames);
        EXPECT_GT(soundedafter(before, 0), 0u) << "nothing sounded before Ctrl+C";
        EXPECT_LT(static_cast<double>(soundedafter(recording, mark.load())), 0.15 * monitorrate)
            << "the sound went on after Ctrl+C";
    }
}

TEST_F(SoundSpeakerTests, VornTestSpeakersFailsWithAReason)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {{"--soundcard", "--output", "9"}, {}, 1, "has no channel 9"},
        // Refused as the device's own count says, before a signal of that many columns is made.
        {{"--output", "99999"}, {}, 1, "has no output 99999"},
        {{"--device", "9999", "--output", "2147483647"}, {}, 1, "no audio device with index 9999"},
        {{"--map", "1,2,3"}, {}, 1, "--map lists 3 channels but the test plays 4"},
        {{"--six", "--map", "1,2,3,4"}, {}, 1, "--map lists 4 channels but the test plays 6"},
        {{"--map", "1,1,2,3"}, {}, 1, "--map lists an output twice"},
        {{"--device", "9999"}, {}, 1, "9999"},
        {{"--soundcard"}, {{"PULSE_SERVER", "unix:/nonexistent/socket"}}, 1, "cannot connect"},
        {{"--levels", "--six"}, {}, 2, "give one of --levels, --six and --output"},
        {{"--output", "0"}, {}, 2, "--output takes an output number from 1"},
        // Beyond an int: refused, not taken as another device or output.
        {{"--device", "4294967296"}, {}, 2, "--device takes a number, not '4294967296'"},
        {{"--output", "4294967297"}, {}, 2, "not '4294967297'"},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = vorn(c.args, 0, c.env);
        EXPECT_EQ(run.status, c.status) << c.reason << "\n" << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // A device or sink that refuses the sound: no tone is announced as playing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--device", "9999"}, std::vector<std::string>{"--soundcard", "--output", "9"}}) {
        const test::ToolRun refused = vorn(args);
        EXPECT_EQ(refused.err.find("tone on output"), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace tovrin
