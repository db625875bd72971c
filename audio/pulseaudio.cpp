// The alternative back end, on the PulseAudio client library.
//
// Sink lists come from a short-lived connection on a private main loop; players
// and one-shot playback use the simple (blocking) API, one connection each.
//
// Routing: the server places a stream's channels onto a sink by position name
// (front-left, rear-left, ...), and may remix when the names differ. Every
// stream we open therefore carries a channel map made of the sink's own
// positions: column k is given the position of sink channel channels[k], and
// with remixing off lands on exactly that channel. No samples are moved.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "audio/meters.h"
#include "audio/pulseapi.h"

namespace tovrin {
namespace {

constexpr const char* clientname = "tovrin";

// A connected context on its own main loop, for one query.
class Connection {
public:
    Connection()
    {
        loop_ = pa_mainloop_new();
        if (!loop_) throw AudioError("PulseAudio: cannot create a main loop");
        context_ = pa_context_new(pa_mainloop_get_api(loop_), clientname);
        if (!context_) {
            pa_mainloop_free(loop_);
            throw AudioError("PulseAudio: cannot create a context");
        }
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failconnect();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) failconnect();
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) failconnect();
        }
    }
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_context* context() { return context_; }

    // Runs the main loop until the operation is done.
    void run(pa_operation* op)
    {
        if (!op) throw AudioError(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_)));
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
                pa_operation_cancel(op);
                pa_operation_unref(op);
                throw AudioError("PulseAudio: the connection broke");
            }
        }
        pa_operation_unref(op);
    }

private:
    [[noreturn]] void failconnect()
    {
        const std::string why = pa_strerror(pa_context_errno(context_));
        release();
        throw AudioError("cannot connect to the PulseAudio server: " + why);
    }

    void release()
    {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            pa_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

struct SinkEntry {
    std::uint32_t index;
    SinkInfo info;
};

std::string sinktext(const std::string& name, const char* description, int channels)
{
    const std::string label = description && *description ? description : name;
    return label + " (" + name + "), " + std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

std::vector<SinkInfo> listsinks(Connection& connection)
{
    std::vector<SinkEntry> entries;
    auto collect = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol || !info) return;
        auto* out = static_cast<std::vector<SinkEntry>*>(user);
        SinkEntry entry{info->index, {}};
        entry.info.name = info->name ? info->name : "";
        entry.info.channels = info->channel_map.channels;
        for (int i = 0; i < info->channel_map.channels; ++i) entry.info.positions.push_back(info->channel_map.map[i]);
        entry.info.text = sinktext(entry.info.name, info->description, entry.info.channels);
        out->push_back(std::move(entry));
    };
    connection.run(pa_context_get_sink_info_list(connection.context(), collect, &entries));
    std::sort(entries.begin(), entries.end(), [](const SinkEntry& a, const SinkEntry& b) { return a.index < b.index; });
    std::vector<SinkInfo> sinks;
    for (auto& entry : entries) sinks.push_back(std::move(entry.info));
    return sinks;
}

// The stream's channel map: column k takes the position of sink channel channels[k].
pa_channel_map streammap(const SinkInfo& sink, const std::vector<int>& channels)
{
    if (channels.empty()) throw AudioError("no channels to play");
    if (channels.size() > PA_CHANNELS_MAX) throw AudioError("too many channels to play");
    std::vector<int> positions = sink.positions;
    if (static_cast<int>(positions.size()) != sink.channels) {
        // A sink described by hand: assume the server's default layout.
        pa_channel_map standard;
        if (sink.channels < 1 || sink.channels > static_cast<int>(PA_CHANNELS_MAX) ||
            !pa_channel_map_init_extend(&standard, static_cast<unsigned>(sink.channels), PA_CHANNEL_MAP_DEFAULT))
            throw AudioError("sink " + sink.name + " has no usable channel layout");
        positions.assign(standard.map, standard.map + standard.channels);
    }
    pa_channel_map map;
    pa_channel_map_init(&map);
    map.channels = static_cast<std::uint8_t>(channels.size());
    std::set<int> seen;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const int c = channels[k];
        if (c < 0 || c >= sink.channels)
            throw AudioError("sink " + sink.name + " has no channel " + std::to_string(c + 1) + " (it has " +
                             std::to_string(sink.channels) + ")");
        if (!seen.insert(c).second) throw AudioError("channel " + std::to_string(c + 1) + " is listed twice");
        map.map[k] = static_cast<pa_channel_position_t>(positions[static_cast<std::size_t>(c)]);
    }
    return map;
}

