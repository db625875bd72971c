// The speaker tests: generated tones played through the active back end, so
// that a user can check which speaker each output reaches and at what level.
//
//   channel test (4.0)  high tone on the first pair, then low tone on the second, 4 s each
//   level test (4.0)    high tone on each of the four channels in turn, 50100 frames each
//   channel test (6.0)  high, middle, low tone on the three pairs, 4 s each
//   one output          2 s of the high tone on one output, no map
//
// Each start runs on a worker of its own (testaudio, or runspeakertest from
// the vorn tool). One test plays at a time: a start while a test is playing is
// refused. Stop silences the test at once on either back end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/backend.h"
#include "core/ui.h"

namespace tovrin {

// Every test plays at this rate.
constexpr int testrate = 44100;
// The tones' time axis: this many points from 0 to 8 s, both ends included.
constexpr std::size_t testaxis = 8 * testrate;
// Frames of one pair's part in the channel tests (4 s).
constexpr std::size_t testpairframes = testaxis / 2;
// The level test: each channel's tone, and the silence between two channels.
constexpr std::size_t leveltoneframes = 50100;
constexpr std::size_t levelgapframes = 3800;
// The one-output test: 2 s.
constexpr std::size_t outputtestframes = 2 * testrate;
// The one-output test offers outputs 1 to this many (fewer when the output
// target has fewer).
constexpr int outputtestmax = 8;

constexpr double hightone = 1000.0;
constexpr double middletone = 440.0;
constexpr double lowtone = 120.0;

// Sample i of 0.5 sin(2 pi frequency t) on the time axis (t = 8 i / 352799 s).
float tonesample(double frequency, std::size_t i);

enum class SpeakerTest { channels, levels, six, output };

// The test signals, testrate frames per second.
Block channeltestsignal();  // 352800 x 4
Block leveltestsignal();    // 211800 x 4
Block sixtestsignal();      // 529200 x 6
// 88200 frames x width: the tone on column `output` (1-based), the other columns silent.
Block outputtestsignal(int output = 1, int width = 1);

// Where a test's columns go on a back end.
struct TestRoute {
    // Primary back end: the 1-based output of each column handed to the
    // one-shot, or none (column k plays on output k + 1).
    std::optional<std::vector<int>> mapping;
    // Alternative back end: the 0-based sink channel of each column.
    std::vector<int> channels;
    // The 1-based output each tone really reaches, for the boxes and lines.
    std::vector<int> outputs;
    // The one-output test's signal width: on the primary back end the output
    // rounded up to an even count, as devices and the sound server's layouts
    // know even counts best (unless the device has fewer); else 1.
    int width = 1;
};
// The channel and level tests: on the primary back end the 1-based 4.0 (or 6.0)
// map while custom mapping is saved on, else no mapping; on the alternative
// back end the 0-based map always. The one-output test: that output alone, no
// map; deviceoutputs is the primary device's output count, 0 when unknown (an
// output beyond a known count is refused with an AudioError).
TestRoute testroute(SpeakerTest test, BackendKind backend, int output = 0, int deviceoutputs = 0);

// The "Info" box shown before a test starts (none for the one-output test).
// positions, when known, add each output's place: "1-2 (front left, front right)".
std::string testboxtext(SpeakerTest test, BackendKind backend, const std::vector<int>& outputs,
                        const std::vector<int>& positions = {});

// One part of a test as the vorn tool announces it: "high tone on outputs 1-2",
// beginning `at` seconds into the signal.
struct TestPart {
    double at = 0;
    std::string text;
};
std::vector<TestPart> testparts(SpeakerTest test, const std::vector<int>& outputs,
                                const std::vector<int>& positions = {});

// A button's text in each face.
std::string_view testbuttontext(TestButton button, TestFace face);

// Outputs 1 to n that the one-output test offers for the output target: at
// most outputtestmax, and outputtestmax when the target's count is unknown.
int testoutputcount();
// The one-output menu's entries for them, each output with its position where
// known: "1 (front left)", ..., or "1", "2", ...
std::vector<std::string> testoutputentries();

enum class TestResult {
    played,   // the signal played to its end
    stopped,  // Stop came before the end (or before the start)
    refused,  // another test is playing
    failed,   // reported on the console
};

// A test start on the calling thread, the algorithm behind testaudio(0, ...):
// console lines, the button's faces, the "Info" box (waits for OK), a second's
// pause, the signal, the playback, the button back. output is the 1-based
// output of the one-output test. started, when given, is called as the sound
// starts, once the device or sink has taken it (not when it refused it).
// error, when given, receives the failure's text.
TestResult runspeakertest(SpeakerTest test, int output = 0, const std::function<void()>& started = {},
                          std::string* error = nullptr);

// Stop: the button back to its after-test face; the playing test, if any, is
// told to stop, and its sound ends at once.
void stopspeakertest(SpeakerTest test);

// True while a test is playing (or about to).
bool speakertestactive();

// The test buttons' action: num 0 starts, 1 stops; num2 0 the channel test,
// 1 the level test, 2 the 6.0 channel test, 3 the one-output test on
// `output`. Runs on the worker thread of one click.
void testaudio(int num, int num2, int output = 0);

}  // namespace tovrin
