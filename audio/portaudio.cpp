// The primary back end, on PortAudio.
//
// PortAudio is initialised on first use and terminated only by closeprimary,
// before the process replaces itself (otherwise the process ends by exit). The
// window's start-up scan may run in a helper process instead (scanprimary).
// Calls into PortAudio from our threads are serialised by portaudiolock, which
// no function takes twice (the helpers below that say "lock held" expect their
// caller to hold it); the audio callbacks and the finished notifications never
// take it.
//
// One-shot playback is our own callback player: the block is shared with the
// callback, which copies each column to its mapped output and fills the other
// outputs with silence (ALSA has no channel selection of its own). A song and
// a speaker test each have one of their own (OneShotUse), each on its own
// stream. Its state:
//   - OneShot::block, route, outchannels: immutable once the stream is open;
//   - OneShot::position: written by the callback only;
//   - OneShot::done: set by the finished notification (on PortAudio's thread)
//     or by stop(); an atomic the waiter sleeps on, so the notification never
//     takes a lock.
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "audio/meters.h"
#include "audio/portaudioapi.h"
#include "audio/serversink.h"
#include "audio/streamshape.h"
#include "audio/streamtags.h"
#include "core/realtime.h"

namespace tovrin {
namespace {

std::mutex portaudiolock;

[[noreturn]] void fail(const std::string& what, PaError error)
{
    throw AudioError(what + ": " + Pa_GetErrorText(error));
}

#if defined(__linux__)
// ALSA's own messages ("underrun occurred" and the like) go nowhere: PortAudio
// reports what matters through its status flags and error codes.
void quietalsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// Where an abort during the probe is explained: the real standard error.
volatile sig_atomic_t probestderr = -1;

// PortAudio's probe aborts the process on a host where ALSA offers no device
// at all (an assertion in its device list). Nothing can be saved then, but the
// user is told why instead of only "Aborted": the abort goes on after this.
void probeaborted(int)
{
    static const char text[] =
        "PortAudio aborted while probing the sound devices, as it does when ALSA offers no device at all\n";
    const int fd = probestderr;
    if (fd >= 0) (void)!::write(fd, text, sizeof text - 1);
}

// Standard error pointed at /dev/null for as long as this lives, and back
// however the scope is left: loading PortAudio on its first call may throw
// (the library is missing), and its reason must reach the real standard error.
class StderrClosedOff {
public:
    StderrClosedOff()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            ::dup2(null, STDERR_FILENO);
            redirected_ = true;
        }
        if (null >= 0) ::close(null);
    }
    ~StderrClosedOff()
    {
        if (redirected_) ::dup2(saved_, STDERR_FILENO);
        if (saved_ >= 0) ::close(saved_);
    }
    StderrClosedOff(const StderrClosedOff&) = delete;
    StderrClosedOff& operator=(const StderrClosedOff&) = delete;
    // The real standard error while closed off, or -1.
    int saved() const { return saved_; }

private:
    int saved_ = -1;
    bool redirected_ = false;
};

// SIGABRT explained by probeaborted while this lives.
class AbortExplained {
public:
    explicit AbortExplained(int fd)
    {
        struct sigaction explain {};
        explain.sa_handler = &probeaborted;
        sigemptyset(&explain.sa_mask);
        explain.sa_flags = SA_RESETHAND;
        probestderr = fd;
        guarded_ = ::sigaction(SIGABRT, &explain, &before_) == 0;
    }
    ~AbortExplained()
    {
        if (guarded_) ::sigaction(SIGABRT, &before_, nullptr);
        probestderr = -1;
    }
    AbortExplained(const AbortExplained&) = delete;
    AbortExplained& operator=(const AbortExplained&) = delete;

private:
    struct sigaction before_ {};
    bool guarded_ = false;
};

// Pa_Initialize, once; a failure is remembered and reported on every use.
// While PortAudio probes the host APIs, ALSA and JACK print every card,
// plugin and server they cannot open to standard error. That is expected and
// not worth the user's console: the probe runs with standard error closed off.
// Failures still come back as PortAudio's error codes; a library that cannot
// be loaded as an AudioError naming it.
PaError initialise()
{
#if defined(__linux__)
    snd_lib_error_set_handler(&quietalsa);
#endif
    const StderrClosedOff closed;
    const AbortExplained explained(closed.saved());
    // A JACK server lists us by our own name rather than the library's.
    if (const auto setname = libraries::portaudio().PaJack_SetClientName) setname(applicationname);
    return Pa_Initialize();
}

