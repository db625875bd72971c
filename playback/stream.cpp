// Streaming on the primary back end: the Play worker reads and decodes 128-frame
// blocks into the queue; the audio callback plays one block per period.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/ui.h"
#include "audio/backend.h"
#include "audio/meters.h"
#include "audio/routing.h"
#include "format/vorn.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/reader.h"
#include "playback/state.h"

namespace tovrin {

namespace {

// Half a second, in periods: more than a sound server's buffer holds on a
// loaded machine.
unsigned long tailperiods(std::uint32_t samplerate)
{
    const double rate = samplerate > 0 ? samplerate : 48000.0;
    return static_cast<unsigned long>(std::ceil(0.5 * rate / static_cast<double>(BlockQueue::blockframes)));
}

// The period the producer sleeps while the queue is full: eight blocks' worth,
// so that it tops the queue up in bursts instead of waking every period. The
// queue then never holds less than 40 blocks (over 100 ms at 48 kHz) while
// data remains.
double fullnap(std::uint32_t samplerate)
{
    const double rate = samplerate > 0 ? samplerate : 48000.0;
    return 8.0 * static_cast<double>(BlockQueue::blockframes) / rate;
}

void streamfinished(void* user) { static_cast<StreamLink*>(user)->finished.store(true, std::memory_order_release); }

// Writes the lines the callback could not: one per batch of underflows, and the
// end of the queue.
struct CallbackReport {
    std::uint64_t underflows;
    std::uint64_t ends;

