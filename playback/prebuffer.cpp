// Pre-buffer playback: the whole file is decoded into one block first, then
// played in one piece by the active back end.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "audio/resampler.h"
#include "audio/routing.h"
#include "core/platform.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/consoletext.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/reader.h"
#include "playback/state.h"

namespace tovrin {

namespace {

// Frames decoded between two calls of updatevorn2, and per read.
constexpr std::size_t groupframes = 4096;
constexpr std::size_t groupsperread = 8;

// Throws when a song of this many bytes would not fit in the memory left: it
// would be killed for want of memory part way (or bring the machine to a
// crawl), where streaming plays it in a few kilobytes.
void checkroom(std::uint64_t bytes)
{
    const std::optional<std::uint64_t> free = platform::freememory();
    if (!free || bytes <= *free) return;
    constexpr std::uint64_t mib = 1024 * 1024;
    throw std::runtime_error("the song needs " + std::to_string((bytes + mib - 1) / mib) +
                             " MB of memory to pre-buffer and only " + std::to_string(*free / mib) +
                             " MB are free; play it without pre-buffering");
}

// The song is decoded and about to play.
void announceplaying(const StopObserver& stop)
{
    console("Breaking, no more data");
    console("Playing");
    showstart(stop, [] { ui().setlabel(Label::playlabel, "   Playing"); });
}

// The one-shot playback has ended (or was stopped): the output is free again.
// After a Stop it is the Stop that freed it and showed "   Stopped", and the
// next Play's player may hold both by now: they are left as they are.
void finishplaying(const StopObserver& stop)
{
    if (!stop.counted()) {
        playbackstate().currentplay.store(0);
        ui().setlabel(Label::playlabel, "   Stopped");
    }
    console("Stopped");
}

}  // namespace

// The block is the only copy of the song this process holds. It grows a read
// at a time inside memory reserved for the whole song, so that each piece is
// zeroed while it is in the cache and decoded over at once, and the reserve
// asks for huge pages: faulting in a song of hundreds of megabytes page by page
// would cost more than decoding it.
std::shared_ptr<Block> decodesong(const std::string& filename, std::uint32_t headsize0, std::uint32_t numchan,
                                  int bytes, double divisor, const std::function<bool()>& cancelled)
{
    FrameReader reader(filename, headsize0, static_cast<int>(numchan), bytes);
    const auto frames = static_cast<std::size_t>(reader.framesleft());
    checkroom(static_cast<std::uint64_t>(frames) * numchan * sizeof(float));
    auto song = std::make_shared<Block>();
    song->channels = static_cast<int>(numchan);
    song->samples.reserve(frames * numchan);
    platform::adviselarge(song->samples.data(), song->samples.capacity() * sizeof(float));
    const float gain = static_cast<float>(playbackstate().volumevar.load() / divisor);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t want = std::min<std::size_t>(groupframes * groupsperread, frames - done);
        song->samples.resize((done + want) * numchan);
        const std::size_t got = reader.read(want, gain, song->row(done));
        for (std::size_t group = done / groupframes; group < (done + got) / groupframes; ++group) updatevorn2();
        done += got;
        loadprogress(static_cast<int>(done * 100 / frames));
        if (got < want) break;                         // the file shrank while it was read: keep what arrived
        if (cancelled && cancelled()) return nullptr;  // the song goes with the last reference
    }
    song->samples.resize(done * numchan);
    song->frames = done;
    return song;
}