// Whether Pa_Initialize has run: closed until the first use and again after
// closeprimary. A failure is remembered, with its text. Guarded by portaudiolock.
enum class Library { closed, open, failed };
Library library = Library::closed;
std::string initfailure;
// The scan helper's probe crashed: PortAudio never starts in this process
// (until another helper is set). Guarded by portaudiolock.
bool probecrashed = false;
// Callback streams opened and not yet closed. Guarded by portaudiolock.
int openstreams = 0;
// When PortAudio last started. Guarded by portaudiolock.
std::chrono::steady_clock::time_point probedat;

// With a scan helper set: runs it once before PortAudio first starts here.
// Lock held.
void askhelper();

// Lock held.
void ensureinit()
{
    askhelper();
    if (library == Library::closed) {
        const PaError status = initialise();
        probedat = std::chrono::steady_clock::now();
        library = status == paNoError ? Library::open : Library::failed;
        if (status != paNoError) initfailure = std::string("PortAudio cannot start: ") + Pa_GetErrorText(status);
    }
    if (library == Library::failed) throw AudioError(initfailure);
}

// PortAudio's device list is made when it starts and kept. One that found no
// device at all (the sound server was not up yet, say) is started again, at
// most once a second, so that the devices that have come since are found:
// with no device there is nothing open to lose, and no index to change under
// a choice. Lock held.
void ensuredevices()
{
    ensureinit();
    if (Pa_GetDeviceCount() != 0 || openstreams > 0) return;
    if (std::chrono::steady_clock::now() - probedat < std::chrono::seconds(1)) return;
    Pa_Terminate();
    library = Library::closed;
    ensureinit();
}

// The host's default output; nullopt when it has none. Lock held.
std::optional<int> defaultindex()
{
    ensuredevices();
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    if (index == paNoDevice || index < 0) return std::nullopt;
    return index;
}

#if defined(__linux__)
// While it lives, the calling thread runs at the lowest real-time priority, if
// the system allows it (quietly not, where it does not). Threads started
// meanwhile inherit it: opening a stream through a sound server's ALSA plugin
// starts the plugin's I/O thread, which takes a lock the audio thread waits
// on, so at normal priority a busy machine would hold the audio thread up
// behind it (heard as a gap of one period).
class RealtimeWhile {
public:
    explicit RealtimeWhile(bool wanted)
    {
        if (!wanted || pthread_getschedparam(pthread_self(), &policy_, &param_) != 0) return;
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
        raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    }
    ~RealtimeWhile()
    {
        if (raised_) pthread_setschedparam(pthread_self(), policy_, &param_);
    }
    RealtimeWhile(const RealtimeWhile&) = delete;
    RealtimeWhile& operator=(const RealtimeWhile&) = delete;

private:
    int policy_ = SCHED_OTHER;
    sched_param param_{};
    bool raised_ = false;
};
#endif

// Lock held.
const PaDeviceInfo& deviceinfo(int index)
{
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) fail("PortAudio cannot list devices", count);
    const PaDeviceInfo* info = index >= 0 && index < count ? Pa_GetDeviceInfo(index) : nullptr;
    if (!info) throw AudioError("no audio device with index " + std::to_string(index));
    return *info;
}

// Lock held.
PaStreamParameters outputparameters(int device, int channels)
{
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = streamshape(deviceinfo(device).defaultHighOutputLatency).latency;
    params.hostApiSpecificStreamInfo = nullptr;
    return params;
}

// How a stream's outputs meet the channels the device is opened with. On a
// device that plays into a sound server (through ALSA's pulse plugin), a
// stream of fewer channels than the sink has, or of other positions, is
// remixed by a server with remixing on (as distributions ship it): a 2.0
// file would sound on the centre, the rear and the side speakers too. There
// the device is opened with as many channels as the sink has, each output
// (a sink channel) is written to the plugin's column of its position, and
// the columns no output uses carry silence: the server then passes every
// column to its own channel. Elsewhere output o is column o.
struct Layout {
    int columns = 0;          // channels the device is opened with
    std::vector<int> column;  // output (0-based) -> its column; empty: the same number
};

