// The two audio back ends, as the rest of tovrin sees them.
//
// Audio crosses this boundary as a Block: frames x channels 32-bit floats in
// [-1, 1], one row per frame. The primary back end is PortAudio (portaudio.cpp),
// the alternative one the PulseAudio client library (pulseaudio.cpp); the
// --soundcard flag picks one for the life of the process.
//
// Failures are thrown as AudioError, with a one-line text; callers catch them
// at the top of their worker. No library header appears here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin {

struct AudioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A device that does not take the sample rate asked for (a JACK server runs
// at its own rate; a card opened directly has its own list) but takes rate:
// the player may convert its sound to that rate and open the output again.
struct RateRefused : AudioError {
    RateRefused(const std::string& what, int rate_) : AudioError(what), rate(rate_) {}
    int rate;
};

// frames x channels floats, row-major: sample (f, c) is samples[f * channels + c].
struct Block {
    std::size_t frames = 0;
    int channels = 0;
    std::vector<float> samples;

    Block() = default;
    Block(std::size_t frames_, int channels_)
        : frames(frames_), channels(channels_), samples(frames_ * static_cast<std::size_t>(channels_), 0.0f)
    {
    }
    float* row(std::size_t frame) { return samples.data() + frame * static_cast<std::size_t>(channels); }
    const float* row(std::size_t frame) const { return samples.data() + frame * static_cast<std::size_t>(channels); }
};

enum class BackendKind { primary, alternative };

// The back end of this process; fixed at start-up.
BackendKind activebackend();
void setactivebackend(BackendKind kind);
// "PortAudio" or "PulseAudio", as shown to the user.
const char* backendname(BackendKind kind);

// ---------------------------------------------------------------------------
// Primary back end (PortAudio)

struct DeviceInfo {
    int index = 0;
    std::string name;
    // For a device that plays into a sound server, the outputs of the server
    // sink it reaches; else PortAudio's figure.
    int maxoutputs = 0;
    // The server sink the device plays into ("" when none, or no server
    // answered), and its channel positions (the PulseAudio library's values).
    std::string sink;
    std::vector<int> positions;
};

// Whose one-shot playback a call means. A back end plays one of each at a
// time, side by side: a speaker test started during a pre-buffered song
// neither ends the song nor is ended by the Player's Stop, and the other way
// round. (Two streams on one device mix where the host mixes, as a sound
// server does; a device only one stream may open refuses the second, which
// then fails with the device's reason.)
enum class OneShotUse { song = 0, test = 1 };

// How a one-shot playback of the primary back end starts.
struct OneShotStart {
    // The sound begins at this frame of the block (at or past its end:
    // silence, then the end).
    std::size_t from = 0;
    OneShotUse use = OneShotUse::song;
    // The rate to play at; 0: the rate set by setsamplerate. A player that
    // names its rate here cannot be given another one's by a test that set
    // the back end's rate meanwhile.
    int rate = 0;
};

// What a fill callback tells the stream.
enum class FillResult { proceed, abort };

// Called on the audio thread once per period with a frames x channels buffer
// to fill. Runs at interrupt-like priority: no locks, no allocation, no I/O.
// underflow is true when the device reported an output underflow.
using FillCallback = FillResult (*)(void* user, float* out, unsigned long frames, bool underflow);
// Called once when the stream has ended for any reason (on a back-end thread).
using FinishedCallback = void (*)(void* user);

class OutputStream {
public:
    virtual ~OutputStream() = default;  // closes the stream if still open
    virtual void start() = 0;
    // Stops (if still running) and closes; waits until the stream has stopped.
    virtual void close() = 0;
    // True until the stream has ended (callback abort, close, or error).
    virtual bool active() const = 0;
    // What the device buffers ahead of the speakers, in seconds, as the stream
    // was opened with.
    virtual double latency() const = 0;
};

class PrimaryBackend {
public:
    virtual ~PrimaryBackend() = default;
    // Every device in index order, with its name and maximum output channels.
    virtual std::vector<DeviceInfo> devices() = 0;
    // The host's default output device, if it has one.
    virtual std::optional<int> defaultoutput() = 0;
    // The device later one-shot playback goes to ("the device in use").
    virtual void setdevice(int index) = 0;
    virtual std::optional<int> device() const = 0;
    // The sample rate later one-shot playback uses.
    virtual void setsamplerate(int rate) = 0;
    // A callback stream of 32-bit floats; not started yet. Throws RateRefused
    // when the device does not take samplerate and names one it does.
    virtual std::unique_ptr<OutputStream> openstream(int samplerate, int device, int blockframes, int channels,
                                                     FillCallback fill, FinishedCallback finished, void* user) = 0;
    // One-shot playback of a whole block on the device in use, at the set rate
    // (or start.rate); returns at once. mapping, when given, holds one 1-based
    // output channel per block column, no output twice: the device is opened
    // with as many channels as its largest entry and the outputs no column maps
    // to stay silent. The block is shared, not copied. Ends the one-shot
    // playback of the same use still running, and no other. Throws
    // RateRefused, before it plays anything, as openstream does.
    virtual void play(std::shared_ptr<const Block> block, std::optional<std::vector<int>> mapping,
                      OneShotStart start = {}) = 0;
    // Blocks until the one-shot playback of use has ended by itself or by stop().
    // False when the output ended before the block was played out (the device
    // or the sound server went away); true at its end, after stop(), and when
    // nothing plays.
    virtual bool wait(OneShotUse use = OneShotUse::song) = 0;
    // Ends the one-shot playback of use at once; harmless when nothing plays.
    virtual void stop(OneShotUse use = OneShotUse::song) = 0;
    // Moves the song's one-shot playback to a frame of its block; at or past
    // the end it ends as at the end of the block. Harmless when nothing plays.
    virtual void seek(std::size_t frame) = 0;
    // The frame of its block the song's one-shot playback is handing over now.
    virtual std::size_t played() const = 0;
};

// ---------------------------------------------------------------------------
// Alternative back end (PulseAudio)

struct SinkInfo {
    std::string name;  // the server's sink name
    std::string text;  // one line naming the sink and its channel count
    int channels = 0;
    std::vector<int> positions;  // the sink's channel positions (library values), one per channel
    // The user's choice (alternativetarget), not the default sink: a stream
    // on it ends with it (an error) instead of being moved by the server to
    // another sink when it goes.
    bool chosen = false;
};

// What may be asked of a one-shot playback while it plays (from any thread),
// and what it tells back.
struct OneShotControl {
    std::atomic<std::int64_t> seekto{-1};  // a frame of the block to move to; -1: none
    std::atomic<std::size_t> played{0};    // the frame of the block being heard about now

    // Where the playback of a block of frames is: a seek not taken up yet
    // (where it is going, so that a second seek counts from there), else the
    // frame being heard.
    std::size_t heading(std::size_t frames) const
    {
        const std::int64_t pending = seekto.load(std::memory_order_relaxed);
        if (pending >= 0) return std::min(static_cast<std::size_t>(pending), frames);
        return played.load(std::memory_order_relaxed);
    }
};

class SinkPlayer {
public:
    virtual ~SinkPlayer() = default;  // closes
    // Writes the block's frames from `from` on and blocks until the stream
    // has taken them all, or, given `until`, returns soon after *until is set
    // with the rest unwritten. Returns the frames taken.
    virtual std::size_t write(const Block& block, std::size_t from = 0, const std::atomic<bool>* until = nullptr) = 0;
    // Drops what the server still holds of earlier writes (a seek).
    virtual void flush() = 0;
    // Holds the stream where it is (a pause), or lets it go on; what the
    // server holds stays with it.
    virtual void hold(bool held) = 0;
    // Frames written but not heard yet, as the server reckons now.
    virtual std::size_t latency() = 0;
    // Plays out what was written, then ends the stream.
    virtual void close() = 0;
};

class AlternativeBackend {
public:
    virtual ~AlternativeBackend() = default;
    // Every output sink, in a fixed order. Any thread, as the other queries.
    virtual std::vector<SinkInfo> sinks() = 0;
    // The server's default sink.
    virtual std::optional<SinkInfo> defaultsink() = 0;
    // A stream whose column k goes to the sink's channel channels[k] (0-based).
    // It and play() take over the connection of a query just before, if any.
    virtual std::unique_ptr<SinkPlayer> openplayer(const SinkInfo& sink, int samplerate, int blockframes,
                                                   const std::vector<int>& channels) = 0;
    // Plays the whole block with the same column rule; returns when it has
    // played, or soon after stop() of its use. With a control, follows its
    // seeks and reports the frame played. opened, when given, is called on
    // the calling thread once the server has taken the stream, before the
    // first sample is sent.
    virtual void play(const SinkInfo& sink, const Block& block, int samplerate, const std::vector<int>& channels,
                      OneShotControl* control = nullptr, OneShotUse use = OneShotUse::song,
                      const std::function<void()>& opened = {}) = 0;
    // Ends the one-shot playback of use still running within about a tenth of
    // a second, dropping what the server still holds; harmless when nothing
    // plays. Any thread.
    virtual void stop(OneShotUse use = OneShotUse::song) = 0;
    // Closes the connection a query left for the next player, if any: after a
    // question asked for the primary back end, which plays no stream of ours
    // here, so that no connection (with its thread) is left to the end of the
    // process. Any thread.
    virtual void letgo() = 0;
};

// The process's back-end instances, created on first use.
PrimaryBackend& primarybackend();
AlternativeBackend& alternativebackend();

// Before the process image is replaced: ends a one-shot playback and closes
// PortAudio, so that the next run finds the device free. Returns false, and
// leaves PortAudio open, while a callback stream is still open. PortAudio
// opens again on its next use (after a failed start, it is tried again).
// (The alternative back end's connections, including the one a query leaves
// for the next player, close with the process image: their sockets are
// opened close-on-exec.)
bool closeprimary();

// What the start-up scan of the primary back end found.
struct DeviceScan {
    std::vector<DeviceInfo> devices;
    std::optional<int> defaultoutput;  // nullopt: the host has none
};

// The start-up scan. PortAudio's first start probes every ALSA device, which
// loads every plugin library the configuration names (some tens of megabytes
// that stay mapped). A window that only shows what was found need not carry
// them: with a helper set (setscanhelper), and PortAudio not yet started in
// this process, the scan runs in that short-lived helper process instead, and
// PortAudio starts here on its first real use, in the same environment and so
// with the same device indices. Without a helper, or when the helper fails, it
// runs here. The helper also goes first when PortAudio is needed here before
// the scan: when its probe crashed (PortAudio aborts on a host where ALSA
// offers no device at all), PortAudio is not started in this process, and the
// scan and every later use fail with an AudioError saying so. Throws
// AudioError as devices() does.
DeviceScan scanprimary();
// The helper: a program and its arguments; it runs writescan and exits.
void setscanhelper(std::vector<std::string> argv);
// The helper's side: scans in this process and writes the result to fd.
// Returns the process's exit status.
int writescan(int fd);
// The helper's output read back; nullopt when it is not a complete scan. A
// scan that failed in the helper comes back as the AudioError it threw.
std::optional<DeviceScan> readscan(const std::string& text);
// Starts PortAudio on a worker when it has not started yet, so that a Play
// soon after (a file was opened) does not wait for the device probe. Any thread;
// never waits (while PortAudio is in use elsewhere it does nothing).
void warmprimary();
// Loads the PulseAudio library and connects to the server on a worker, so
// that a Play soon after (`vorn play --soundcard`, which has the file's
// header to read first) finds the connection made: the player's sink query
// and its stream take it over, waiting for it if it is still being made.
// Never waits; a failure is left for the player's own connection to report.
void warmalternative();

// ---------------------------------------------------------------------------
// Where sound goes

// The device the user chose, as an index into devices() or sinks(); -1 = none.
// Owner: the GUI thread (the chooser's Submit; in `vorn`, its one thread)
// writes it; the players read it on their workers as they open the output.
// One atomic value, no lock.
extern std::atomic<int> devicechoice;

// The server's name of the sink the chooser's Submit chose as index (on the
// alternative back end), so that the choice keeps to that sink while sinks
// listed before it come and go. Owner: the GUI thread, as devicechoice; an
// index set without a name (`vorn --device N`) goes by the index alone.
void choosesink(int index, const std::string& name);

// Primary: the chosen device when set, else the device in use. nullopt when there is no device.
std::optional<int> primarytarget();
// Alternative: the chosen sink when set, else the default sink. A chosen sink
// is found by its name when Submit chose it, else at devicechoice; one that
// is not there (unplugged, or an index past the list) is an AudioError, not
// the default sink: sound never goes where the user did not send it.
std::optional<SinkInfo> alternativetarget();

}  // namespace tovrin
