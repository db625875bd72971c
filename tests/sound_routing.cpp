// Where the sound server puts our streams: the sink behind PortAudio's server
// devices, and every player and speaker test recorded at the sink, with the
// server's own remixing left as the server was set up (the routing label runs
// these on stock PulseAudio and on PipeWire as well, see scripts/test.sh).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/backend.h"
#include "audio/serversink.h"
#include "tests/support/monitor.h"

using namespace tovrin;
using namespace tovrin::test;

namespace {

SinkInfo testsink()
{
    for (SinkInfo& sink : alternativebackend().sinks())
        if (sink.name == testsinkname()) return sink;
    ADD_FAILURE() << "the sink list lacks " << testsinkname();
    return {};
}

}  // namespace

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
    EXPECT_EQ(serversink("")->name, testsinkname());
    EXPECT_EQ(serversink(testsinkname())->channels, 8);
    EXPECT_FALSE(serversink("nosuchsink"));
}