// The layout for a stream of `outputs` outputs on the device. Asks the
// server: not under portaudiolock.
Layout layoutfor(int device, int outputs)
{
    if (const std::optional<SinkInfo> sink = serversinkof(device)) {
        std::optional<std::vector<int>> columns = servercolumns(*sink);
        if (columns && outputs <= sink->channels) {
            bool same = sink->channels == outputs;
            for (int o = 0; same && o < outputs; ++o) same = (*columns)[static_cast<std::size_t>(o)] == o;
            if (same) return {outputs, {}};
            return {sink->channels, std::move(*columns)};
        }
    }
    return {outputs, {}};
}

// A stream the device would not open at rate: RateRefused when the device
// names a rate of its own that it takes with these parameters (a JACK server's
// rate, a card's default), so that the player can convert to it; otherwise
// PortAudio's reason as it stands. Lock held.
[[noreturn]] void failopen(const std::string& what, PaError error, const PaStreamParameters& params, double rate)
{
    if (error == paInvalidSampleRate) {
        const double own = deviceinfo(params.device).defaultSampleRate;
        if (own >= 1 && own <= 2147483647.0 && own != rate && std::floor(own) == own &&
            Pa_IsFormatSupported(nullptr, &params, own) == paFormatIsSupported)
            throw RateRefused(what + ": " + Pa_GetErrorText(error), static_cast<int>(own));
    }
    fail(what, error);
}

// ---------------------------------------------------------------------------
// Callback streams

class PortAudioStream final : public OutputStream {
public:
    PortAudioStream(FillCallback fill, FinishedCallback finished, void* user)
        : fill_(fill), finished_(finished), user_(user)
    {
    }
    ~PortAudioStream() override
    {
        try {
            close();
        } catch (...) {
        }
    }

    // Lock held. The fill callback writes `channels` outputs, laid out on the
    // device's channels as layout says.
    void open(int samplerate, int device, int blockframes, int channels, const Layout& layout)
    {
        channels_ = channels;
        if (!layout.column.empty()) {
            columns_ = layout.columns;
            column_ = layout.column;
            pieceframes_ = static_cast<unsigned long>(std::max(blockframes, 1));
            piece_.assign(pieceframes_ * static_cast<std::size_t>(channels), 0.0f);
        }
        const PaStreamParameters params = outputparameters(device, layout.columns);
#if defined(__linux__)
        const PaDeviceInfo& deviceat = deviceinfo(device);
        const PaHostApiInfo* host = Pa_GetHostApiInfo(deviceat.hostApi);
        const bool realtime = streamshape(deviceat.defaultHighOutputLatency).realtime && host && host->type == paALSA;
        const RealtimeWhile opening(realtime);
#endif
        PaError error = Pa_OpenStream(&stream_, nullptr, &params, samplerate, static_cast<unsigned long>(blockframes),
                                      paClipOff, &PortAudioStream::callback, this);
        if (error != paNoError) {
            stream_ = nullptr;
            failopen("cannot open the output stream", error, params, samplerate);
        }
        ++openstreams;
        const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
        latency_ = info ? info->outputLatency : params.suggestedLatency;
        error = Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::streamfinished);
        if (error != paNoError) fail("cannot open the output stream", error);
#if defined(__linux__)
        if (realtime) {
            PaAlsa_EnableRealtimeScheduling(stream_, 1);
            realtime_ = true;
        }
#endif
    }

    void start() override
    {
        std::lock_guard guard(portaudiolock);
        if (!stream_) throw AudioError("the output stream is closed");
        PaError error = Pa_StartStream(stream_);
#if defined(__linux__)
        if (error != paNoError && realtime_) {
            // Real-time scheduling refused (no permission): play at normal priority.
            PaAlsa_EnableRealtimeScheduling(stream_, 0);
            realtime_ = false;
            error = Pa_StartStream(stream_);
        }
#endif
        if (error != paNoError) fail("cannot start the output stream", error);
    }

    void close() override
    {
        std::lock_guard guard(portaudiolock);
        if (!stream_) return;
        PaStream* stream = stream_;
        stream_ = nullptr;
        if (Pa_IsStreamStopped(stream) == 0) Pa_AbortStream(stream);  // waits for the callback thread
        Pa_CloseStream(stream);
        --openstreams;
        ended_.store(true);
    }

    bool active() const override { return !ended_.load(); }

    double latency() const override { return latency_; }

