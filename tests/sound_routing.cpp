// Where the sound server puts our streams. Every player, seeking and pause
// and the speaker tests, recorded at the test sink: the routed outputs carry
// the file's samples, every other output is digital silence. These run on
// every test server (scripts/test.sh runs the `routing` label again on stock
// PulseAudio, remixing on, and on PipeWire), where a stream that names fewer
// channels than the sink has, or other positions, would be remixed onto the
// outputs the routing leaves out. Also the sink behind PortAudio's server
// devices, and what a stereo default sink shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/devices.h"
#include "audio/routing.h"
#include "audio/serversink.h"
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

SinkInfo testsink()
{
    for (SinkInfo& sink : alternativebackend().sinks())
        if (sink.name == test::testsinkname()) return sink;
    ADD_FAILURE() << "the sink list lacks " << test::testsinkname();
    return {};
}

// The outputs that carried anything at all, with their peaks; every other
// output of the recording was digital silence (exactly 0) throughout.
testing::AssertionResult soundedonly(const Block& r, const std::set<int>& outputs, float peak = 0.45f)
{
    std::ostringstream why;
    for (int c = 0; c < r.channels; ++c) {
        float top = 0;
        for (std::size_t f = 0; f < r.frames; ++f) top = std::max(top, std::fabs(r.row(f)[c]));
        const bool wanted = outputs.count(c) > 0;
        if (wanted && (top < peak || top > 1.0f))
            why << " output " << c + 1 << " peaked at " << top << " (want " << peak << " or more);";
        if (!wanted && top != 0.0f) why << " output " << c + 1 << " was not silent (peak " << top << ");";
    }
    if (why.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "on "
                                       << (std::getenv("TOVRIN_TEST_SERVER") ? std::getenv("TOVRIN_TEST_SERVER") : "?")
                                       << ":" << why.str();
}

std::set<int> asset(const std::vector<int>& list) { return {list.begin(), list.end()}; }

bool allzero(const float* row, int channels)
{
    for (int c = 0; c < channels; ++c)
        if (row[c] != 0.0f) return false;
    return true;
}

// Column k of expected arrived on recording channel channels[k], sample for
// sample, in order, and every other channel was exactly 0. A server that
// misses periods under load (PipeWire's graph, without real-time priority on
// a busy machine) plays digital silence on every channel meanwhile, and may
// drop what it could not play in time: such silence and such drops are
// passed over (and counted), so that what is judged is where each sample
// went and at what level, never a mix.
testing::AssertionResult routedthroughgaps(const Block& recording, const Block& expected,
                                           const std::vector<int>& channels)
{
    std::vector<int> source(static_cast<std::size_t>(recording.channels), -1);
    for (std::size_t k = 0; k < channels.size(); ++k)
        source[static_cast<std::size_t>(channels[k])] = static_cast<int>(k);
    const auto matches = [&](const float* got, std::size_t e) {
        const float* want = expected.row(e);
        for (int c = 0; c < recording.channels; ++c) {
            const int k = source[static_cast<std::size_t>(c)];
            if (k < 0 ? got[c] != 0.0f : std::fabs(got[c] - want[k]) > 2e-4f) return false;
        }
        return true;
    };
    const std::optional<std::size_t> start = test::signalstart(recording);
    if (!start) return testing::AssertionFailure() << "nothing arrived";
    std::size_t e = 0, silent = 0, dropped = 0;
    for (std::size_t f = *start; f < recording.frames && e < expected.frames; ++f) {
        const float* got = recording.row(f);
        if (matches(got, e)) {
            ++e;
            continue;
        }
        if (allzero(got, recording.channels)) {
            ++silent;
            continue;
        }
        // Frames the server dropped: the recording goes on further into the file.
        std::size_t ahead = e + 1;
        while (ahead < expected.frames && !matches(got, ahead)) ++ahead;
        if (ahead == expected.frames) {
            std::ostringstream row;
            for (int c = 0; c < recording.channels; ++c) row << " " << got[c];
            return testing::AssertionFailure()
                   << "frame " << f - *start << " of the recording (outputs" << row.str()
                   << ") is no frame of the file routed as " << testing::PrintToString(channels);
        }
        dropped += ahead - e;
        e = ahead + 1;
    }
    dropped += expected.frames - e;  // the end never arrived
    if (silent > 0 || dropped > 0)
        std::printf("(the server played %zu frames of silence of its own and dropped %zu)\n", silent, dropped);
    // Only PipeWire is let off its missed periods; the other servers play every frame.
    const char* server = std::getenv("TOVRIN_TEST_SERVER");
    const bool lenient = server && std::string(server) == "pipewire";
    if ((!lenient && (silent > 0 || dropped > 0)) || dropped > expected.frames / 4)
        return testing::AssertionFailure() << silent << " frames of silence within the file and " << dropped << " of "
                                           << expected.frames << " frames that never arrived";
    return testing::AssertionSuccess();
}

class SoundRouting : public testing::Test {
protected:
    void SetUp() override
    {
        test::resetforTests();
        progressend();
    }
    void TearDown() override
    {
        test::resetforTests();
        setactivebackend(BackendKind::primary);
        devicechoice.store(-1);
    }
    test::RecordingUi ui;
};

struct PlayerCase {
    const char* name;
    BackendKind backend;
    bool prebuffer;
};
const PlayerCase players[] = {
    {"streaming, primary", BackendKind::primary, false},
    {"pre-buffer, primary", BackendKind::primary, true},
    {"streaming, alternative", BackendKind::alternative, false},
    {"pre-buffer, alternative", BackendKind::alternative, true},
};

}  // namespace

