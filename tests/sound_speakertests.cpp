// The speaker tests and vorn test-speakers, heard at the test server's sink:
// which outputs carry which tone, when, and for how long.
#include <gtest/gtest.h>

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
#include "settings/speakertests.h"
#include "support/monitor.h"
#include "support/recorder.h"
#include "support/toolrun.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::monitorrate;
using test::MonitorRecorder;
using test::usetestserver;
using Clock = std::chrono::steady_clock;

constexpr float audible = 0.05f;  // well above the resampler's noise, well below the tones' 0.5

// A tone the sink should carry: on these sink channels (0-based), from..to
// seconds after the test's first sound.
struct Heard {
    double from, to;
    std::set<int> channels;
    double frequency;
};

double rms(const Block& r, int channel, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t f = from; f < to; ++f) sum += static_cast<double>(r.row(f)[channel]) * r.row(f)[channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// From the rising zero crossings, interpolated between samples.
double frequency(const Block& r, int channel, std::size_t from, std::size_t to)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t f = from + 1; f < to; ++f) {
        const float a = r.row(f - 1)[channel], b = r.row(f)[channel];
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(f - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * monitorrate / (last - first);
}

// Each part's channels carry its tone at the test level (0.5 peak) and every
// other channel is silent, over the part less a margin at both ends.
testing::AssertionResult heardas(const Block& r, const std::vector<Heard>& parts)
{
    const std::optional<std::size_t> start = test::signalstart(r, audible);
    if (!start) return testing::AssertionFailure() << "nothing arrived";
    for (const Heard& part : parts) {
        const double margin = std::min(0.2, (part.to - part.from) / 4);
        const auto from = *start + static_cast<std::size_t>((part.from + margin) * monitorrate);
        const auto to = *start + static_cast<std::size_t>((part.to - margin) * monitorrate);
        if (to > r.frames) return testing::AssertionFailure() << "the recording ends before " << part.to << " s";
        for (int c = 0; c < r.channels; ++c) {
            const double level = rms(r, c, from, to);
            std::ostringstream where;
            where << "sink channel " << c + 1 << ", " << part.from << " to " << part.to << " s: ";
            if (!part.channels.count(c)) {
                if (level > 0.005) return testing::AssertionFailure() << where.str() << "rms " << level << ", want silence";
                continue;
            }
            const double heard = frequency(r, c, from, to);
            if (std::fabs(level - 0.5 / std::sqrt(2.0)) > 0.03 || std::fabs(heard - part.frequency) > part.frequency / 100)
                return testing::AssertionFailure() << where.str() << "rms " << level << " at " << heard << " Hz, want "
                                                   << part.frequency << " Hz";
        }
    }
    return testing::AssertionSuccess();
}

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
        {"4.0 primary mapped", SpeakerTest::channels, P, true, "[1,2,5,6]", 0,
         {{0, 4, {0, 1}, 1000}, {4, 8, {4, 5}, 120}}, "a low tone out of 5-6 ONLY"},
        {"4.0 primary switch off", SpeakerTest::channels, P, false, "[1,2,5,6]", 0,
         {{0, 4, {0, 1}, 1000}, {4, 8, {2, 3}, 120}}, "a low tone out of 3-4 ONLY"},
        {"4.0 alternative", SpeakerTest::channels, A, false, "[3,4,5,6]", 0,
         {{0, 4, {2, 3}, 1000}, {4, 8, {4, 5}, 120}}, "high tone out of 3-4 ONLY"},
        {"6.0 primary mapped", SpeakerTest::six, P, true, "[1,2,5,6,7,8]", 0,
         {{0, 4, {0, 1}, 1000}, {4, 8, {4, 5}, 440}, {8, 12, {6, 7}, 120}}, "a low tone out of 7-8 ONLY"},
        {"one output primary", SpeakerTest::output, P, true, "[1,2,3,4]", 7, {{0, 2, {6}, 1000}}, ""},
        {"one output alternative", SpeakerTest::output, A, false, "[3,4,5,6]", 2, {{0, 2, {1}, 1000}}, ""},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        usetestserver(c.backend);
        const bool six = c.test == SpeakerTest::six;
        applychannelmaps(c.custom, "[1,2]", six ? "[1,2,3,4]" : c.entry, six ? c.entry : "[1,2,3,4,5,6]");
        const Block recording = record(c.test, c.output);
        EXPECT_TRUE(heardas(recording, c.heard));
        // The length of the whole; a busy machine may stretch it a little (an underrun plays silence).
        const auto start = test::signalstart(recording, audible);
        std::size_t end = 0;
        for (int ch = 0; ch < recording.channels; ++ch) end = std::max(end, audiblerun(recording, ch).second);
        ASSERT_TRUE(start);
        EXPECT_NEAR(static_cast<double>(end - *start), c.heard.back().to * monitorrate, 0.1 * monitorrate);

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
    const double segment = atsink(leveltoneframes), step = atsink(leveltoneframes + levelgapframes);
    std::vector<Heard> heard;
    for (int k = 0; k < 4; ++k) heard.push_back({k * step / monitorrate, (k * step + segment) / monitorrate, {order[k]}, 1000});
    EXPECT_TRUE(heardas(recording, heard));

    const std::size_t first = audiblerun(recording, order[0]).first;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto [from, to] = audiblerun(recording, order[k]);
        // Within 10 ms: a busy machine may stretch the sound a little; a lost or
        // added gap (3800 frames) or a wrong segment length is far more.
        EXPECT_NEAR(static_cast<double>(to - from), segment, 480);
        EXPECT_NEAR(static_cast<double>(from - first), k * step, 480);
        if (k > 0) {
            const std::size_t gapfrom = audiblerun(recording, order[k - 1]).second, gapto = from;
            EXPECT_LT(rms(recording, order[k - 1], gapfrom + 100, gapto - 100), 0.005);
            EXPECT_LT(rms(recording, order[k], gapfrom + 100, gapto - 100), 0.005);
        }
    }
    EXPECT_TRUE(ui.hasline("level test"));
    EXPECT_TRUE(ui.hasline("custom device " + std::to_string(devicechoice.load())));
}

