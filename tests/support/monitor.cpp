/*
 * Records what the test sink plays and compares it with the signal a test expected. start() opens
 * the sink's monitor and hands the stream to a thread that appends 256-frame chunks; stop() joins
 * that thread and turns the samples into a Block. routedas() lines such a Block up with the
 * expected one by their first audible frames and then checks every recorded channel.
 * testsinkname() gives the name that both the recording and the choice of an alternative sink go
 * by.
 */
#include "tests/support/monitor.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace tovrin::test {
namespace {

// The test sink's channel positions (scripts/testaudio.sh).
pa_channel_map sinkmap()
{
    pa_channel_map map;
    pa_channel_map_init(&map);
    map.channels = monitorchannels;
    const pa_channel_position_t positions[monitorchannels] = {
        PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,  PA_CHANNEL_POSITION_REAR_LEFT,
        PA_CHANNEL_POSITION_REAR_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
        PA_CHANNEL_POSITION_SIDE_LEFT,  PA_CHANNEL_POSITION_SIDE_RIGHT,
    };
    for (int i = 0; i < monitorchannels; ++i) map.map[i] = positions[i];
    return map;
}

// Returns null on failure and then fills *error, if error is given. The caller owns the stream and
// must release it with pa_simple_free.
pa_simple* openmonitor(std::string* error)
{
    const std::string source = testsinkname() + ".monitor";
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, monitorrate, monitorchannels};
    // An explicit map equal to the sink's layout, so that the server has no reason to remap
    // channels and the recording's indices stay the sink's.
    const pa_channel_map map = sinkmap();
    pa_buffer_attr attr;
    // The value -1 leaves a buffer size to the server; for a recording only fragsize below is
    // chosen here.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    // In bytes: 256 frames * 8 channels * 4 bytes = 8192, about 5.3 ms at 48000 Hz. It matches the
    // chunk the recording thread reads at a time.
    attr.fragsize = 256 * monitorchannels * sizeof(float);
    int code = 0;
    pa_simple* s = pa_simple_new(nullptr, "tovrin tests", PA_STREAM_RECORD, source.c_str(), "monitor", &format, &map,
                                 &attr, &code);
    if (!s && error) *error = std::string("cannot record ") + source + ": " + pa_strerror(code);
    return s;
}

}  // namespace

std::string testsinkname()
{
    const char* name = std::getenv("TOVRIN_TEST_SINK");
    return name ? name : "";
}

bool testserveravailable()
{
    // Without this check the source name would be just ".monitor".
    if (testsinkname().empty()) return false;
    pa_simple* s = openmonitor(nullptr);
    if (!s) return false;
    pa_simple_free(s);
    return true;
}

// Shared by the recording thread and the recorder's owner. While the thread runs, the owner may
// touch only the two atomics; samples and error are plain fields, read after the join.
struct MonitorRecorder::State {
    pa_simple* stream = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> chunks{0};  // chunks read so far
    std::vector<float> samples;  // owned by the recording thread until it is joined
    std::string error;
};

MonitorRecorder::MonitorRecorder() : state_(std::make_unique<State>()) {}

MonitorRecorder::~MonitorRecorder()
{
    if (thread_.joinable()) stop();
}

void MonitorRecorder::start()
{
    if (thread_.joinable()) throw std::runtime_error("MonitorRecorder: already recording");
    std::string error;
    state_->stream = openmonitor(&error);
    if (!state_->stream) throw std::runtime_error(error);
    // Everything is reset before the thread exists, so these writes need no lock. It also drops
    // what an earlier failed recording left behind.
    state_->samples.clear();
    state_->error.clear();
    state_->chunks = 0;
    state_->running = true;
    State* state = state_.get();
    thread_ = std::thread([state] {
        std::vector<float> chunk(256 * monitorchannels);
        while (state->running.load()) {
            int code = 0;
            // Blocks until the whole chunk is filled, so the thread notices a cleared running flag
            // only between chunks.
            if (pa_simple_read(state->stream, chunk.data(), chunk.size() * sizeof(float), &code) < 0) {
                state->error = std::string("recording failed: ") + pa_strerror(code);
                return;
            }
            state->samples.insert(state->samples.end(), chunk.begin(), chunk.end());
            // Counted after the samples are stored, so recorded() never runs ahead of the data.
            state->chunks.fetch_add(1);
        }
    });
    // An idle null sink renders in blocks of up to two seconds and only takes
    // up the recording's short latency at its next wake-up. Return once data
    // flows in short chunks, so that everything played from now on is heard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Eight chunks are 2048 frames, about 43 ms of sound. They stay in the recording, so it begins
    // before anything the test plays.
    while (state->chunks.load() < 8 && std::chrono::steady_clock::now() < deadline && state->running.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (state->chunks.load() < 8) {
        (void)stop();  // throws the recording's own error when it has one
        throw std::runtime_error("MonitorRecorder: the monitor of " + testsinkname() + " delivers no data");
    }
}

Block MonitorRecorder::stop()
{
    if (!thread_.joinable()) throw std::runtime_error("MonitorRecorder: not recording");
    // The order matters: clear the flag so the loop ends, join so that nobody reads the stream any
    // more, and only then free it. The join also makes samples and error safe to read here.
    state_->running = false;
    thread_.join();
    pa_simple_free(state_->stream);
    state_->stream = nullptr;
    if (!state_->error.empty()) throw std::runtime_error(state_->error);
    Block block;
    block.channels = monitorchannels;
    // Taken before the move below empties the vector. Only whole chunks are appended, so the
    // division leaves no remainder.
    block.frames = state_->samples.size() / monitorchannels;
    block.samples = std::move(state_->samples);
    state_->samples = {};
    return block;
}

// Advances in whole chunks: after 10 chunks it gives 2560. The count stays readable after stop(),
// until the next start() sets it to zero.
std::size_t MonitorRecorder::recorded() const { return static_cast<std::size_t>(state_->chunks.load()) * 256; }

std::optional<int> testprimarydevice()
{
    std::optional<int> fallback;
    for (const DeviceInfo& device : primarybackend().devices()) {
        // "pulse" wins wherever it is listed, while the first "default" is only remembered: for
        // "default", "pulse" the result is the index of "pulse".
        if (device.name == "pulse") return device.index;
        if (device.name == "default" && !fallback) fallback = device.index;
    }
    return fallback;
}

void usetestserver(BackendKind backend)
{
    setactivebackend(backend);
    if (backend == BackendKind::primary) {
        devicechoice.store(testprimarydevice().value_or(-1));
        return;
    }
    const std::vector<SinkInfo> sinks = alternativebackend().sinks();
    // For this back end the choice is a position in the sinks() list, found by comparing names.
    for (std::size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i].name == testsinkname()) devicechoice.store(static_cast<int>(i));
}

