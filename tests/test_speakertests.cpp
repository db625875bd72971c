// The speaker tests without sound: the signals, the routing, the texts, and
// the workers' refusal, Stop before the sound and failure paths.
#include <gtest/gtest.h>
#include <pulse/channelmap.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "settings/speakertests.h"
#include "support/recorder.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;

// The tone on the 8-second axis, written out independently of the code under test.
double tone(double frequency, std::size_t i)
{
    // With both ends included, 352800 points leave 352799 steps, so a step is slightly longer than
    // 1/44100 s and sample 352799 falls on 8 s.
    const double step = 8.0 / 352799.0;
    return 0.5 * std::sin(2.0 * std::numbers::pi * frequency * (static_cast<double>(i) * step));
}

// A span covers the frames from `from` up to, but not including, from + frames, in a column
// counted from 0. Its tone starts at sample 0 of the axis wherever the span begins.
struct Span {
    std::size_t from, frames;
    int column;
    double frequency;
};

// Every sample of block: the tone of the span covering (frame, column), else 0.
testing::AssertionResult carries(const Block& block, const std::vector<Span>& spans)
{
    for (std::size_t f = 0; f < block.frames; ++f) {
        for (int c = 0; c < block.channels; ++c) {
            // Silence is the default, so a tone that leaks into another column or runs past its
            // span fails just as a wrong tone does.
            double want = 0.0;
            for (const Span& s : spans)
                if (s.column == c && f >= s.from && f < s.from + s.frames) want = tone(s.frequency, f - s.from);
            // The tolerance leaves room for samples rounded to single precision. The first
            // mismatch ends the search, so a wrong block gives one message and not thousands; its
            // column is printed counting from 1.
            if (std::fabs(block.row(f)[c] - want) > 1e-6)
                return testing::AssertionFailure()
                       << "frame " << f << " column " << c + 1 << ": " << block.row(f)[c] << ", want " << want;
        }
    }
    return testing::AssertionSuccess();
}

TEST(SpeakerSignals, ChannelTestsCarryEachPairsToneInTurn)
{
    // The axis is 352800 points over 8 s with both ends: the last point is 8 s.
    EXPECT_FLOAT_EQ(tonesample(0.125, testaxis - 1), static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi)));
    EXPECT_FLOAT_EQ(tonesample(1000, 1), static_cast<float>(tone(1000, 1)));

    const Block four = channeltestsignal();
    // Two parts of 176400 frames, 4 seconds each at 44100 per second. The sizes are asserted first
    // because carries() takes its loop bounds from the block, and an empty one would pass its
    // check.
    ASSERT_EQ(four.frames, 352800u);
    ASSERT_EQ(four.channels, 4);
    EXPECT_TRUE(carries(
        four, {{0, 176400, 0, 1000}, {0, 176400, 1, 1000}, {176400, 176400, 2, 120}, {176400, 176400, 3, 120}}));

    const Block six = sixtestsignal();
    // Three parts of 176400 frames, one for each pair, make 12 seconds.
    ASSERT_EQ(six.frames, 529200u);
    ASSERT_EQ(six.channels, 6);
    EXPECT_TRUE(carries(six, {{0, 176400, 0, 1000},
                              {0, 176400, 1, 1000},
                              {176400, 176400, 2, 440},
                              {176400, 176400, 3, 440},
                              {352800, 176400, 4, 120},
                              {352800, 176400, 5, 120}}));
}