pa_simple* openstream(const SinkInfo& sink, int samplerate, const std::vector<int>& channels,
                      const pa_buffer_attr* attr, const char* purpose)
{
    const pa_channel_map map = streammap(sink, channels);
    if (samplerate <= 0 || static_cast<std::uint32_t>(samplerate) > PA_RATE_MAX)
        throw AudioError("unsupported sample rate " + std::to_string(samplerate));
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(samplerate), map.channels};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, clientname, PA_STREAM_PLAYBACK, sink.name.c_str(), purpose, &format, &map,
                                      attr, &error);
    if (!stream) throw AudioError("cannot play to " + sink.name + ": " + pa_strerror(error));
    return stream;
}

void writeblock(pa_simple* stream, const Block& block, std::size_t columns)
{
    if (static_cast<std::size_t>(block.channels) != columns)
        throw AudioError("a block of " + std::to_string(block.channels) + " channels for a stream of " +
                         std::to_string(columns));
    if (block.frames == 0) return;
    int error = 0;
    if (pa_simple_write(stream, block.samples.data(), block.frames * columns * sizeof(float), &error) < 0)
        throw AudioError(std::string("PulseAudio playback failed: ") + pa_strerror(error));
}

class PulsePlayer final : public SinkPlayer {
public:
    // startframes: what the server collects before it starts playing (the
    // stream's prebuf, which is its target length when left to the server).
    PulsePlayer(pa_simple* stream, std::size_t columns, int samplerate, std::size_t startframes)
        : stream_(stream), columns_(columns), samplerate_(samplerate), startframes_(startframes)
    {
    }
    // Without close() the stream ends at once; what it still held is dropped.
    ~PulsePlayer() override
    {
        if (stream_) pa_simple_free(stream_);
    }

    void write(const Block& block) override
    {
        if (!stream_) throw AudioError("the player is closed");
        writeblock(stream_, block, columns_);
        written_ += block.frames;
    }

    // frames frames of interleaved samples.
    void writeframes(const float* samples, std::size_t frames)
    {
        int error = 0;
        if (pa_simple_write(stream_, samples, frames * columns_ * sizeof(float), &error) < 0)
            throw AudioError(std::string("PulseAudio playback failed: ") + pa_strerror(error));
        written_ += frames;
    }

    void flush() override
    {
        if (!stream_) return;
        int error = 0;
        if (pa_simple_flush(stream_, &error) < 0)
            throw AudioError(std::string("PulseAudio playback failed: ") + pa_strerror(error));
        written_ = 0;
    }

    std::size_t latency() override
    {
        if (!stream_) return 0;
        // Until the server has what it starts with, nothing has played: all
        // of it is held, and asking the server (a round trip per write) would
        // only hold up the start.
        if (written_ < startframes_) return written_;
        return serverlatency();
    }

    // What the server says it still holds, in frames.
    std::size_t serverlatency()
    {
        if (!stream_) return 0;
        int error = 0;
        const pa_usec_t usec = pa_simple_get_latency(stream_, &error);
        if (usec == static_cast<pa_usec_t>(-1)) return 0;
        return static_cast<std::size_t>(usec * static_cast<pa_usec_t>(samplerate_) / 1000000u);
    }

    void close() override
    {
        if (!stream_) return;
        int error = 0;
        const int drained = pa_simple_drain(stream_, &error);
        pa_simple_free(stream_);
        stream_ = nullptr;
        if (drained < 0) throw AudioError(std::string("PulseAudio playback failed: ") + pa_strerror(error));
    }

private:
    pa_simple* stream_;
    std::size_t columns_;
    int samplerate_;
    std::size_t startframes_;
    std::size_t written_ = 0;  // frames written since the start or the last flush
};