private:
    // Runs at interrupt-like priority: forwards to the fill callback, and
    // with a layout of its own spreads what it wrote onto the device's
    // columns (in pieces of the block size, which PortAudio keeps to).
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags status, void* self)
    {
        const InAudioCallback mark;
        auto* s = static_cast<PortAudioStream*>(self);
        bool underflow = (status & paOutputUnderflow) != 0;
        float* out = static_cast<float*>(output);
        if (s->column_.empty())
            return s->fill_(s->user_, out, frames, underflow) == FillResult::abort ? paAbort : paContinue;
        const std::size_t columns = static_cast<std::size_t>(s->columns_);
        const std::size_t outputs = static_cast<std::size_t>(s->channels_);
        std::fill(out, out + frames * columns, 0.0f);
        for (unsigned long done = 0; done < frames;) {
            const unsigned long count = std::min(frames - done, s->pieceframes_);
            const FillResult result = s->fill_(s->user_, s->piece_.data(), count, underflow);
            underflow = false;
            for (unsigned long f = 0; f < count; ++f) {
                const float* in = s->piece_.data() + f * outputs;
                float* row = out + (done + f) * columns;
                for (std::size_t o = 0; o < outputs; ++o) row[s->column_[o]] = in[o];
            }
            if (result == FillResult::abort) return paAbort;
            done += count;
        }
        return paContinue;
    }

    static void streamfinished(void* self)
    {
        const InAudioCallback mark;
        auto* s = static_cast<PortAudioStream*>(self);
        if (!s->ended_.exchange(true) && s->finished_) s->finished_(s->user_);
    }

    FillCallback fill_;
    FinishedCallback finished_;
    void* user_;
    PaStream* stream_ = nullptr;
    int channels_ = 0;          // outputs the fill callback writes
    int columns_ = 0;           // with a layout: the device's channels
    std::vector<int> column_;   // with a layout: output -> column; empty: none
    std::vector<float> piece_;  // with a layout: what the fill callback writes, one piece
    unsigned long pieceframes_ = 0;
    bool realtime_ = false;  // real-time scheduling asked for
    double latency_ = 0;     // seconds, as opened
    std::atomic<bool> ended_{false};
};

// ---------------------------------------------------------------------------
// One-shot playback

struct OneShot {
    std::shared_ptr<const Block> block;
    std::vector<int> route;  // block column -> 0-based output channel
    int outchannels = 0;
    std::size_t position = 0;  // next frame to play; the callback's own
    OneShotControl control;    // seekto: asked for by seek(), taken by the callback; played: position as it left it
    std::size_t end = 0;       // block frames plus the silent tail
    bool metered = false;      // a song's, which the Player's meters show (a speaker test's is not)
    PaStream* stream = nullptr;

    std::atomic<int> done{0};        // 1 once playback has ended
    std::atomic<bool> whole{false};  // the callback reached the end, or stop() ended it

    // Any thread, the audio thread included: no lock, no allocation.
    void markdone()
    {
        done.store(1, std::memory_order_release);
        done.notify_all();
    }

    void waitdone() const
    {
        while (done.load(std::memory_order_acquire) == 0) done.wait(0, std::memory_order_acquire);
    }