TEST(SpeakerSignals, LevelTestAndOneOutputTest)
{
    const Block levels = leveltestsignal();
    // Four tones of 50100 frames with a gap of 3800 between them: 4 x 50100 + 3 x 3800 = 211800.
    // Each tone therefore starts 53900 frames after the one before, and no gap follows the last.
    ASSERT_EQ(levels.frames, 211800u);
    ASSERT_EQ(levels.channels, 4);
    EXPECT_TRUE(carries(
        levels, {{0, 50100, 0, 1000}, {53900, 50100, 1, 1000}, {107800, 50100, 2, 1000}, {161700, 50100, 3, 1000}}));

    const Block one = outputtestsignal();
    ASSERT_EQ(one.frames, 88200u);
    ASSERT_EQ(one.channels, 1);
    EXPECT_TRUE(carries(one, {{0, 88200, 0, 1000}}));
    // Output 3 in a block of 4 columns puts the tone in column index 2 and leaves the other three
    // silent.
    const Block third = outputtestsignal(3, 4);
    ASSERT_EQ(third.channels, 4);
    EXPECT_TRUE(carries(third, {{0, 88200, 2, 1000}}));
}

// The lists count differently: mapping and outputs count from 1, channels from 0. No mapping means
// that the primary back end is given none; outputs are the numbers the user is told to listen to.
struct RouteCase {
    const char* name;
    SpeakerTest test;
    BackendKind backend;
    bool custom;
    std::optional<std::vector<int>> mapping;
    std::vector<int> channels;
    std::vector<int> outputs;
};

// The custom switch matters only on the primary back end. With it off, the saved 4.0 map is
// ignored there and outputs 1 to 4 are used, while the alternative still plays on 1, 2, 5 and 6.
TEST(SpeakerRouting, MapsApplyAsSavedOnEachBackEnd)
{
    const auto P = BackendKind::primary;
    const auto A = BackendKind::alternative;
    // Saved for every case: 4.0 "[1,2,5,6]", 6.0 "[3,4,5,6,7,8]".
    const RouteCase cases[] = {
        {"4.0 primary mapped", SpeakerTest::channels, P, true, std::vector<int>{1, 2, 5, 6}, {}, {1, 2, 5, 6}},
        {"4.0 primary switch off", SpeakerTest::channels, P, false, std::nullopt, {}, {1, 2, 3, 4}},
        {"levels primary mapped", SpeakerTest::levels, P, true, std::vector<int>{1, 2, 5, 6}, {}, {1, 2, 5, 6}},
        {"4.0 alternative switch off", SpeakerTest::channels, A, false, std::nullopt, {0, 1, 4, 5}, {1, 2, 5, 6}},
        {"6.0 primary mapped", SpeakerTest::six, P, true, std::vector<int>{3, 4, 5, 6, 7, 8}, {}, {3, 4, 5, 6, 7, 8}},
        {"6.0 primary switch off", SpeakerTest::six, P, false, std::nullopt, {}, {1, 2, 3, 4, 5, 6}},
        {"6.0 alternative", SpeakerTest::six, A, true, std::nullopt, {2, 3, 4, 5, 6, 7}, {3, 4, 5, 6, 7, 8}},
    };
    test::RecordingUi ui;
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        applychannelmaps(c.custom, "[1,2]", "[1,2,5,6]", "[3,4,5,6,7,8]");
        const TestRoute route = testroute(c.test, c.backend);
        EXPECT_EQ(route.mapping, c.mapping);
        // The primary rows leave channels empty as not applicable, so the field is compared only
        // on the alternative back end.
        if (c.backend == A) {
            EXPECT_EQ(route.channels, c.channels);
        }
        EXPECT_EQ(route.outputs, c.outputs);
    }

    // One output: that output alone, whatever the maps; on the primary back
    // end an even number of columns unless the device has fewer outputs.
    const struct {
        // On the primary back end the width is the output number rounded up to even, then cut to
        // the device's outputs: 7 gives 8, but 7 on a device with 7 outputs. A deviceoutputs of 0
        // sets no limit. The alternative needs a single column, sent to channel index 6 for output
        // 7.
        BackendKind backend;
        int output, deviceoutputs, width;
        std::vector<int> channels;
    } outputs[] = {
        {P, 7, 0, 8, {}}, {P, 7, 8, 8, {}}, {P, 7, 7, 7, {}}, {P, 2, 0, 2, {}}, {P, 1, 0, 2, {}}, {A, 7, 0, 1, {6}},
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.output);
        const TestRoute route = testroute(SpeakerTest::output, o.backend, o.output, o.deviceoutputs);
        EXPECT_EQ(route.mapping, std::nullopt);
        EXPECT_EQ(route.width, o.width);
        EXPECT_EQ(route.channels, o.channels);
        EXPECT_EQ(route.outputs, std::vector<int>{o.output});
    }
    // Outputs count from 1, so 0 is refused.
    EXPECT_THROW(testroute(SpeakerTest::output, P, 0), AudioError);
    EXPECT_THROW(testroute(SpeakerTest::output, P, 9, 8), AudioError);  // beyond the device's outputs
    // The maps outlive this test, so the ones saved by the loop are cleared for the tests that
    // follow.
    resetchannelmaps();
}