// Stop on the primary back end silences at once; on the alternative back end
// the tone plays out and a start meanwhile is refused.
TEST_F(SoundSpeakerTests, StopDuringATest)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::primary);
    MonitorRecorder recorder;
    recorder.start();
    std::promise<Clock::time_point> sounding;
    auto worker = std::async(std::launch::async, [&] {
        return runspeakertest(SpeakerTest::channels, 0, [&] { sounding.set_value(Clock::now()); });
    });
    auto started = sounding.get_future();
    ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(1500ms);
    const double played = std::chrono::duration<double>(Clock::now() - started.get()).count();
    stopspeakertest(SpeakerTest::channels);
    ASSERT_EQ(worker.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(worker.get(), TestResult::stopped);
    std::this_thread::sleep_for(300ms);
    const Block recording = recorder.stop();
    const auto [from, to] = audiblerun(recording, 0);
    EXPECT_LT(static_cast<double>(to - from), (played + 0.2) * monitorrate) << "the tone went on after Stop";
    EXPECT_GT(static_cast<double>(to - from), (played - 0.5) * monitorrate);
    EXPECT_EQ(audiblerun(recording, 2).second, 0u) << "the low tone was heard";
    EXPECT_EQ(ui.testfaces(TestButton::channels),
              (std::vector<TestFace>{TestFace::running, TestFace::after, TestFace::after}));
    EXPECT_EQ(ui.lines().back(), "Donezo with test audio");

    usetestserver(BackendKind::alternative);
    std::promise<Clock::time_point> altsounding;
    auto altworker = std::async(std::launch::async, [&] {
        return runspeakertest(SpeakerTest::levels, 0, [&] { altsounding.set_value(Clock::now()); });
    });
    auto altstarted = altsounding.get_future();
    ASSERT_EQ(altstarted.wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(500ms);
    stopspeakertest(SpeakerTest::levels);
    EXPECT_EQ(ui.testfaces(TestButton::levels), (std::vector<TestFace>{TestFace::running, TestFace::after}));
    EXPECT_EQ(runspeakertest(SpeakerTest::channels), TestResult::refused);
    ASSERT_EQ(altworker.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(altworker.get(), TestResult::stopped);
    EXPECT_GT(Clock::now() - altstarted.get(), 4500ms) << "the one-shot did not play out";
    EXPECT_FALSE(speakertestactive());
}

// ---------------------------------------------------------------------------
// vorn test-speakers

test::ToolRun vorn(const std::vector<std::string>& args, int interrupt = 0, const std::vector<std::string>& env = {})
{
    std::vector<std::string> all{"test-speakers"};
    all.insert(all.end(), args.begin(), args.end());
    return test::runtool(TOVRIN_VORN_TOOL, all, interrupt, env);
}

TEST_F(SoundSpeakerTests, VornTestSpeakersPlaysAnnouncesAndStops)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    MonitorRecorder recorder;
    recorder.start();
    const test::ToolRun one = vorn({"--soundcard", "--output", "3"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("high tone on output 3\n"), std::string::npos) << one.out;
    EXPECT_TRUE(heardas(recorder.stop(), {{0, 2, {2}, 1000}}));

    // Ctrl+C in the high tone of the 6.0 test: the later parts are neither played nor announced.
    const auto began = Clock::now();
    const test::ToolRun stopped = vorn({"--six", "--map", "1,2,3,4,7,8"}, 2500);
    EXPECT_LT(Clock::now() - began, 4s);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_NE(stopped.out.find("high tone on outputs 1-2\n"), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("middle tone"), std::string::npos) << stopped.out;
}

TEST_F(SoundSpeakerTests, VornTestSpeakersFailsWithAReason)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {{"--soundcard", "--output", "9"}, {}, 1, "has no channel 9"},
        {{"--map", "1,2,3"}, {}, 1, "--map lists 3 channels but the test plays 4"},
        {{"--six", "--map", "1,2,3,4"}, {}, 1, "--map lists 4 channels but the test plays 6"},
        {{"--map", "1,1,2,3"}, {}, 1, "--map lists an output twice"},
        {{"--device", "9999"}, {}, 1, "9999"},
        {{"--soundcard"}, {"PULSE_SERVER=unix:/nonexistent/socket"}, 1, "cannot connect"},
        {{"--levels", "--six"}, {}, 2, "give one of --levels, --six and --output"},
        {{"--output", "0"}, {}, 2, "--output takes an output number from 1"},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = vorn(c.args, 0, c.env);
        EXPECT_EQ(run.status, c.status) << c.reason << "\n" << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace tovrin
