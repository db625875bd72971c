// Save settings heard at the test server's sink: a saved 4.0 map with custom
// mapping on routes a pre-buffered 4-channel file on the primary back end; a
// sink chosen in the chooser while the server's sinks come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/devices.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/state.h"
#include "settings/save.h"
#include "support/monitor.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/vornfile.h"

using namespace tovrin;
using namespace std::chrono_literals;

TEST(SoundSettings, SavedMapRoutesPrebufferPlaybackOnThePrimaryBackEnd)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::optional<int> device = test::testprimarydevice();
    ASSERT_TRUE(device) << "no PortAudio device reaches the test server";
    test::RecordingUi ui;
    test::resetplayback();
    resetchannelmaps();
    setactivebackend(BackendKind::primary);
    devicechoice.store(*device);

    SaveValues shown;
    shown.custom = true;
    shown.entry40 = "[1,2,5,6]";
    ASSERT_FALSE(channelchange(shown).has_value());
    EXPECT_TRUE(ui.hasline("Choosing" + std::to_string(*device) + " as audio device"));
    EXPECT_TRUE(ui.hasline("[0, 1, 4, 5] (for 4.0 channels)"));

    Block expected;
    const std::string file =
        test::writesignal("saved-map.vorn", test::testsignal(24000, 4), test::monitorrate, &expected);
    buffervar.store(true);
    test::MonitorRecorder recorder;
    recorder.start();
    openvorn(file);  // as the Player tab opens it
    startplay();     // and Play: the pre-buffer player runs on a worker of its own
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ui.hasline("Stopped") && !ui.hasline("Something went wrong.") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    const Block recording = recorder.stop();
    EXPECT_TRUE(ui.hasline("with mapping"));
    EXPECT_TRUE(test::routedas(recording, expected, {0, 1, 4, 5}));

    test::resetplayback();
    resetchannelmaps();
    devicechoice.store(-1);
    primarybackend().setdevice(-1);
}

namespace {

// A null sink of the test server's for one test: loaded at once, unloaded by
// unload() or at the end.
class ExtraSink {
public:
    ExtraSink(const std::string& name, int channels)
    {
        const std::string command = "pactl load-module module-null-sink sink_name=" + name +
                                    " channels=" + std::to_string(channels) + " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, pipe)) module_ = std::atoi(line);
            pclose(pipe);
        }
    }
    ~ExtraSink() { unload(); }
    ExtraSink(const ExtraSink&) = delete;
    ExtraSink& operator=(const ExtraSink&) = delete;
    bool loaded() const { return module_ >= 0; }
    void unload()
    {
        if (module_ < 0) return;
        const std::string command = "pactl unload-module " + std::to_string(module_) + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
        module_ = -1;
    }

private:
    int module_ = -1;
};

}  // namespace

// The sink chosen in the chooser stays the one played to when a sink listed
// before it goes away (its index then names another sink or none); once it has
// gone itself, playing fails instead of going to the default sink. An index
// past the list (vorn --device) fails the same way.
TEST(SoundSettings, ChosenSinkIsKeptByNameOrRefusedWhenGone)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    test::RecordingUi ui;
    setactivebackend(BackendKind::alternative);
    ExtraSink before("tovrin_extra_before", 2);
    ExtraSink chosen("tovrin_extra_chosen", 4);
    ASSERT_TRUE(before.loaded() && chosen.loaded()) << "pactl cannot load a null sink";

    std::string entry;
    for (const std::string& shown : chooserentries())
        if (shown.find("(tovrin_extra_chosen)") != std::string::npos) entry = shown;
    ASSERT_FALSE(entry.empty());
    devicesubmit(entry);
    EXPECT_EQ(alternativetarget()->name, "tovrin_extra_chosen");

    before.unload();
    std::optional<SinkInfo> target = alternativetarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "tovrin_extra_chosen");
    EXPECT_EQ(target->channels, 4);

    chosen.unload();
    EXPECT_THROW(alternativetarget(), AudioError);

    devicechoice.store(99);
    choosesink(-1, "");
    EXPECT_THROW(alternativetarget(), AudioError);
    test::resetforTests();
}

// A chosen sink that goes while a song plays on it ends the playback with an
// error; the server would otherwise move the stream to its default sink,
// where the song played on to a "played" end. Both kinds of stream: the
// streaming player's and a one-shot's (pre-buffer, speaker tests).
TEST(SoundSettings, ChosenSinkThatGoesMidSongFailsThePlaybackInsteadOfMovingIt)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    test::RecordingUi ui;
    setactivebackend(BackendKind::alternative);
    for (const bool oneshot : {false, true}) {
        SCOPED_TRACE(oneshot ? "one-shot" : "player");
        ExtraSink chosen("tovrin_extra_playing", 8);
        ASSERT_TRUE(chosen.loaded()) << "pactl cannot load a null sink";
        for (const std::string& shown : chooserentries())
            if (shown.find("(tovrin_extra_playing)") != std::string::npos) devicesubmit(shown);
        const std::optional<SinkInfo> target = alternativetarget();
        ASSERT_TRUE(target && target->name == "tovrin_extra_playing");

        std::atomic<bool> opened{false}, failed{false};
        std::thread song([&] {
            try {
                const Block block(oneshot ? 20 * 48000 : 4096, 2);
                if (oneshot) {
                    alternativebackend().play(*target, block, 48000, {0, 1}, nullptr, OneShotUse::song,
                                              [&] { opened.store(true); });
                } else {
                    const std::unique_ptr<SinkPlayer> player =
                        alternativebackend().openplayer(*target, 48000, 4096, {0, 1});
                    opened.store(true);
                    for (int i = 0; i < 20 * 48000 / 4096; ++i) player->write(block);
                }
            } catch (const AudioError&) {
                failed.store(true);
            }
        });
        while (!opened.load() && !failed.load()) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        chosen.unload();
        song.join();
        EXPECT_TRUE(failed.load()) << "the song played on after its sink had gone";
    }
    test::resetforTests();
}