    static std::uint64_t shortperiods() { return playbackstate().underflows.load() + playbackstate().starved.load(); }
    CallbackReport() : underflows(shortperiods()), ends(playbackstate().queueends.load()) {}
    void flush()
    {
        const std::uint64_t nowunder = shortperiods();
        if (nowunder != underflows) {
            underflows = nowunder;
            console("Output underflow, increase blocksize?");
        }
        const std::uint64_t nowends = playbackstate().queueends.load();
        if (nowends != ends) {
            ends = nowends;
            console("Queue empty, ending");
        }
    }
};

}  // namespace

// Runs on the audio thread once per period: no lock, no allocation, no I/O.
FillResult dovornstream00(void* user, float* out, unsigned long frames, bool underflow)
{
    PlaybackState& state = playbackstate();
    auto* link = static_cast<StreamLink*>(user);
    const std::size_t values = static_cast<std::size_t>(frames) * static_cast<std::size_t>(state.q.channels());
    if (underflow) state.underflows.fetch_add(1, std::memory_order_relaxed);
    if (state.pauser.load(std::memory_order_relaxed) || frames != BlockQueue::blockframes) {
        // A seek while paused empties the queue: let the producer refill it.
        state.q.settle();
        std::fill(out, out + values, 0.0f);
        return FillResult::proceed;
    }
    // Read the flag before taking: if it was set, the take sees the last block.
    const bool last = link->lastqueued.load(std::memory_order_acquire);
    if (state.q.take(out)) {
        outputmeters().record(out, frames, state.q.channels());
        playprogress().position.fetch_add(frames, std::memory_order_relaxed);
        return FillResult::proceed;
    }
    std::fill(out, out + values, 0.0f);
    if (last) {
        if (link->tailperiods > 0) {
            --link->tailperiods;
            return FillResult::proceed;
        }
        state.queueends.fetch_add(1, std::memory_order_relaxed);
        return FillResult::abort;
    }
    // The producer is behind (or Stop just emptied the queue): silence for now.
    if (state.stopper.load(std::memory_order_relaxed) == 0 && !link->seeking.load(std::memory_order_relaxed))
        state.starved.fetch_add(1, std::memory_order_relaxed);
    return FillResult::proceed;
}

PlayResult dostream1(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                     std::uint32_t headsize0)
{
    PlaybackState& state = playbackstate();
    capacitycheck(numchan);
    if (!claimplay()) {
        console("currentplay1");
        return PlayResult::refused;
    }
    state.streamer.store(1);
    state.stopper.store(0);
    const StopWatch stop;
    auto link = std::make_unique<StreamLink>();
    link->tailperiods = tailperiods(samplerate);

    PrimaryBackend& backend = primarybackend();
    backend.setsamplerate(static_cast<int>(samplerate));
    const int bytes = bytespersample(static_cast<int>(bits1));
    const double divisor = fullscale(static_cast<int>(bits1));
    if (bytes == 0) throw UnsupportedBitDepth(bits1);
    console("max24: " + divisortext(divisor));

    std::optional<QueueHold> hold;  // released after the stream is closed
    std::uint64_t session = 0;      // of the progress record; 0 until playback starts
    std::unique_ptr<OutputStream> stream;
    try {
        setbutton(PlayButton::streaming);
        if (numchan < 1 || numchan > 64) throw std::runtime_error("unsupported channel count: " + std::to_string(numchan));
        FrameReader reader(filename, headsize0, static_cast<int>(numchan), bytes);
        console("numchan: " + std::to_string(numchan));
        const std::uint64_t length = reader.framesleft();
        const std::uint64_t start = std::min(takestart(), length);
        if (start > 0) reader.seek(start);
        session = progressstart(length, samplerate, routing(PlayerKind::streamprimary, static_cast<int>(numchan)),
                                start);

        const std::size_t blockvalues = BlockQueue::blockframes * numchan;
        std::vector<float> block(blockvalues);
        const auto decode = [&]() {
            const float gain = static_cast<float>(state.volumevar.load() / divisor);
            const std::size_t got = reader.read(BlockQueue::blockframes, gain, block.data());
            // The last block is padded with silence so that every frame plays.
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(got * numchan), block.end(), 0.0f);
            return got;
        };

        hold.emplace();
        state.q.reset(static_cast<int>(numchan));
        if (decode() == 0) {
            console("Breaking, no more data");
            progressend(session);
            returntoidle();
            return PlayResult::empty;
        }
        state.q.tryput(block.data());
        if (reader.ended()) {
            console("Breaking, no more data");
            link->lastqueued.store(true, std::memory_order_release);
        }

        const std::optional<int> device = primarytarget();
        if (!device) throw AudioError("no output device");
        ui().setlabel(Label::playlabel, "   Playing");
        stream = backend.openstream(static_cast<int>(samplerate), *device, static_cast<int>(BlockQueue::blockframes),
                                    static_cast<int>(numchan), dovornstream00, streamfinished, link.get());
        // Fill the queue before the first period asks for a block.
        while (!link->lastqueued.load(std::memory_order_relaxed) && state.q.size() < BlockQueue::capacity) {
            if (decode() > 0) state.q.tryput(block.data());
            if (reader.ended()) {
                console("Breaking, no more data");
                link->lastqueued.store(true, std::memory_order_release);
            }
        }
        stream->start();

        CallbackReport report;
        const double nap = fullnap(samplerate);
        const auto stopped = [&] {
            console("stopping");
            stream->close();
            state.q.reclaim();
            progressend(session);
            return PlayResult::stopped;
        };
        const auto keepwaiting = [&] {
            return !stop.asked() && !link->finished.load(std::memory_order_acquire) &&
                   playprogress().seekrequest.load(std::memory_order_relaxed) < 0;
        };
        // A seek: the queued blocks go the way Stop empties them, and once the
        // callback has dropped them the reader moves to the frame asked for.
        // Past the end, nothing more is queued and the playback ends as at the
        // end of the file.
        const auto seek = [&](std::uint64_t to) {
            link->seeking.store(true, std::memory_order_relaxed);
            state.q.empty();
            while (!state.q.settled() && !stop.asked() && !link->finished.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            playprogress().position.store(to, std::memory_order_relaxed);
            if (to >= length) {
                if (!link->lastqueued.load(std::memory_order_relaxed)) console("Breaking, no more data");
                link->lastqueued.store(true, std::memory_order_release);
                return;
            }
            reader.seek(to);
            link->lastqueued.store(false, std::memory_order_release);
        };
        while (true) {
            report.flush();
            if (stop.asked()) return stopped();
            if (link->finished.load(std::memory_order_acquire)) break;
            if (const std::optional<std::uint64_t> to = takeseek()) {
                seek(*to);
                continue;
            }
            if (link->lastqueued.load(std::memory_order_relaxed)) {
                // Play-out: the queued blocks drain, then the callback ends the stream.
                std::this_thread::sleep_for(std::chrono::duration<double>(nap));
                continue;
            }
            const std::size_t got = decode();
            // A put given up (Stop, or the stream ended) is dealt with at the top.
            const bool queued = got == 0 || state.q.put(block.data(), keepwaiting, nap);
            if (queued && state.q.size() >= 8) link->seeking.store(false, std::memory_order_relaxed);
            if (queued && reader.ended()) {
                console("Breaking, no more data");
                link->lastqueued.store(true, std::memory_order_release);
            }
        }

        // The stream has ended: by the callback once the last block played, or
        // early by the device.
        report.flush();
        const bool complete = link->lastqueued.load() && state.q.size() == 0;
        stream->close();
        state.q.reclaim();
        progressend(session);
        if (!complete) console("Stream ended before the end of the file");
        returntoidle();
        return complete ? PlayResult::played : PlayResult::cut;
    } catch (const std::exception& error) {
        if (stream) {
            try {
                stream->close();
            } catch (...) {
            }
        }
        if (hold) state.q.reclaim();
        progressend(session);
        console("Something went wrong.stream1");
        console(error.what());
        ui().infobox("Error", "Something went wrong.");
        return PlayResult::failed;
    }
}

}  // namespace tovrin
