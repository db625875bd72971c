// Pre-buffer playback: the whole file is decoded into one block first, then
// played in one piece by the active back end.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/resampler.h"
#include "audio/routing.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/reader.h"
#include "playback/state.h"

namespace tovrin {

namespace {

// Frames decoded between two calls of updatevorn2, and per read.
constexpr std::size_t groupframes = 4096;
constexpr std::size_t groupsperread = 8;

// Asks the kernel to back a large buffer with huge pages.
void adviselarge(void* data, std::size_t size)
{
#if defined(__linux__)
    constexpr std::uintptr_t huge = 2u << 20;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end <= start) return;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // Where huge pages are short, fault the rest in with one call rather than
    // one trap per page. Older kernels refuse it; the pages then come on use.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
#else
    (void)data;
    (void)size;
#endif
}

#if defined(__linux__)
// The first number in a file, if it holds one ("max" and the like do not).
std::optional<std::uint64_t> numberin(const std::string& path)
{
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}
#endif

// The memory this process can still take, in bytes: what the system has
// available (free, or given back by its caches at once), and no more than the
// memory limit of the process's control group leaves. nullopt when unknown.
std::optional<std::uint64_t> freememory()
{
#if defined(__linux__)
    std::optional<std::uint64_t> free;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kib = 0;
        if (fields >> name >> kib && name == "MemAvailable:") free = kib * 1024;
    }
    // "0::/path" (one hierarchy for all) or "N:memory:/path" (its own).
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string kinds = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::optional<std::uint64_t> limit, used;
        if (kinds.empty()) {
            limit = numberin("/sys/fs/cgroup" + path + "/memory.max");
            used = numberin("/sys/fs/cgroup" + path + "/memory.current");
        } else if (("," + kinds + ",").find(",memory,") != std::string::npos) {
            limit = numberin("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
            used = numberin("/sys/fs/cgroup/memory" + path + "/memory.usage_in_bytes");
        }
        if (!limit || !used) continue;
        const std::uint64_t left = *limit > *used ? *limit - *used : 0;
        free = free ? std::min(*free, left) : left;
    }
    return free;
#else
    return std::nullopt;
#endif
}

// Throws when a song of this many bytes would not fit in the memory left: it
// would be killed for want of memory part way (or bring the machine to a
// crawl), where streaming plays it in a few kilobytes.
void checkroom(std::uint64_t bytes)
{
    const std::optional<std::uint64_t> free = freememory();
    if (!free || bytes <= *free) return;
    constexpr std::uint64_t mib = 1024 * 1024;
    throw std::runtime_error("the song needs " + std::to_string((bytes + mib - 1) / mib) +
                             " MB of memory to pre-buffer and only " + std::to_string(*free / mib) +
                             " MB are free; play it without pre-buffering");
}

// The song is decoded and about to play.
void announceplaying(const StopWatch& stop)
{
    console("Breaking, no more data");
    console("Playing");
    showstart(stop, [] { ui().setlabel(Label::playlabel, "   Playing"); });
}

// The one-shot playback has ended (or was stopped): the output is free again.
// After a Stop it is the Stop that freed it and showed "   Stopped", and the
// next Play's player may hold both by now: they are left as they are.
void finishplaying(const StopWatch& stop)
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
    adviselarge(song->samples.data(), song->samples.capacity() * sizeof(float));
    const float gain = static_cast<float>(playbackstate().volumevar.load() / divisor);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t want = std::min<std::size_t>(groupframes * groupsperread, frames - done);
        song->samples.resize((done + want) * numchan);
        const std::size_t got = reader.read(want, gain, song->row(done));
        for (std::size_t group = done / groupframes; group < (done + got) / groupframes; ++group) updatevorn2();
        done += got;
        loadprogress(static_cast<int>(done * 100 / frames));
        if (got < want) break;  // the file shrank while it was read: keep what arrived
        if (cancelled && cancelled()) return nullptr;  // the song goes with the last reference
    }
    song->samples.resize(done * numchan);
    song->frames = done;
    return song;
}

PlayResult dovorn2(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                   std::uint32_t headsize0)
{
    PlaybackState& state = playbackstate();
    state.streamer.store(PlayerKind::prebuffer);
    if (!claimoutput()) return PlayResult::refused;
    const StopWatch stop;
    std::uint64_t session = 0;  // of the progress record
    // A Stop that comes meanwhile must not find "   Buffering" put back after its "   Stopped".
    if (!showstart(stop, [] { ui().setlabel(Label::playlabel, "   Buffering"); })) return stoppedbeforestart(stop);
    const SampleCoding coding = startcoding(bits1);
    try {
        checkchannels(numchan);
        checksamplerate(samplerate);
        std::vector<int> saved = channelmap0(static_cast<int>(numchan));
        for (int& channel : saved) channel += 1;
        const bool mapped = usesmap(PlayMode::prebufferprimary, chanmapper2());
        const std::vector<int> outputs = routing(PlayMode::prebufferprimary, static_cast<int>(numchan));
        std::vector<int> mapping = outputs;
        for (int& channel : mapping) channel += 1;
        console(std::string("System platform: ") + platformname());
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
    } catch (const std::exception& error) {
        progressend(session);
        return playerfailed("Something went wrong.", &error);
    }
}

PlayResult dovorn2sc(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                     std::uint32_t headsize0)
{
    PlaybackState& state = playbackstate();
    if (!claimoutput()) return PlayResult::refused;
    state.stopper.store(0);
    const StopWatch stop;
    std::uint64_t session = 0;  // of the progress record
    // A Stop that comes meanwhile must not find "   Buffering" put back after its "   Stopped".
    if (!showstart(stop, [] { ui().setlabel(Label::playlabel, "   Buffering"); })) return stoppedbeforestart(stop);
    const SampleCoding coding = startcoding(bits1);
    try {
        checksamplerate(samplerate);
        // The sink is asked for while the song decodes.
        std::future<std::optional<SinkInfo>> target = std::async(std::launch::async, [] { return alternativetarget(); });
        checkchannels(numchan);
        const std::vector<int> channels = routing(PlayMode::prebufferalternative, static_cast<int>(numchan));
        console(std::string("System platform: ") + platformname());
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
        announceplaying(stop);
        if (song->frames > 0) {
            OneShotControl control;
            const std::uint64_t start = std::min<std::uint64_t>(takestart(), song->frames);
            control.seekto.store(start > 0 ? static_cast<std::int64_t>(start) : -1);
            session = progressstart(song->frames, samplerate, channels, start);
            OneShotFollower follower([&control](std::uint64_t to) { control.seekto.store(static_cast<std::int64_t>(to)); },
                                     [&control, frames = song->frames] {
                                         return static_cast<std::uint64_t>(control.heading(frames));
                                     });
            alternativebackend().play(*sink, *song, static_cast<int>(samplerate), channels, &control);
        }
        progressend(session);
        finishplaying(stop);
        if (song->frames == 0) return PlayResult::empty;
        return stop.asked() ? PlayResult::stopped : PlayResult::played;
    } catch (const std::exception& error) {
        progressend(session);
        // The reason goes to the console as with the other players.
        return playerfailed("Something went wrong.", &error);
    }
}

}  // namespace tovrin
