// Save settings heard at the test server's sink: a saved 4.0 map with custom
// mapping on routes a pre-buffered 4-channel file on the primary back end.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/state.h"
#include "settings/save.h"
#include "support/monitor.h"
#include "support/recorder.h"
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
    const std::string file = test::writesignal("saved-map.vorn", test::testsignal(24000, 4), test::monitorrate, &expected);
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