// The advice depends on the back end in use: the primary text says to tick the PulseAudio box, the
// alternative one to untick it. The whole texts are compared, line breaks included, so a change of
// wording has to be made here too.
TEST(SpeakerTexts, BoxesNameTheOutputsAndAdviseOnTheBackEndBox)
{
    EXPECT_EQ(testboxtext(SpeakerTest::channels, BackendKind::primary, {1, 2, 5, 6}),
              "You should first hear high tone out of 1-2 ONLY (stereo pair #1) for about 4 seconds, and then a low "
              "tone out of 5-6 ONLY (stereo pair #2) for about 4 seconds.\n\nIf you don't hear it properly, activate "
              "custom channel\nmapping and modify the 4.0 settings; or tick the PulseAudio check box. Make sure to "
              "hit 'Save settings' after making a change.\n\nPress OK to continue");
    EXPECT_EQ(testboxtext(SpeakerTest::levels, BackendKind::alternative, {3, 4, 5, 6}),
              "You should first hear high tone out of channel 3 only, followed by the tone out of channel 4 only; "
              "followed by channel 5 only, followed by channel 6 only. Make sure all the levels on your speaker pairs "
              "sound equal.\n\n If you are missing any channels, go to the Settings tab and adjust the custom channel "
              "mapping, or untick the PulseAudio check box. Make sure to click Save settings.\n\nClick OK to "
              "continue.");
    // The 6.0 text is checked by its parts: each pair with its own tone, then the advice.
    const std::string six = testboxtext(SpeakerTest::six, BackendKind::alternative, {1, 2, 5, 6, 7, 8});
    EXPECT_NE(six.find("high tone out of 1-2 ONLY (stereo pair #1)"), std::string::npos) << six;
    EXPECT_NE(six.find("middle tone out of 5-6 ONLY (stereo pair #2)"), std::string::npos) << six;
    EXPECT_NE(six.find("low tone out of 7-8 ONLY (stereo pair #3)"), std::string::npos) << six;
    EXPECT_NE(six.find("modify the 6.0 settings; or untick the PulseAudio check box"), std::string::npos) << six;
}