    // Runs at interrupt-like priority: copies, fills with silence, never waits.
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self)
    {
        const InAudioCallback mark;
        auto* s = static_cast<OneShot*>(self);
        float* out = static_cast<float*>(output);
        const Block& block = *s->block;
        const std::size_t outch = static_cast<std::size_t>(s->outchannels);
        if (s->control.seekto.load(std::memory_order_relaxed) >= 0) {
            const std::int64_t to = s->control.seekto.exchange(-1, std::memory_order_relaxed);
            if (to >= 0) s->position = std::min(static_cast<std::size_t>(to), block.frames);
        }
        std::fill(out, out + frames * outch, 0.0f);
        const std::size_t todo =
            s->position < block.frames ? std::min<std::size_t>(frames, block.frames - s->position) : 0;
        const int columns = block.channels;
        for (std::size_t f = 0; f < todo; ++f) {
            const float* in = block.row(s->position + f);
            float* row = out + f * outch;
            for (int k = 0; k < columns; ++k) row[s->route[k]] += in[k];
        }
        if (todo > 0 && s->metered) outputmeters().record(block.row(s->position), todo, columns);
        s->position += frames;
        s->control.played.store(std::min(s->position, block.frames), std::memory_order_relaxed);
        if (s->position < s->end) return paContinue;
        s->whole.store(true, std::memory_order_relaxed);
        return paComplete;
    }

    static void finished(void* self)
    {
        const InAudioCallback mark;
        static_cast<OneShot*>(self)->markdone();
    }
};

// ---------------------------------------------------------------------------

class PortAudioBackend final : public PrimaryBackend {
public:
    // At a normal exit a one-shot may still be playing; its callback must not
    // outlive the block it reads.
    ~PortAudioBackend() override
    {
        if (warm_.joinable()) warm_.join();
        std::lock_guard guard(portaudiolock);
        endall();
    }

    // Called on the GUI thread, which must not wait: the lock may be held by
    // a Stop that waits for a sound server that has stalled. Held, it means
    // PortAudio is in use, started or starting, and there is nothing to warm.
    void warm()
    {
        const std::unique_lock guard(portaudiolock, std::try_to_lock);
        if (!guard.owns_lock()) return;
        if (library != Library::closed || warm_.joinable()) return;
        warm_ = std::thread([] {
            std::lock_guard inner(portaudiolock);
            try {
                ensureinit();
            } catch (const AudioError&) {
                // Remembered: the next use reports it.
            }
        });
    }