// Each player and channel count, with maps saved that move every channel
// (2.0 "[3,4]", 4.0 "[3,4,5,6]", 6.0 "[1,2,5,6,7,8]", custom mapping on):
// each channel arrives where the routing says, sample for sample, and the
// outputs it leaves out stay digitally silent.
TEST_F(SoundRouting, EveryPlayerReachesOnlyTheRoutedOutputs)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    for (const PlayerCase& c : players) {
        for (int channels : {2, 4, 6}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
            SetUp();
            usetestserver(c.backend);
            applychannelmaps(true, "[3,4]", "[3,4,5,6]", "[1,2,5,6,7,8]");
            const std::vector<int> arrives = routing(playmode(c.backend, c.prebuffer), channels);
            Block expected;
            const std::string file =
                test::writesignal("routing.vorn", test::testsignal(12000, channels), monitorrate, &expected);
            MonitorRecorder recorder;
            recorder.start();
            EXPECT_EQ(
                runplayer(PlayFile{file, monitorrate, 24, static_cast<std::uint32_t>(channels), 50, {}}, c.prebuffer),
                PlayResult::played);
            std::this_thread::sleep_for(300ms);
            const Block recording = recorder.stop();
            EXPECT_TRUE(routedthroughgaps(recording, expected, arrives));
            EXPECT_TRUE(soundedonly(recording, asset(arrives)));
        }
    }
}

// Seeking back and forth, and (on the streaming players) a pause, bring no
// other output in.
TEST_F(SoundRouting, SeekingAndPauseKeepToTheRoutedOutputs)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    for (const PlayerCase& c : players) {
        SCOPED_TRACE(c.name);
        SetUp();
        usetestserver(c.backend);
        const std::vector<int> arrives = routing(playmode(c.backend, c.prebuffer), 2);
        const std::string file = test::writesignal("seeking.vorn", test::testsignal(4 * monitorrate, 2), monitorrate);
        MonitorRecorder recorder;
        recorder.start();
        auto player = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 24, 2, 50, {}}, c.prebuffer);
        });
        std::this_thread::sleep_for(600ms);
        seekto(3.0);
        std::this_thread::sleep_for(300ms);
        seekto(1.0);
        if (!c.prebuffer) {
            pausetime(Pause::pause);
            std::this_thread::sleep_for(300ms);
            pausetime(Pause::resume);
        }
        std::this_thread::sleep_for(300ms);
        seekto(3.5);
        ASSERT_EQ(player.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(player.get(), PlayResult::played);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(soundedonly(recorder.stop(), asset(arrives)));
    }
}

// The speaker tests on both back ends, with the 4.0 map saved as "[1,2,7,8]"
// (custom mapping on): their tones reach the outputs the routing names and
// no other, the one-output test its output alone.
TEST_F(SoundRouting, SpeakerTestsReachOnlyTheirOutputs)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    struct Case {
        SpeakerTest test;
        int output;
        std::set<int> outputs;
    };
    const Case cases[] = {
        {SpeakerTest::channels, 0, {0, 1, 6, 7}},
        {SpeakerTest::levels, 0, {0, 1, 6, 7}},
        {SpeakerTest::six, 0, {0, 1, 2, 3, 4, 5}},
        {SpeakerTest::output, 3, {2}},
    };
    for (BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(backendname(backend)) + ", test " + std::to_string(static_cast<int>(c.test)));
            SetUp();
            usetestserver(backend);
            applychannelmaps(true, "[1,2]", "[1,2,7,8]", "[1,2,3,4,5,6]");
            MonitorRecorder recorder;
            recorder.start();
            EXPECT_EQ(runspeakertest(c.test, c.output), TestResult::played);
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(soundedonly(recorder.stop(), c.outputs));
        }
    }
}

