// The alternative back end, on the PulseAudio client library.
//
// Everything runs on the asynchronous API, each connection on a threaded
// main loop of its own: the loop's thread runs the library's callbacks, and
// the thread that owns the connection works under the loop's lock and sleeps
// on its signal until a callback has news. A connection serves one owner at
// a time: a sink query, then a player or a one-shot playback.
//
// Starting to play asks for the sink first (its channel positions decide the
// stream's channel map) and opens the stream right after. So that the start
// costs one connection, not two, a query leaves its connection parked in the
// back end and the next player or one-shot playback takes it over. A parked
// connection that nobody takes goes to the next query, or closes itself after
// a few idle seconds; one the server has dropped meanwhile is thrown away and
// a fresh one made.
//
// Routing: the server places a stream's channels onto a sink by position name
// (front-left, rear-left, ...), and may remix when the names differ. Every
// stream we open therefore carries a channel map made of the sink's own
// positions: column k is given the position of sink channel channels[k], and
// the stream is opened without remixing, so it lands on exactly that channel
// and the sink's other channels stay silent. No samples are moved.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "audio/meters.h"
#include "audio/pulseapi.h"
#include "audio/streamtags.h"
#include "core/realtime.h"

namespace tovrin {
namespace {

constexpr const char* clientname = "tovrin";
// How long a parked connection waits to be taken before it closes.
constexpr pa_usec_t parkedfor = 5 * PA_USEC_PER_SEC;

// A callback that only wakes the owner; user is the loop. The stream's write
// callback is one of them: it runs on the loop's thread whenever the server
// asks for data, and must not hold that thread up.
void wakeowner(pa_threaded_mainloop* loop)
{
    const InAudioCallback mark;
    pa_threaded_mainloop_signal(loop, 0);
}
void wakeonstream(pa_stream*, void* loop) { wakeowner(static_cast<pa_threaded_mainloop*>(loop)); }

// A connected context on its own threaded main loop.
class ServerConnection {
public:
    ServerConnection()
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) throw AudioError("PulseAudio: cannot create a main loop");
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationname);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, applicationname);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, applicationicon);
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), clientname, props);
        pa_proplist_free(props);
        if (!context_) {
            pa_threaded_mainloop_free(loop_);
            throw AudioError("PulseAudio: cannot create a context");
        }
        pa_context_set_state_callback(
            context_, [](pa_context*, void* loop) { wakeowner(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
        pa_threaded_mainloop_lock(loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0)
            failconnect();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) failconnect();
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~ServerConnection() { release(); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The loop's lock, held while the owner works on the connection.
    class Hold {
    public:
        explicit Hold(ServerConnection& link) : loop_(link.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Hold() { pa_threaded_mainloop_unlock(loop_); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // The rest under Hold.
    pa_context* context() { return context_; }
    pa_threaded_mainloop* loop() { return loop_; }
    // Sleeps until a callback wakes the owner.
    void wait() { pa_threaded_mainloop_wait(loop_); }
    bool connected() { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
    std::string why() { return pa_strerror(pa_context_errno(context_)); }

    // Waits for the operation to end. Throws when it cannot be made or the
    // connection (or the stream, when given) breaks meanwhile.
    void run(pa_operation* op, pa_stream* stream = nullptr)
    {
        if (!op) throw AudioError("PulseAudio: " + why());
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* loop) { wakeowner(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))))
                break;
            wait();
        }
        const pa_operation_state_t state = pa_operation_get_state(op);
        if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_set_state_callback(op, nullptr, nullptr);
        pa_operation_unref(op);
        if (state != PA_OPERATION_DONE) throw AudioError("PulseAudio: the connection broke");
    }

    // While parked: closes the connection after `parkedfor` unless taken first.
    void closelater()
    {
        cancelclose();
        closer_ = pa_context_rttime_new(
            context_, pa_rtclock_now() + parkedfor,
            [](pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* user) {
                auto* link = static_cast<ServerConnection*>(user);
                api->time_free(event);
                link->closer_ = nullptr;
                pa_context_disconnect(link->context_);
            },
            this);
    }
    void cancelclose()
    {
        if (!closer_) return;
        pa_threaded_mainloop_get_api(loop_)->time_free(closer_);
        closer_ = nullptr;
    }

private:
    [[noreturn]] void failconnect()
    {
        const std::string reason = why();
        pa_threaded_mainloop_unlock(loop_);
        release();
        throw AudioError("cannot connect to the PulseAudio server: " + reason);
    }

    void release()
    {
        if (!loop_) return;
        {
            pa_threaded_mainloop_lock(loop_);
            cancelclose();
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_threaded_mainloop_unlock(loop_);
        }
        pa_threaded_mainloop_stop(loop_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        context_ = nullptr;
        loop_ = nullptr;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* closer_ = nullptr;  // the idle close of a parked connection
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

// Every sink, in index order; under the link's Hold. With defaultname, the
// server's default sink name is asked for in the same round trip.
std::vector<SinkInfo> listsinks(ServerConnection& link, std::string* defaultname = nullptr)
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
    pa_operation* server = nullptr;
    if (defaultname) {
        auto serverinfo = [](pa_context*, const pa_server_info* info, void* user) {
            if (info && info->default_sink_name) *static_cast<std::string*>(user) = info->default_sink_name;
        };
        server = pa_context_get_server_info(link.context(), serverinfo, defaultname);
        if (!server) throw AudioError("PulseAudio: " + link.why());
    }
    pa_operation* listing = pa_context_get_sink_info_list(link.context(), collect, &entries);
    if (server) {
        try {
            link.run(server);
        } catch (const AudioError&) {
            if (listing) {
                pa_operation_cancel(listing);
                pa_operation_unref(listing);
            }
            throw;
        }
    }
    link.run(listing);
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

// Buffer attributes with the target length given, the rest left to the server.
pa_buffer_attr bufferattr(std::size_t tlength)
{
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(tlength);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

// The flags the stream is opened with: the server fits its latency to the
// buffer attributes, and keeps the client's timing information current, so
// that the latency can be read without a round trip. It never remixes: a
// server with remixing on (PulseAudio as distributions ship it, PipeWire's
// PulseAudio server) would otherwise spread a stream that names fewer
// channels than the sink has onto the others (a 2-channel stream onto the
// centre, the rear and the sides), and the outputs the routing leaves out
// must stay silent. Each column lands on the sink channel of its position.
constexpr pa_stream_flags_t streamflags =
    static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                   PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NO_REMIX_CHANNELS);

class PulsePlayer final : public SinkPlayer {
public:
    // A playback stream on the link to the sink. Throws AudioError; stale is
    // set when the reason was the connection, not the stream.
    PulsePlayer(std::unique_ptr<ServerConnection> link, const SinkInfo& sink, const pa_sample_spec& format,
                const pa_channel_map& map, const pa_buffer_attr& attr, const char* purpose, const char* role,
                bool* stale)
        : link_(std::move(link)),
          columns_(format.channels),
          samplerate_(static_cast<int>(format.rate)),
          startframes_(attr.tlength / (format.channels * sizeof(float)))
    {
        ServerConnection::Hold hold(*link_);
        const auto failed = [&] {
            if (stale) *stale = !link_->connected();
            return AudioError("cannot play to " + sink.name + ": " + link_->why());
        };
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, role);
        pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, applicationicon);
        stream_ = pa_stream_new_with_proplist(link_->context(), purpose, &format, &map, props);
        pa_proplist_free(props);
        if (!stream_) throw failed();
        void* loop = link_->loop();
        pa_stream_set_state_callback(stream_, wakeonstream, loop);
        pa_stream_set_write_callback(
            stream_, [](pa_stream* stream, std::size_t, void* user) { wakeonstream(stream, user); }, loop);
        pa_stream_set_latency_update_callback(stream_, wakeonstream, loop);
        // A sink the user chose keeps the stream: when it goes, the stream
        // fails rather than playing on where the server moves it.
        const pa_stream_flags_t flags =
            sink.chosen ? static_cast<pa_stream_flags_t>(streamflags | PA_STREAM_DONT_MOVE) : streamflags;
        if (pa_stream_connect_playback(stream_, sink.name.c_str(), &attr, flags, nullptr, nullptr) < 0) {
            const AudioError error = failed();
            drop();
            throw error;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state) || !link_->connected()) {
                const AudioError error = failed();
                drop();
                throw error;
            }
            link_->wait();
        }
        // What the server settled on: it starts playing once it has its prebuf.
        if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_);
            got && got->prebuf != static_cast<std::uint32_t>(-1))
            startframes_ = got->prebuf / (format.channels * sizeof(float));
    }
    // Without close() the stream ends at once; what it still held is dropped.
    ~PulsePlayer() override
    {
        if (!stream_) return;
        ServerConnection::Hold hold(*link_);
        drop();
    }

    std::size_t write(const Block& block, std::size_t from, const std::atomic<bool>* until) override
    {
        if (!stream_) throw AudioError("the player is closed");
        if (static_cast<std::size_t>(block.channels) != columns_)
            throw AudioError("a block of " + std::to_string(block.channels) + " channels for a stream of " +
                             std::to_string(columns_));
        if (from >= block.frames) return 0;
        return writeframes(block.row(from), block.frames - from, until);
    }

    // frames frames of interleaved samples; blocks until the stream took them
    // all, or until *until is set (looked at whenever the server asks for
    // more). Returns the frames taken.
    std::size_t writeframes(const float* samples, std::size_t frames, const std::atomic<bool>* until = nullptr)
    {
        const std::size_t framebytes = columns_ * sizeof(float);
        const auto* data = reinterpret_cast<const std::uint8_t*>(samples);
        std::size_t left = frames * framebytes;
        const auto called = [until] { return until && until->load(); };
        ServerConnection::Hold hold(*link_);
        forgetdrain();
        while (left > 0 && !called()) {
            std::size_t room = 0;
            for (;;) {
                room = pa_stream_writable_size(stream_);
                if (room == static_cast<std::size_t>(-1)) throw failed();
                if (room >= framebytes) break;
                if (!good()) throw failed();
                if (called()) break;
                link_->wait();
            }
            if (room < framebytes) break;  // called off while it waited for room
            room = std::min(room, left) / framebytes * framebytes;
            if (pa_stream_write(stream_, data, room, nullptr, 0, PA_SEEK_RELATIVE) < 0) throw failed();
            data += room;
            left -= room;
        }
        const std::size_t taken = frames - left / framebytes;
        written_ += taken;
        return taken;
    }

    void flush() override
    {
        if (!stream_) return;
        ServerConnection::Hold hold(*link_);
        forgetdrain();
        finish(pa_stream_flush(stream_, recordsuccess, &success_));
        written_ = 0;
    }

    void hold(bool held) override
    {
        if (!stream_) return;
        ServerConnection::Hold hold(*link_);
        finish(pa_stream_cork(stream_, held ? 1 : 0, recordsuccess, &success_));
    }

    // Asks the server to play out what it holds, without waiting for it
    // (drained() says when it has); once asked, asking again does nothing.
    // A later write, flush or close takes the question back.
    void askdrain()
    {
        if (!stream_) return;
        ServerConnection::Hold hold(*link_);
        if (draining_) return;
        drainsuccess_ = 0;
        draining_ = pa_stream_drain(stream_, recordsuccess, &drainsuccess_);
        if (!draining_) throw failed();
    }
    bool asked() const { return draining_ != nullptr; }
    // True once the server has played out what it held when askdrain() came.
    // Throws when the stream or the connection broke meanwhile.
    bool drained()
    {
        if (!stream_ || !draining_) return false;
        ServerConnection::Hold hold(*link_);
        const pa_operation_state_t state = pa_operation_get_state(draining_);
        if (state == PA_OPERATION_RUNNING) {
            if (!good()) {
                forgetdrain();
                throw failed();
            }
            return false;
        }
        forgetdrain();
        if (state != PA_OPERATION_DONE || !drainsuccess_) throw failed();
        return true;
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

    // What the server says it still holds, in frames; 0 when it cannot say.
    std::size_t serverlatency()
    {
        if (!stream_) return 0;
        ServerConnection::Hold hold(*link_);
        for (;;) {
            pa_usec_t usec = 0;
            int negative = 0;
            if (pa_stream_get_latency(stream_, &usec, &negative) >= 0) {
                if (negative) return 0;
                return static_cast<std::size_t>(usec * static_cast<pa_usec_t>(samplerate_) / 1000000u);
            }
            // No timing information yet: it comes with the next update.
            if (pa_context_errno(link_->context()) != PA_ERR_NODATA || !good()) return 0;
            link_->wait();
        }
    }

    void close() override
    {
        if (!stream_) return;
        ServerConnection::Hold hold(*link_);
        forgetdrain();
        std::optional<AudioError> error;
        try {
            finish(pa_stream_drain(stream_, recordsuccess, &success_));
        } catch (const AudioError& failure) {
            error = failure;
        }
        drop();
        if (error) throw *error;
    }

private:
    static void recordsuccess(pa_stream*, int success, void* user)
    {
        const InAudioCallback mark;
        *static_cast<int*>(user) = success;
    }

    // The rest under the link's Hold.
    bool good() { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && link_->connected(); }

    AudioError failed() { return AudioError("PulseAudio playback failed: " + link_->why()); }

    // Waits for a stream operation that reports to recordsuccess.
    void finish(pa_operation* op)
    {
        if (!op) throw failed();
        success_ = 0;
        try {
            link_->run(op, stream_);
        } catch (const AudioError&) {
            throw failed();
        }
        if (!success_) throw failed();
    }

    // A drain asked for by askdrain() no longer waited for. Under the Hold.
    void forgetdrain()
    {
        if (!draining_) return;
        if (pa_operation_get_state(draining_) == PA_OPERATION_RUNNING) pa_operation_cancel(draining_);
        pa_operation_unref(draining_);
        draining_ = nullptr;
    }

    // Ends the stream at once.
    void drop()
    {
        forgetdrain();
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    std::unique_ptr<ServerConnection> link_;
    pa_stream* stream_ = nullptr;
    std::size_t columns_;
    int samplerate_;
    std::size_t startframes_;           // what the server collects before it starts playing (the
                                        // stream's prebuf, which is its target length when left to the server)
    std::size_t written_ = 0;           // frames written since the start or the last flush
    int success_ = 0;                   // of the last stream operation
    pa_operation* draining_ = nullptr;  // askdrain()'s, until drained() saw it end
    int drainsuccess_ = 0;              // of askdrain()'s drain
};

class PulseBackend final : public AlternativeBackend {
public:
    std::vector<SinkInfo> sinks() override
    {
        return query([](ServerConnection& link) { return listsinks(link); });
    }

    std::optional<SinkInfo> defaultsink() override
    {
        return query([](ServerConnection& link) -> std::optional<SinkInfo> {
            std::string name;
            std::vector<SinkInfo> all = listsinks(link, &name);
            for (auto& sink : all)
                if (sink.name == name) return std::move(sink);
            return std::nullopt;
        });
    }

    std::unique_ptr<SinkPlayer> openplayer(const SinkInfo& sink, int samplerate, int blockframes,
                                           const std::vector<int>& channels) override
    {
        // Keep about two blocks in the server, so a write returns once one has
        // room. The server asks for more half a block at a time: left to
        // itself it asks in pieces of some milliseconds, and every request
        // wakes the loop's thread and the writer (CPU time the player spends
        // on nothing but waking).
        const std::size_t framebytes = channels.size() * sizeof(float);
        const std::size_t block = static_cast<std::size_t>(std::max(blockframes, 2));
        pa_buffer_attr attr = bufferattr(block * 2 * framebytes);
        attr.minreq = static_cast<std::uint32_t>(block / 2 * framebytes);
        return openstream(sink, samplerate, channels, attr, OneShotUse::song);
    }

    // Written a piece at a time, so that a seek or stop() is heard soon: the
    // server holds about half a second, which a seek or stop() drops. What it
    // still holds at the end is played out in naps, looking for stop() between them.
    void play(const SinkInfo& sink, const Block& block, int samplerate, const std::vector<int>& channels,
              OneShotControl* control, OneShotUse use, const std::function<void()>& opened) override
    {
        if (static_cast<std::size_t>(block.channels) != channels.size())
            throw AudioError("a block of " + std::to_string(block.channels) + " channels for a stream of " +
                             std::to_string(channels.size()));
        const std::atomic<unsigned>& stops = stops_[static_cast<std::size_t>(use)];
        const unsigned stopsbefore = stops.load();
        auto stopped = [&] { return stops.load() != stopsbefore; };
        const std::size_t framebytes = channels.size() * sizeof(float);
        const std::size_t piece = 4096;
        const pa_buffer_attr attr = bufferattr(static_cast<std::size_t>(std::max(samplerate, 1) / 2) * framebytes);
        const std::unique_ptr<PulsePlayer> stream = openstream(sink, samplerate, channels, attr, use);
        PulsePlayer& player = *stream;
        if (opened) opened();

        std::size_t next = 0;       // next frame to write
        std::size_t metered = 0;    // frames whose peaks went to the meters
        std::size_t sincejump = 0;  // frames written since the last seek (or the start)
        auto follow = [&](std::size_t latency) {
            // What is heard now: the frames written, less what the server still holds.
            const std::size_t held = std::min(latency, sincejump);
            const std::size_t heard = next - held;
            // The Player's meters show a song, not a speaker test.
            if (heard > metered) {
                if (use == OneShotUse::song) outputmeters().record(block.row(metered), heard - metered, block.channels);
                metered = heard;
            }
            if (control) control->played.store(heard, std::memory_order_relaxed);
            return held;
        };
        // A seek asked for: taken up, what the server holds dropped. True when there was one.
        auto sought = [&] {
            if (!control || control->seekto.load(std::memory_order_relaxed) < 0) return false;
            const std::int64_t to = control->seekto.exchange(-1);
            if (to < 0) return false;
            next = metered = std::min(static_cast<std::size_t>(to), block.frames);
            // Told at once, before the flush: a seek following this one counts from here.
            control->played.store(next, std::memory_order_relaxed);
            player.flush();
            sincejump = 0;
            return true;
        };
        const std::size_t nap = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(samplerate, 1)) / 20);
        for (;;) {
            while (next < block.frames && !stopped()) {
                if (sought()) continue;
                const std::size_t count = std::min(piece, block.frames - next);
                player.writeframes(block.row(next), count);
                next += count;
                sincejump += count;
                follow(player.latency());
            }
            // The play-out of what the server still holds, in naps, looking
            // for stop() and for a seek between them: a seek goes back to the
            // writing (and one past the end plays nothing more).
            bool back = false;
            std::size_t before = 0;  // what the server held at the nap before
            int still = 0;           // naps since that figure last went down
            for (;;) {
                if (stopped()) {
                    player.flush();
                    return;  // the stream is freed with the player
                }
                if (sought()) {
                    back = true;
                    break;
                }
                if (player.asked()) {
                    if (player.drained()) break;
                } else {
                    // Asked of the server: a short song may end before the server
                    // has what it starts with, and starts with the drain below.
                    const std::size_t held = follow(player.serverlatency());
                    if (held < nap + nap / 5) break;
                    // A reckoning that has not gone down for a second: after the
                    // server stalled for some seconds, its timing was seen to stay
                    // where it was, the sound long played out. The server says
                    // itself when it has played what it holds.
                    still = held < before ? 0 : still + 1;
                    before = held;
                    if (still >= 20) player.askdrain();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!back) break;
        }
        player.close();
        if (control) control->played.store(block.frames, std::memory_order_relaxed);
    }

    void stop(OneShotUse use) override { stops_[static_cast<std::size_t>(use)].fetch_add(1); }

    void letgo() override { take(); }

    // See warmalternative. The connection is made on a thread of its own and
    // parked; the next take waits for it rather than making a second one.
    void warm()
    {
        std::lock_guard hold(parkedlock_);
        if (parked_ || warming_.valid()) return;
        // The library is opened here, on the caller's thread: its load runs
        // other libraries' set-up, which a program that ends soon after (a
        // refused file) would otherwise tear down under the worker's feet.
        try {
            libraries::pulse();
        } catch (const AudioError&) {
            return;  // the player's own connection reports it
        }
        auto made = std::make_shared<std::promise<void>>();
        warming_ = made->get_future().share();
        std::thread([this, made] {
            try {
                park(std::make_unique<ServerConnection>());
            } catch (const AudioError&) {
                // The player's own connection reports it.
            }
            made->set_value();
        }).detach();
    }

private:
    // A stream on the parked connection when there is a sound one, else on a
    // fresh connection.
    std::unique_ptr<PulsePlayer> openstream(const SinkInfo& sink, int samplerate, const std::vector<int>& channels,
                                            const pa_buffer_attr& attr, OneShotUse use)
    {
        // The mixer names a song's stream after the song, a test's as a test.
        std::string name = use == OneShotUse::test ? std::string("Speaker test") : songname();
        if (name.empty()) name = "playback";
        const char* purpose = name.c_str();
        const char* role = use == OneShotUse::test ? "test" : "music";
        const pa_channel_map map = streammap(sink, channels);
        if (samplerate <= 0 || static_cast<std::uint32_t>(samplerate) > PA_RATE_MAX)
            throw AudioError("unsupported sample rate " + std::to_string(samplerate));
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(samplerate), map.channels};
        if (std::unique_ptr<ServerConnection> link = take()) {
            bool stale = false;
            try {
                return std::make_unique<PulsePlayer>(std::move(link), sink, format, map, attr, purpose, role, &stale);
            } catch (const AudioError&) {
                if (!stale) throw;  // the stream's own fault: a fresh connection would fare no better
            }
        }
        return std::make_unique<PulsePlayer>(std::make_unique<ServerConnection>(), sink, format, map, attr, purpose,
                                             role, nullptr);
    }

    // Runs ask(link) under the link's Hold on the parked connection, or a
    // fresh one when there is none or it broke meanwhile, and parks the
    // connection again.
    template <class Ask>
    auto query(Ask ask) -> decltype(ask(std::declval<ServerConnection&>()))
    {
        // Parks the link after a good answer; on a failure the caller keeps it.
        const auto askandpark = [&](std::unique_ptr<ServerConnection>& link) {
            auto result = [&] {
                ServerConnection::Hold hold(*link);
                return ask(*link);
            }();
            park(std::move(link));
            return result;
        };
        std::unique_ptr<ServerConnection> link = take();
        if (link) {
            try {
                return askandpark(link);
            } catch (const AudioError&) {
                ServerConnection::Hold hold(*link);
                if (link->connected()) throw;
            }
        }
        link = std::make_unique<ServerConnection>();
        return askandpark(link);
    }

    // The parked connection, when it is still connected; it is no longer parked.
    std::unique_ptr<ServerConnection> take()
    {
        std::shared_future<void> warming;
        {
            std::lock_guard hold(parkedlock_);
            warming = warming_;
        }
        if (warming.valid()) warming.wait();
        std::unique_ptr<ServerConnection> link;
        {
            std::lock_guard hold(parkedlock_);
            link = std::move(parked_);
            if (warming.valid() && warming_.valid()) warming_ = {};
        }
        if (!link) return nullptr;
        ServerConnection::Hold hold(*link);
        link->cancelclose();
        if (link->connected()) return link;
        return nullptr;  // dropped by the server: closed here
    }

    void park(std::unique_ptr<ServerConnection> link)
    {
        {
            ServerConnection::Hold hold(*link);
            link->closelater();
        }
        std::unique_ptr<ServerConnection> before;
        std::lock_guard hold(parkedlock_);
        before = std::move(parked_);
        parked_ = std::move(link);
    }

    // Calls of stop() for each OneShotUse; a one-shot ends when its count changes.
    std::array<std::atomic<unsigned>, 2> stops_{};
    std::mutex parkedlock_;                     // guards parked_ and warming_
    std::unique_ptr<ServerConnection> parked_;  // a query's connection, until a player takes it
    std::shared_future<void> warming_;          // warm()'s connection, until it is parked (or failed)
};

// Never destroyed: warm()'s thread may still be connecting at exit. The
// connections close with the process.
PulseBackend& pulsebackend()
{
    static PulseBackend& backend = *new PulseBackend;
    return backend;
}

}  // namespace

AlternativeBackend& alternativebackend() { return pulsebackend(); }

void warmalternative() { pulsebackend().warm(); }

}  // namespace tovrin