    // A device that plays into a sound server is given the outputs of the
    // sink it reaches (PortAudio reports 32 for any of them); where no server
    // answers, PortAudio's figure stays.
    std::vector<DeviceInfo> devices() override
    {
        std::vector<DeviceInfo> list;
        std::vector<bool> alsa;
        {
            std::lock_guard guard(portaudiolock);
            ensuredevices();
            const PaDeviceIndex count = Pa_GetDeviceCount();
            if (count < 0) fail("PortAudio cannot list devices", count);
            for (PaDeviceIndex i = 0; i < count; ++i) {
                const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
                list.push_back({i, info && info->name ? info->name : "", info ? info->maxOutputChannels : 0, {}, {}});
                const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
                alsa.push_back(host && host->type == paALSA);
            }
        }
        // One question to the server for each sink the devices name.
        std::vector<std::pair<std::string, std::optional<SinkInfo>>> asked;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!alsa[i] || list[i].maxoutputs < 1) continue;
            const std::optional<std::string> name = alsaserverdevice(list[i].name);
            if (!name) continue;
            auto found =
                std::find_if(asked.begin(), asked.end(), [&](const auto& entry) { return entry.first == *name; });
            if (found == asked.end()) found = asked.insert(asked.end(), {*name, serversink(*name)});
            if (!found->second) continue;
            list[i].maxoutputs = found->second->channels;
            list[i].sink = found->second->name;
            list[i].positions = found->second->positions;
        }
        return list;
    }

    std::optional<int> defaultoutput() override
    {
        std::lock_guard guard(portaudiolock);
        return defaultindex();
    }

    void setdevice(int index) override { device_.store(index); }

    std::optional<int> device() const override
    {
        std::lock_guard guard(portaudiolock);
        return deviceheld();
    }

    void setsamplerate(int rate) override { rate_.store(rate); }

    std::unique_ptr<OutputStream> openstream(int samplerate, int device, int blockframes, int channels,
                                             FillCallback fill, FinishedCallback finished, void* user) override
    {
        auto stream = std::make_unique<PortAudioStream>(fill, finished, user);
        const Layout layout = layoutfor(device, channels);
        {
            // Released before a failed stream is destroyed: its close takes the lock.
            std::lock_guard guard(portaudiolock);
            ensureinit();
            stream->open(samplerate, device, blockframes, channels, layout);
        }
        return stream;
    }

    void play(std::shared_ptr<const Block> block, std::optional<std::vector<int>> mapping, OneShotStart start) override
    {
        if (!block) throw AudioError("nothing to play");
        auto shot = std::make_shared<OneShot>();
        shot->block = std::move(block);
        shot->metered = start.use == OneShotUse::song;
        const int columns = shot->block->channels;
        if (columns < 1) throw AudioError("nothing to play: the block has no channels");
        int outputs = columns;
        if (mapping) {
            if (static_cast<int>(mapping->size()) != columns)
                throw AudioError("the output mapping has " + std::to_string(mapping->size()) + " entries for " +
                                 std::to_string(columns) + " channels");
            for (int out : *mapping) {
                if (out < 1) throw AudioError("output channel " + std::to_string(out) + " does not exist");
                if (std::find(shot->route.begin(), shot->route.end(), out - 1) != shot->route.end())
                    throw AudioError("output channel " + std::to_string(out) + " is listed twice");
                shot->route.push_back(out - 1);
            }
            outputs = *std::max_element(mapping->begin(), mapping->end());
        } else {
            for (int k = 0; k < columns; ++k) shot->route.push_back(k);
        }
        // The layout is found before the lock is taken: it asks the server.
        const std::optional<int> target = device();
        const Layout layout = target ? layoutfor(*target, outputs) : Layout{outputs, {}};

        std::lock_guard guard(portaudiolock);
        ensureinit();
        endcurrent(start.use);
        const std::optional<int> index = deviceheld();
        if (!index) throw AudioError("there is no output device");
        shot->outchannels = outputs;
        if (index == target && !layout.column.empty()) {
            for (int& out : shot->route) out = layout.column[static_cast<std::size_t>(out)];
            shot->outchannels = layout.columns;
        }
        double rate = start.rate > 0 ? start.rate : rate_.load();
        if (rate <= 0) rate = deviceinfo(*index).defaultSampleRate;
        const PaStreamParameters params = outputparameters(*index, shot->outchannels);

        PaError error = Pa_OpenStream(&shot->stream, nullptr, &params, rate, paFramesPerBufferUnspecified, paClipOff,
                                      &OneShot::callback, shot.get());
        if (error != paNoError) failopen("cannot open the output device", error, params, rate);
        // A completed stream does not always play its last buffers before it
        // stops (seen with ALSA's pulse plugin), so the block is followed by
        // silence for twice the output latency plus a tenth of a second.
        const PaStreamInfo* info = Pa_GetStreamInfo(shot->stream);
        const double tail = 2.0 * (info ? info->outputLatency : params.suggestedLatency) + 0.1;
        shot->end = shot->block->frames + static_cast<std::size_t>(tail * rate);
        // Set before the start: the stream fills its whole buffer at once, and
        // a seek after it would come behind the song's beginning.
        shot->position = std::min(start.from, shot->block->frames);
        shot->control.played.store(shot->position, std::memory_order_relaxed);
        error = Pa_SetStreamFinishedCallback(shot->stream, &OneShot::finished);
        if (error == paNoError) error = Pa_StartStream(shot->stream);
        if (error != paNoError) {
            Pa_CloseStream(shot->stream);
            fail("cannot start playback", error);
        }
        current(start.use) = std::move(shot);
    }

    bool wait(OneShotUse use) override
    {
        std::shared_ptr<OneShot> shot;
        {
            std::lock_guard guard(portaudiolock);
            shot = current(use);
        }
        if (!shot) return true;
        shot->waitdone();
        const bool whole = shot->whole.load(std::memory_order_relaxed);
        std::lock_guard guard(portaudiolock);
        if (current(use) == shot) endcurrent(use);
        return whole;
    }

    void stop(OneShotUse use) override
    {
        std::lock_guard guard(portaudiolock);
        endcurrent(use);
    }

    // See closeprimary.
    bool close()
    {
        std::lock_guard guard(portaudiolock);
        endall();
        if (openstreams > 0) return false;
        if (library == Library::open) Pa_Terminate();
        // A failure, too, is tried again, but not a probe that crashed: here
        // it would bring this process down.
        if (!probecrashed) library = Library::closed;
        return true;
    }

    void seek(std::size_t frame) override
    {
        std::lock_guard guard(portaudiolock);
        if (const auto& shot = current(OneShotUse::song))
            shot->control.seekto.store(static_cast<std::int64_t>(frame), std::memory_order_relaxed);
    }

    std::size_t played() const override
    {
        std::lock_guard guard(portaudiolock);
        const auto& shot = current(OneShotUse::song);
        return shot ? shot->control.heading(shot->block->frames) : 0;
    }