// Where the positions are known, each output number carries its own: the
// numbers themselves stay as the texts without positions have them.
TEST(SpeakerTexts, PositionsFollowTheNumbers)
{
    // The list is indexed by output number less one, so output 3 is the rear left.
    const std::vector<int> quad{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
                                PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT};
    // The outputs are given out of order to show that a position is looked up by number and not by
    // its place in the list: channel 3 comes first and is still the rear left.
    const std::string levels = testboxtext(SpeakerTest::levels, BackendKind::alternative, {3, 4, 1, 2}, quad);
    EXPECT_NE(levels.find("high tone out of channel 3 (rear left) only, followed by the tone out of channel 4 (rear "
                          "right) only; followed by channel 1 (front left) only, followed by channel 2 (front right) "
                          "only."),
              std::string::npos)
        << levels;
    // Outputs 5-6 are past this sink's channels: numbers alone.
    const std::string channels = testboxtext(SpeakerTest::channels, BackendKind::primary, {1, 2, 5, 6}, quad);
    EXPECT_NE(channels.find("high tone out of 1-2 (front left, front right) ONLY (stereo pair #1) for about 4 "
                            "seconds, and then a low tone out of 5-6 ONLY (stereo pair #2)"),
              std::string::npos)
        << channels;
    const std::vector<TestPart> parts = testparts(SpeakerTest::channels, {1, 2, 3, 4}, quad);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].text, "low tone on outputs 3-4 (rear left, rear right)");
    // at() throws if no part comes back, which fails the test instead of reading an empty vector.
    EXPECT_EQ(testparts(SpeakerTest::output, {4}, quad).at(0).text, "high tone on output 4 (rear right)");
}

TEST(SpeakerTexts, PartsAndButtons)
{
    const std::vector<TestPart> six = testparts(SpeakerTest::six, {1, 2, 5, 6, 7, 8});
    ASSERT_EQ(six.size(), 3u);
    EXPECT_EQ(six[0].text, "high tone on outputs 1-2");
    EXPECT_EQ(six[1].text, "middle tone on outputs 5-6");
    EXPECT_EQ(six[2].text, "low tone on outputs 7-8");
    // Part times are in seconds from the start of the signal; the third pair begins after two
    // parts of 4 seconds.
    EXPECT_DOUBLE_EQ(six[2].at, 8.0);
    const std::vector<TestPart> levels = testparts(SpeakerTest::levels, {1, 2, 3, 4});
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[3].text, "high tone on output 4");
    // The second level tone starts after 50100 frames of tone and 3800 of silence, about 1.22
    // seconds in.
    EXPECT_DOUBLE_EQ(levels[1].at, 53900.0 / 44100.0);

    // Only the 4.0 channel button has a different text after a test than before it. The running
    // text is the same for all four.
    const struct {
        TestButton button;
        const char *start, *after;
    } buttons[] = {
        {TestButton::channels, "Test 4.0 Channels", "Test 4.0 audio"},
        {TestButton::levels, "Test 4.0 Levels", "Test 4.0 Levels"},
        {TestButton::six, "Test 6.0 Channels", "Test 6.0 Channels"},
        {TestButton::output, "Play on this output", "Play on this output"},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(testbuttontext(b.button, TestFace::start), b.start);
        EXPECT_EQ(testbuttontext(b.button, TestFace::running), "Stop audio test");
        EXPECT_EQ(testbuttontext(b.button, TestFace::after), b.after);
    }
}

// A Ui whose information box stays open until the test lets it go.
class HeldBoxUi : public test::RecordingUi {
public:
    // The box is recorded first, so boxes() already holds it when waitshown() returns. The calling
    // worker then sleeps until pressok(). released_ is never set back, so a later box on the same
    // object does not wait.
    void askinfo(std::string title, std::string text) override
    {
        RecordingUi::askinfo(std::move(title), std::move(text));
        std::unique_lock lock(lock_);
        shown_ = true;
        changed_.notify_all();
        // The condition is checked before sleeping and after each wake-up, so an early pressok()
        // or a spurious wake-up does no harm.
        changed_.wait(lock, [this] { return released_; });
    }
    // The wait is limited to 5 seconds and returns false when no box has appeared by then.
    bool waitshown()
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 5s, [this] { return shown_; });
    }
    void pressok()
    {
        std::lock_guard hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Guards both flags below, which the worker and the test thread share.
    std::mutex lock_;
    std::condition_variable changed_;
    bool shown_ = false, released_ = false;
};