TEST(ServerSink, NamesTheSinkBehindTheServerDevicesAndNoneBehindOthers)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const SinkInfo sink = testsink();
    bool sawpulse = false;
    for (const DeviceInfo& device : primarybackend().devices()) {
        const std::optional<SinkInfo> behind = serversinkof(device.index);
        if (device.name == "pulse" || device.name == "default") {
            sawpulse = sawpulse || device.name == "pulse";
            ASSERT_TRUE(behind) << device.name;
            EXPECT_EQ(behind->name, sink.name);
            EXPECT_EQ(behind->channels, sink.channels);
            EXPECT_EQ(behind->positions, sink.positions);
            // The device list gives it the sink's outputs, not PortAudio's 32.
            EXPECT_EQ(device.maxoutputs, sink.channels) << device.name;
            EXPECT_EQ(device.sink, sink.name);
            EXPECT_EQ(device.positions, sink.positions);
        } else if (behind) {
            // Another plugin stream of the server (a configuration of its own).
            EXPECT_TRUE(alsaserverdevice(device.name)) << device.name;
        }
    }
    EXPECT_TRUE(sawpulse) << "PortAudio lists no \"pulse\" device";
    EXPECT_FALSE(serversinkof(-1));
    EXPECT_FALSE(serversinkof(9999));
}

TEST(ServerSink, ReadsTheAlsaDefinitionOfADevice)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    struct Case {
        const char* pcm;
        std::optional<std::string> sink;
    };
    const Case cases[] = {
        {"pulse", ""},
        {"default", ""},  // the server is up: ALSA's default is its plugin
        {"pulse:tovrin_test", "tovrin_test"},
        {"null", std::nullopt},
        {"hw:0,0", std::nullopt},
        {"nosuchdevice", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(alsaserverdevice(c.pcm), c.sink) << c.pcm;
    EXPECT_EQ(serversink("")->name, test::testsinkname());
    EXPECT_EQ(serversink(test::testsinkname())->channels, 8);
    EXPECT_FALSE(serversink("nosuchsink"));
}

namespace {

int pactl(const std::string& args, std::string* out = nullptr)
{
    const std::string command = "pactl " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char chunk[256];
    std::string text;
    while (std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
    if (out) *out = text;
    return pclose(pipe);
}

// A stereo sink made the server's default sink while it lives.
class StereoDefault {
public:
    StereoDefault()
    {
        std::string index;
        pactl("load-module module-null-sink sink_name=tovrin_stereo channels=2 channel_map=front-left,front-right",
              &index);
        module_ = index.substr(0, index.find('\n'));
        pactl("set-default-sink tovrin_stereo");
        for (int i = 0; i < 50 && !(alternativebackend().defaultsink() &&
                                    alternativebackend().defaultsink()->name == "tovrin_stereo");
             ++i)
            std::this_thread::sleep_for(100ms);
    }
    ~StereoDefault()
    {
        pactl("set-default-sink " + test::testsinkname());
        if (!module_.empty()) pactl("unload-module " + module_);
    }

private:
    std::string module_;
};

}  // namespace

// On a stereo default sink, ALSA's "default" device (PortAudio's default
// output) shows 2 outputs everywhere, and a 4.0 file gets the Alert.
TEST_F(SoundRouting, AStereoDefaultSinkShowsTwoOutputsAndA4FileGetsTheAlert)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const StereoDefault stereo;
    ASSERT_EQ(alternativebackend().defaultsink()->name, "tovrin_stereo");
    const std::optional<int> fallback = primarybackend().defaultoutput();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(serversinkof(*fallback)->channels, 2);

    const test::ToolRun listed = test::runvorn({"devices"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(std::to_string(*fallback) + "\t2\tdefault\t(default)"), std::string::npos) << listed.out;

    devicestartup();
    EXPECT_EQ(ui.label(Label::chanlabel3), "2");
    EXPECT_NE(ui.label(Label::labelsoundcard).find("Max output channels: 2"), std::string::npos);
    const std::vector<std::string> entries = chooserentries();
    EXPECT_NE(
        std::find(entries.begin(), entries.end(), std::to_string(*fallback + 1) + ". default, Max output channels: 2"),
        entries.end());

    capacitycheck(4);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].first, "Alert");
    ui.clear();
    capacitycheck(2);
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace tovrin