class PulseBackend final : public AlternativeBackend {
public:
    std::vector<SinkInfo> sinks() override
    {
        Connection connection;
        return listsinks(connection);
    }

    std::optional<SinkInfo> defaultsink() override
    {
        Connection connection;
        std::string name;
        auto serverinfo = [](pa_context*, const pa_server_info* info, void* user) {
            if (info && info->default_sink_name) *static_cast<std::string*>(user) = info->default_sink_name;
        };
        connection.run(pa_context_get_server_info(connection.context(), serverinfo, &name));
        std::vector<SinkInfo> all = listsinks(connection);
        for (auto& sink : all)
            if (sink.name == name) return std::move(sink);
        return std::nullopt;
    }

    std::unique_ptr<SinkPlayer> openplayer(const SinkInfo& sink, int samplerate, int blockframes,
                                           const std::vector<int>& channels) override
    {
        // Keep about two blocks in the server, so a write returns once one has room.
        const std::size_t framebytes = channels.size() * sizeof(float);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(std::max(blockframes, 1) * 2 * framebytes);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        return std::make_unique<PulsePlayer>(openstream(sink, samplerate, channels, &attr, "playback"),
                                             channels.size(), samplerate, attr.tlength / framebytes);
    }

    // Written a piece at a time, so that a seek or stop() is heard soon: the
    // server holds about half a second, which a seek or stop() drops. What it
    // still holds at the end is played out in naps, looking for stop() between them.
    void play(const SinkInfo& sink, const Block& block, int samplerate, const std::vector<int>& channels,
              OneShotControl* control) override
    {
        if (static_cast<std::size_t>(block.channels) != channels.size())
            throw AudioError("a block of " + std::to_string(block.channels) + " channels for a stream of " +
                             std::to_string(channels.size()));
        const unsigned stopsbefore = stops_.load();
        auto stopped = [&] { return stops_.load() != stopsbefore; };
        const std::size_t framebytes = channels.size() * sizeof(float);
        const std::size_t piece = 4096;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(std::max(samplerate, 1) / 2 * framebytes);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        PulsePlayer player(openstream(sink, samplerate, channels, &attr, "one-shot playback"), channels.size(),
                           samplerate, attr.tlength / framebytes);
        std::size_t next = 0;       // next frame to write
        std::size_t metered = 0;    // frames whose peaks went to the meters
        std::size_t sincejump = 0;  // frames written since the last seek (or the start)
        auto follow = [&](std::size_t latency) {
            // What is heard now: the frames written, less what the server still holds.
            const std::size_t held = std::min(latency, sincejump);
            const std::size_t heard = next - held;
            if (heard > metered) {
                outputmeters().record(block.row(metered), heard - metered, block.channels);
                metered = heard;
            }
            if (control) control->played.store(heard, std::memory_order_relaxed);
            return held;
        };
        while (next < block.frames && !stopped()) {
            if (control && control->seekto.load(std::memory_order_relaxed) >= 0) {
                const std::int64_t to = control->seekto.exchange(-1);
                if (to >= 0) {
                    player.flush();
                    next = metered = std::min(static_cast<std::size_t>(to), block.frames);
                    sincejump = 0;
                    continue;
                }
            }
            const std::size_t count = std::min(piece, block.frames - next);
            player.writeframes(block.row(next), count);
            next += count;
            sincejump += count;
            follow(player.latency());
        }
        const std::size_t nap = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(samplerate, 1)) / 20);
        for (;;) {
            if (stopped()) {
                player.flush();
                return;  // the stream is freed with the player
            }
            // Asked of the server: a short song may end before the server
            // has what it starts with, and starts with the drain below.
            const std::size_t held = follow(player.serverlatency());
            if (held < nap + nap / 5)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        player.close();
        if (control) control->played.store(block.frames, std::memory_order_relaxed);
    }

    void stop() override { stops_.fetch_add(1); }

private:
    std::atomic<unsigned> stops_{0};  // calls of stop(); a one-shot ends when it changes
};

}  // namespace

AlternativeBackend& alternativebackend()
{
    static PulseBackend backend;
    return backend;
}

}  // namespace tovrin