PlayResult dovorn2(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                   std::uint32_t headsize0)
{
    return runlifecycle(PlayMode::prebufferprimary, bits1, [&](PlayerRun& run) {
        const StopObserver& stop = run.stop;
        const SampleCoding& coding = run.coding;
        std::uint64_t& session = run.session;
        checkchannels(numchan);
        checksamplerate(samplerate);
        std::vector<int> saved = channelmap0(static_cast<int>(numchan));
        for (int& channel : saved) channel += 1;
        const bool mapped = usesmap(PlayMode::prebufferprimary, chanmapper2());
        const std::vector<int> outputs = routing(PlayMode::prebufferprimary, static_cast<int>(numchan));
        std::vector<int> mapping = outputs;
        for (int& channel : mapping) channel += 1;
        console(std::string("System platform: ") + platform::name());
        console("Buffering entire song before playback");
        PrimaryBackend& backend = primarybackend();
        backend.setsamplerate(static_cast<int>(samplerate));
        // PortAudio's start-up (on first use it probes every device) runs
        // while the song decodes; the device is needed only once it has.
        std::future<std::optional<int>> target = std::async(std::launch::async, [numchan] {
            capacitycheck(numchan);
            return primarytarget();
        });
        console(listtext(saved));

        session = loadstart(0, samplerate, outputs);
        std::shared_ptr<const Block> song =
            decodesong(filename, headsize0, numchan, coding.bytes, coding.divisor, [&] { return stop.counted(); });
        if (!song || stop.counted()) {  // Stop came while the song was decoded
            progressend(session);
            finishplaying(stop);
            return PlayResult::stopped;
        }
        const std::optional<int> device = target.get();
        if (!device) throw AudioError("no output device");
        backend.setdevice(*device);
        announceplaying(stop);
        const bool empty = song->frames == 0;
        bool whole = true;  // the output lasted to the end of the song
        if (!empty) {
            const std::uint64_t frames = song->frames;
            const std::uint64_t start = std::min<std::uint64_t>(takestart(), frames);
            const auto filerate = static_cast<int>(samplerate);
            int rate = filerate;  // the device's: the song is converted when it does not take the file's
            console(mapped ? "with mapping" : "no mapping");
            const auto play = [&](std::shared_ptr<const Block> block) {
                const OneShotStart from{.from = rescale(start, filerate, rate), .use = OneShotUse::song, .rate = rate};
                backend.play(std::move(block), mapped ? std::optional(mapping) : std::nullopt, from);
            };
            try {
                play(song);
            } catch (const RateRefused& refused) {
                console(resamplingtext(filerate, refused.rate));
                rate = refused.rate;
                auto converted = std::make_shared<Block>(resample(*song, filerate, rate));
                song.reset();
                play(std::move(converted));
            }
            song.reset();
            session = progressstart(frames, samplerate, outputs, start);
            // The time shown and the seeks count the file's frames.
            OneShotFollower follower(
                [&backend, filerate, rate](std::uint64_t to) { backend.seek(rescale(to, filerate, rate)); },
                [&backend, filerate, rate, frames] {
                    return std::min(frames, rescale(backend.played(), rate, filerate));
                });
            // A Stop whose stop() came before play() would be lost: it has counted by now.
            if (stop.counted()) backend.stop();
            whole = backend.wait();
        }
        progressend(session);
        if (!whole && !stop.asked()) console("Stream ended before the end of the file");
        finishplaying(stop);
        if (empty) return PlayResult::empty;
        if (stop.asked()) return PlayResult::stopped;
        return whole ? PlayResult::played : PlayResult::cut;
    });
}

PlayResult dovorn2sc(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                     std::uint32_t headsize0)
{
    return runlifecycle(PlayMode::prebufferalternative, bits1, [&](PlayerRun& run) {
        const StopObserver& stop = run.stop;
        const SampleCoding& coding = run.coding;
        std::uint64_t& session = run.session;
        checksamplerate(samplerate);
        // The sink is asked for while the song decodes.
        std::future<std::optional<SinkInfo>> target =
            std::async(std::launch::async, [] { return alternativetarget(); });
        checkchannels(numchan);
        const std::vector<int> channels = routing(PlayMode::prebufferalternative, static_cast<int>(numchan));
        console(std::string("System platform: ") + platform::name());
        console("Buffering entire song before playback");

        session = loadstart(0, samplerate, channels);
        const std::shared_ptr<const Block> song =
            decodesong(filename, headsize0, numchan, coding.bytes, coding.divisor, [&] { return stop.counted(); });
        if (!song || stop.counted()) {  // Stop came while the song was decoded
            progressend(session);
            finishplaying(stop);
            return PlayResult::stopped;
        }
        const std::optional<SinkInfo> sink = target.get();
        if (!sink) throw AudioError("no output sink");
        setknownpositions(sink->positions);
        announceplaying(stop);
        if (song->frames > 0) {
            OneShotControl control;
            const std::uint64_t start = std::min<std::uint64_t>(takestart(), song->frames);
            control.seekto.store(start > 0 ? static_cast<std::int64_t>(start) : -1);
            session = progressstart(song->frames, samplerate, channels, start);
            OneShotFollower follower(
                [&control](std::uint64_t to) { control.seekto.store(static_cast<std::int64_t>(to)); },
                [&control, frames = song->frames] { return static_cast<std::uint64_t>(control.heading(frames)); });
            alternativebackend().play(*sink, *song, static_cast<int>(samplerate), channels, &control);
        }
        progressend(session);
        finishplaying(stop);
        if (song->frames == 0) return PlayResult::empty;
        return stop.asked() ? PlayResult::stopped : PlayResult::played;
    });
}

}  // namespace tovrin