// While a test waits for OK, a second start is refused; Stop then keeps the
// sound from starting at all.
TEST(SpeakerWorkers, OneTestAtATimeAndStopBeforeTheSound)
{
    for (BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SCOPED_TRACE(backendname(backend));
        setactivebackend(backend);
        // Declared ahead of the future on purpose: locals are destroyed in reverse order and the
        // future of std::async waits for its task, so the worker has ended before this object
        // goes. A fresh one per back end also starts with both flags down.
        HeldBoxUi ui;
        auto first = std::async(std::launch::async, [] { return runspeakertest(SpeakerTest::channels); });
        // From here on the worker is known to be inside the box, so the checks below do not depend
        // on timing.
        ASSERT_TRUE(ui.waitshown());
        EXPECT_TRUE(speakertestactive());

        // This runs on the test's own thread and has to return while the first box is still open,
        // since pressok() comes later.
        EXPECT_EQ(runspeakertest(SpeakerTest::levels), TestResult::refused);
        EXPECT_TRUE(ui.hasline("A speaker test is still playing; not starting another."));
        EXPECT_TRUE(ui.testfaces(TestButton::levels).empty()) << "the refused test's button changed";
        // The level button's stop (kept after a failure of its own) leaves another test alone.
        stopspeakertest(SpeakerTest::levels);
        EXPECT_TRUE(speakertestactive());

        // Stop comes before OK, while the worker is still held, so the worker finds the request as
        // soon as it wakes and ends as stopped.
        stopspeakertest(SpeakerTest::channels);
        ui.pressok();
        // A bounded wait, so that get() below is reached only with a result ready.
        ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(first.get(), TestResult::stopped);
        EXPECT_FALSE(speakertestactive());
        EXPECT_FALSE(ui.hasline("Something went wrong. Try a different audio device perhaps."));
        // One more after face than in the failure test below, where Stop is not pressed.
        EXPECT_EQ(ui.testfaces(TestButton::channels),
                  (std::vector<TestFace>{TestFace::running, TestFace::after, TestFace::after}));
        const auto boxes = ui.boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].first, "Info");
        EXPECT_EQ(boxes[1], (std::pair<std::string, std::string>{
                                "Info", "A speaker test is still playing. Try again when it has ended."}));
    }
    // The back end in use is shared by the whole process, so the loop's last choice is undone.
    setactivebackend(BackendKind::primary);
}

// A device that cannot open: the console lines, and the buttons as the level
// test leaves its stop face.
TEST(SpeakerWorkers, FailureReportsAndSetsTheButtons)
{
    setactivebackend(BackendKind::primary);
    devicechoice.store(9999);
    test::RecordingUi ui;
    EXPECT_EQ(runspeakertest(SpeakerTest::channels), TestResult::failed);
    const std::vector<std::string> lines = ui.lines();
    // Asserted because the slice of four lines and lines[4] below would otherwise read past the
    // end.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"channel test", "starting test audio", "custom device 9999",
                                        "Something went wrong. Try a different audio device perhaps."}));
    // The fifth line gives the reason, whose wording is left open here.
    EXPECT_FALSE(lines[4].empty());
    EXPECT_EQ(ui.testfaces(TestButton::channels), (std::vector<TestFace>{TestFace::running, TestFace::after}));

    ui.clear();
    // A result of failed, not refused, also shows that the first failure released the
    // one-test-at-a-time claim.
    EXPECT_EQ(runspeakertest(SpeakerTest::levels), TestResult::failed);
    EXPECT_EQ(ui.lines().front(), "level test");
    // The level button gets no after face when its test fails, so it still offers to stop.
    EXPECT_EQ(ui.testfaces(TestButton::levels), std::vector<TestFace>{TestFace::running});
    // The record is not cleared here, so the new after face is expected behind the running one.
    testaudio(1, 1);
    EXPECT_EQ(ui.testfaces(TestButton::levels), (std::vector<TestFace>{TestFace::running, TestFace::after}));
    EXPECT_FALSE(speakertestactive());
    devicechoice.store(-1);
}

}  // namespace
}  // namespace tovrin