private:
    // The device chosen, or the host's default. Lock held.
    std::optional<int> deviceheld() const
    {
        const int index = device_.load();
        if (index >= 0) return index;
        return defaultindex();
    }

    // The one-shot playback of use. Lock held.
    std::shared_ptr<OneShot>& current(OneShotUse use) { return shots_[static_cast<std::size_t>(use)]; }
    const std::shared_ptr<OneShot>& current(OneShotUse use) const { return shots_[static_cast<std::size_t>(use)]; }

    // Aborts and closes the one-shot stream of use, if any, and wakes its
    // waiters. Lock held.
    void endcurrent(OneShotUse use)
    {
        std::shared_ptr<OneShot> shot = std::move(current(use));
        current(use).reset();
        if (!shot) return;
        shot->whole.store(true, std::memory_order_relaxed);  // ended here, not cut short
        if (Pa_IsStreamStopped(shot->stream) == 0) Pa_AbortStream(shot->stream);
        Pa_CloseStream(shot->stream);
        shot->stream = nullptr;
        shot->markdone();
    }

    // Lock held.
    void endall()
    {
        endcurrent(OneShotUse::song);
        endcurrent(OneShotUse::test);
    }

    std::thread warm_;  // warm()'s worker; started under portaudiolock, joined at exit
    // The device in use: set by whoever chooses it (the start-up scan, Save,
    // a speaker test), each on its own thread; read, under portaudiolock, when
    // a one-shot playback opens. The last choice wins; a playback already
    // open keeps its device. -1: the host's default output.
    std::atomic<int> device_{-1};
    // The rate of a one-shot playback whose start names none: set by the
    // player or speaker test about to play, on its worker, and read by play().
    // Two starting at once may cross, which is why a start may name its own
    // (OneShotStart::rate). 0: the device's default rate.
    std::atomic<int> rate_{0};
    std::array<std::shared_ptr<OneShot>, 2> shots_;  // by OneShotUse; guarded by portaudiolock
};

PortAudioBackend& portaudiobackend()
{
    static PortAudioBackend backend;
    return backend;
}

}  // namespace

PrimaryBackend& primarybackend() { return portaudiobackend(); }

bool closeprimary() { return portaudiobackend().close(); }

std::optional<std::string> alsadevicename(int device)
{
    std::lock_guard guard(portaudiolock);
    ensuredevices();
    const PaDeviceInfo& info = deviceinfo(device);
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info.hostApi);
    if (!host || host->type != paALSA || !info.name) return std::nullopt;
    return std::string(info.name);
}

void warmprimary() { portaudiobackend().warm(); }

// ---------------------------------------------------------------------------
// The start-up scan, here or in a helper process
//
// The helper writes one line per fact, the name last so that it may hold
// spaces (a line break in a name becomes a space):
//   tovrin-scan 1
//   device <index> <max outputs> <name>      (in index order)
//   sink <n> <n positions> <sink name>       (after a device that plays into a server sink)
//   default <index> | default none
//   end
// or, when the scan failed:
//   error <what AudioError said>