std::optional<std::size_t> signalstart(const Block& block, float threshold)
{
    for (std::size_t f = 0; f < block.frames; ++f) {
        const float* row = block.row(f);
        for (int c = 0; c < block.channels; ++c)
            if (std::fabs(row[c]) > threshold) return f;
    }
    return std::nullopt;
}

testing::AssertionResult routedas(const Block& recording, const Block& expected, const std::vector<int>& channels,
                                  float tolerance)
{
    // Must come first: the loop over the columns below indexes channels[k] up to
    // expected.channels.
    if (static_cast<int>(channels.size()) != expected.channels)
        return testing::AssertionFailure()
               << "channel list has " << channels.size() << " entries for " << expected.channels << " columns";
    const auto expstart = signalstart(expected);
    if (!expstart) return testing::AssertionFailure() << "the expected signal is silent";
    const auto recstart = signalstart(recording);
    if (!recstart) return testing::AssertionFailure() << "nothing arrived (" << recording.frames << " frames recorded)";
    // Frame numbers are unsigned, so without this check the subtraction below would wrap round to
    // a huge offset.
    if (*recstart < *expstart) return testing::AssertionFailure() << "sound arrived before the recording could hold it";
    // Where frame 0 of expected falls in the recording. If expected is first audible at frame 10
    // and the recording at 3010, the offset is 3000, and silence leading into the signal is
    // compared too.
    const std::size_t offset = *recstart - *expstart;
    // With offset 3000 and 1000 expected frames the recording needs 4000 frames; one of 3500 is
    // reported as ending after 500 of 1000.
    if (offset + expected.frames > recording.frames)
        return testing::AssertionFailure() << "recording ends after " << recording.frames - offset << " of "
                                           << expected.frames << " expected frames";

    // Inverts the channel list. For channels {2, 3} it becomes {-1, -1, 0, 1, -1, -1, -1, -1},
    // where -1 marks a channel that has to be silent.
    std::vector<int> source(recording.channels, -1);  // recording channel -> expected column
    for (int k = 0; k < expected.channels; ++k) {
        if (channels[k] < 0 || channels[k] >= recording.channels)
            return testing::AssertionFailure() << "channel " << channels[k] << " is not on the sink";
        source[channels[k]] = k;
    }
    for (int c = 0; c < recording.channels; ++c) {
        for (std::size_t f = 0; f < expected.frames; ++f) {
            const float got = recording.row(offset + f)[c];
            const float want = source[c] < 0 ? 0.0f : expected.row(f)[source[c]];
            if (std::fabs(got - want) > tolerance) {
                std::ostringstream why;
                why << "sink channel " << c + 1 << " (0-based " << c << ") at frame " << f << ": got " << got
                    << ", want " << want;
                if (source[c] < 0)
                    why << " (silence)";
                else
                    why << " (column " << source[c] + 1 << ")";
                return testing::AssertionFailure() << why.str();
            }
        }
    }
    return testing::AssertionSuccess();
}

Block testsignal(std::size_t frames, int channels, int rate)
{
    Block block(frames, channels);
    // At 48000 Hz column 0 (300 Hz) repeats every 160 frames and column 1 (500 Hz) every 96, so
    // swapped columns do not match.
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            block.row(f)[c] = static_cast<float>(
                0.5 * std::cos(2.0 * std::numbers::pi * (300.0 + 200.0 * c) * static_cast<double>(f) / rate));
    return block;
}

}  // namespace tovrin::test
