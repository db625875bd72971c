// Listening to the private test audio server (scripts/testaudio.sh).
//
// The server has one 8-channel float sink at 48000 Hz, named by
// TOVRIN_TEST_SINK. MonitorRecorder records the sink's monitor, so a test can
// play something through a back end and check, channel by channel, what the
// sink received.
//
// Sound tests begin with TOVRIN_REQUIRE_TEST_SERVER(): without TOVRIN_TEST_SINK
// the test is skipped; with it set and the server unreachable the test fails.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"

namespace tovrin::test {

constexpr int monitorchannels = 8;
constexpr int monitorrate = 48000;

// TOVRIN_TEST_SINK, or "" when it is unset.
std::string testsinkname();
// The server answers and has the test sink.
bool testserveravailable();

#define TOVRIN_REQUIRE_TEST_SERVER()                                                                                  \
    do {                                                                                                              \
        if (::tovrin::test::testsinkname().empty())                                                                   \
            GTEST_SKIP() << "TOVRIN_TEST_SINK is not set (run scripts/testaudio.sh start)";                           \
        ASSERT_TRUE(::tovrin::test::testserveravailable())                                                            \
            << "TOVRIN_TEST_SINK=" << ::tovrin::test::testsinkname() << " but the test server "                       \
            << "cannot be reached (PULSE_SERVER=" << (std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "") \
            << ")";                                                                                                   \
    } while (0)

// Records the test sink's monitor: 8 channels of floats at 48000 Hz, in the
// sink's own channel order (channel k of the recording is sink channel k).
class MonitorRecorder {
public:
    MonitorRecorder();
    ~MonitorRecorder();  // stops a recording still running
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Connects and starts recording; returns once the recording stream runs.
    // Throws std::runtime_error when the server cannot be reached.
    void start();
    // Ends the recording and returns everything recorded since start().
    Block stop();
    // Frames recorded so far, from any thread: a mark in the recording for
    // something done now. The monitor hands sound over a little after the
    // sink plays it, so sound that ends at the mark shows a little after it.
    std::size_t recorded() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

// The primary back end's device that reaches the test server: ALSA's "pulse"
// device (through the pulse plugin), else "default". nullopt when neither is listed.
std::optional<int> testprimarydevice();

// Points the players and tests of backend at the test server: makes it the
// active back end and sets devicechoice to the device or sink that reaches it.
void usetestserver(BackendKind backend);

// The first frame in which some channel's magnitude exceeds threshold.
std::optional<std::size_t> signalstart(const Block& block, float threshold = 1e-3f);

// Checks that column k of expected arrived on recording channel channels[k]
// (0-based), sample for sample within tolerance, and that every other channel
// of the recording stayed silent over the same frames. The expected signal is
// located by its first audible frame (signalstart of both blocks).
testing::AssertionResult routedas(const Block& recording, const Block& expected, const std::vector<int>& channels,
                                  float tolerance = 2e-4f);

// A test signal: frames x channels, column k a cosine of its own frequency
// (300 Hz + 200 Hz * k) at amplitude 0.5, so that every column differs and its
// first frame is audible.
Block testsignal(std::size_t frames, int channels, int rate = monitorrate);

}  // namespace tovrin::test