namespace {

// Guarded by portaudiolock.
std::vector<std::string> scanhelper;      // set before the scan starts
bool helperasked = false;                 // the helper has run for this helper setting
std::optional<std::string> helperresult;  // what it wrote, until the scan takes it

DeviceScan scanhere()
{
    DeviceScan scan;
    scan.devices = portaudiobackend().devices();
    scan.defaultoutput = portaudiobackend().defaultoutput();
    return scan;
}

// What became of the helper: its output when it ended well; crashed when a
// signal of a fault ended it (PortAudio's probe itself crashed).
struct HelperRun {
    std::optional<std::string> text;
    int crashed = 0;  // the signal, or 0
};

HelperRun runhelper()
{
    HelperRun run;
    int link[2];
    if (::pipe2(link, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, link[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : scanhelper) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(link[1]);
    std::string text;
    if (spawned == 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(link[0], chunk, sizeof chunk);
            if (got > 0)
                text.append(chunk, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
    }
    ::close(link[0]);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL)
            run.crashed = signal;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.text = std::move(text);
    return run;
}

// PortAudio's first start in a process with a helper comes after the helper
// has probed once, in the same environment: when PortAudio's probe brought
// the helper down (it aborts on a host where ALSA offers no device at all),
// started here it would bring this process down the same way, so it is not
// started here and every use fails with the reason. Whatever the helper
// found is kept for the start-up scan.
void askhelper()
{
    if (helperasked || scanhelper.empty() || library != Library::closed) return;
    helperasked = true;
    HelperRun run = runhelper();
    if (run.crashed) {
        probecrashed = true;
        library = Library::failed;
        initfailure =
            "PortAudio cannot start: probing the sound devices crashed (signal " + std::to_string(run.crashed) + ")";
    }
    helperresult = std::move(run.text);
}

}  // namespace

void setscanhelper(std::vector<std::string> argv)
{
    std::lock_guard guard(portaudiolock);
    scanhelper = std::move(argv);
    helperasked = false;
    if (probecrashed) library = Library::closed;  // never started: the new helper probes first
    probecrashed = false;
    helperresult.reset();
}

std::optional<DeviceScan> readscan(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (line.rfind("error ", 0) == 0) throw AudioError(line.substr(6));
    if (line != "tovrin-scan 1") return std::nullopt;
    DeviceScan scan;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "end") return scan;
        if (word == "default") {
            std::string value;
            if (!(fields >> value)) return std::nullopt;
            if (value != "none") {
                try {
                    scan.defaultoutput = std::stoi(value);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            }
        } else if (word == "device") {
            DeviceInfo device;
            if (!(fields >> device.index >> device.maxoutputs)) return std::nullopt;
            fields.get();  // the space before the name
            std::getline(fields, device.name);
            scan.devices.push_back(std::move(device));
        } else if (word == "sink") {
            // The server sink behind the device before: its positions, then its name.
            int channels = 0;
            if (scan.devices.empty() || !(fields >> channels) || channels < 0) return std::nullopt;
            DeviceInfo& device = scan.devices.back();
            device.positions.resize(static_cast<std::size_t>(channels));
            for (int& position : device.positions)
                if (!(fields >> position)) return std::nullopt;
            fields.get();
            std::getline(fields, device.sink);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;  // cut short
}

int writescan(int fd)
{
    std::string text;
    try {
        const DeviceScan scan = scanhere();
        text = "tovrin-scan 1\n";
        for (const DeviceInfo& device : scan.devices) {
            std::string name = device.name;
            std::replace(name.begin(), name.end(), '\n', ' ');
            text +=
                "device " + std::to_string(device.index) + " " + std::to_string(device.maxoutputs) + " " + name + "\n";
            if (!device.sink.empty()) {
                std::string sink = device.sink;
                std::replace(sink.begin(), sink.end(), '\n', ' ');
                text += "sink " + std::to_string(device.positions.size());
                for (int position : device.positions) text += " " + std::to_string(position);
                text += " " + sink + "\n";
            }
        }
        text += "default " + (scan.defaultoutput ? std::to_string(*scan.defaultoutput) : std::string("none")) + "\n";
        text += "end\n";
    } catch (const AudioError& error) {
        std::string what = error.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        text = "error " + what + "\n";
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return 1;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

DeviceScan scanprimary()
{
    std::optional<std::string> text;
    {
        std::lock_guard guard(portaudiolock);
        askhelper();
        if (library == Library::failed) throw AudioError(initfailure);
        text = std::move(helperresult);
        helperresult.reset();
    }
    if (text) {
        if (std::optional<DeviceScan> scan = readscan(*text)) return std::move(*scan);
    }
    return scanhere();
}

}  // namespace tovrin
