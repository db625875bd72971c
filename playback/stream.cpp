// Streaming on the primary back end: the Play worker reads and decodes 128-frame
// blocks into the queue; the audio callback plays one block per period.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/meters.h"
#include "audio/resampler.h"
#include "audio/routing.h"
#include "audio/streamshape.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/reader.h"
#include "playback/state.h"

namespace tovrin {

namespace {

// The back end sizes the stream's buffer by what the queue holds.
static_assert(BlockQueue::capacity == streamqueueblocks);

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

// The pre-roll's blocks for a stream that buffers latency seconds: the whole
// buffer, which a starting stream fills at once. Two seconds at most.
std::size_t prerollblocks(double latency, std::uint32_t samplerate)
{
    const double rate = samplerate > 0 ? samplerate : 48000.0;
    const double frames = std::clamp(latency, 0.0, 2.0) * rate;
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(frames / BlockQueue::blockframes)));
}

// The blocks the queue holds: 48 at 48 kHz and below, and the same time's
// worth (128 ms) at faster rates. A sound server asks for its data in bursts
// of tens of milliseconds, which the callback answers at once from the queue;
// 48 blocks at 192 kHz are only 32 ms, and the rest of each burst was silence.
std::size_t queueblocks(std::uint32_t samplerate)
{
    constexpr double base = 48000.0;
    const double blocks = std::ceil(static_cast<double>(BlockQueue::capacity) * samplerate / base);
    return std::max<std::size_t>(BlockQueue::capacity, static_cast<std::size_t>(std::min(blocks, 8192.0)));
}

void streamfinished(void* user) { static_cast<StreamLink*>(user)->finished.store(true, std::memory_order_release); }

// Copies the next pre-roll block into out. False once the pre-roll has been
// played, or when a seek has just emptied the queue: what is left of the
// pre-roll goes with it.
bool playpreroll(StreamLink& link, BlockQueue& q, float* out)
{
    if (link.prerollplayed >= link.prerollblocks) return false;
    if (q.settle()) {
        link.prerollplayed = link.prerollblocks;
        return false;
    }
    const std::size_t values = BlockQueue::blockframes * static_cast<std::size_t>(q.channels());
    std::copy_n(link.preroll.data() + link.prerollplayed * values, values, out);
    ++link.prerollplayed;
    return true;
}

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
        // A seek while paused empties the queue, and the pre-roll with it: let
        // the producer refill it.
        if (state.q.settle()) link->prerollplayed = link->prerollblocks;
        std::fill(out, out + values, 0.0f);
        return FillResult::proceed;
    }
    // Read the flag before taking: if it was set, the take sees the last block.
    const bool last = link->lastqueued.load(std::memory_order_acquire);
    if (playpreroll(*link, state.q, out) || state.q.take(out)) {
        link->tailplayed = 0;
        outputmeters().record(out, frames, state.q.channels());
        // The last block is padded with silence: the position stops at the
        // end of the file, not at the end of the block.
        PlayProgress& progress = playprogress();
        std::uint64_t advance = frames;
        if (link->devicerate != link->filerate && link->devicerate > 0) {
            link->positioncarry += frames * link->filerate;
            advance = link->positioncarry / link->devicerate;
            link->positioncarry %= link->devicerate;
        }
        const std::uint64_t start = link->blocksplayed.load(std::memory_order_relaxed);
        const std::uint64_t end = start + BlockQueue::blockframes;
        link->blocksplayed.store(end, std::memory_order_relaxed);
        const std::uint64_t played = link->joinsplayed.load(std::memory_order_relaxed);
        if (played < link->joinsqueued.load(std::memory_order_acquire)) {
            const StreamLink::Join& join = link->joins[played % StreamLink::joinslots];
            if (join.at < end) {
                // The next file starts in this block: the time shown is its own.
                progress.length.store(join.length, std::memory_order_relaxed);
                progress.position.store(std::min(end - join.at, join.length), std::memory_order_relaxed);
                link->joinsplayed.store(played + 1, std::memory_order_release);
                return FillResult::proceed;
            }
        }
        const std::uint64_t at = progress.position.load(std::memory_order_relaxed) + advance;
        progress.position.store(std::min(at, progress.length.load(std::memory_order_relaxed)),
                                std::memory_order_relaxed);
        return FillResult::proceed;
    }
    std::fill(out, out + values, 0.0f);
    if (last) {
        if (link->tailplayed < link->tailperiods) {
            ++link->tailplayed;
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

namespace {

// The producer's side of one streaming run: reads and decodes 128-frame blocks
// and queues them, and tells the callback when it has queued the last.
class Producer {
public:
    Producer(const PlayFile& file, const SampleCoding& coding, StreamLink& link)
        : file_(file),
          reader_(std::make_unique<FrameReader>(file.filename, file.headsize, static_cast<int>(file.numchan),
                                                coding.bytes)),
          bytes_(coding.bytes),
          numchan_(file.numchan),
          divisor_(coding.divisor),
          link_(link),
          block_(BlockQueue::blockframes * file.numchan),
          length_(reader_->framesleft())
    {
    }

    // Converts what it queues from the file's rate to rate from now on, and
    // starts again at frame from (before queuefirst, or again after it: the
    // first block was at the file's rate).
    void resampleto(std::uint32_t filerate, std::uint32_t rate, std::uint64_t from)
    {
        resampler_ =
            std::make_unique<Resampler>(static_cast<int>(filerate), static_cast<int>(rate), static_cast<int>(numchan_));
        filebuffer_.resize(block_.size());
        restartconversion();
        link_.preroll.clear();
        link_.prerollblocks = 0;
        link_.lastqueued.store(false, std::memory_order_relaxed);
        reader_->seek(from);
        next_ = from;
    }

    // The frames of the file: as many as it held at the start, or when it has
    // grown since, as many as it held when it was read past that.
    std::uint64_t length() const { return length_; }

    // The progress record's session, which hears of the file's growth.
    void follow(std::uint64_t session) { session_ = session; }

    // Starts at a frame other than the first (before queuefirst).
    void startat(std::uint64_t frame)
    {
        if (frame > 0) reader_->seek(frame);
        next_ = frame;
    }

    // A seek: the queued blocks go the way Stop empties them, and once the
    // callback has dropped them the reader moves to the frame asked for. Past
    // the end nothing more is queued, and the playback ends as at the end of
    // the file.
    void seek(std::uint64_t to, const StopObserver& stop)
    {
        // The reader is in a joined file whose first block has not played
        // yet, while the time shown is the ending file's: nothing to seek in.
        if (joinpending()) return;
        link_.seeking.store(true, std::memory_order_relaxed);
        BlockQueue& q = playbackstate().q;
        q.empty();
        while (!q.settled() && !stop.asked() && !link_.finished.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Every block handed over has now played or was dropped.
        handed_ = link_.blocksplayed.load(std::memory_order_relaxed);
        playprogress().position.store(to, std::memory_order_relaxed);
        if (to >= length_) {
            if (!lastqueued()) console("Breaking, no more data");
            link_.lastqueued.store(true, std::memory_order_release);
            return;
        }
        reader_->seek(to);
        next_ = to;
        restartconversion();
        link_.lastqueued.store(false, std::memory_order_release);
    }

    // Decodes the file's first block into the pre-roll; false when the file
    // holds no frame.
    bool queuefirst()
    {
        if (decode() == 0) return false;
        link_.preroll.assign(block_.begin(), block_.end());
        link_.prerollblocks = 1;
        markend();
        return true;
    }

    // Before the start: decodes the pre-roll up to blocks blocks, then fills the
    // queue, so that the stream's first periods find every block they ask for.
    void prime(std::size_t blocks)
    {
        link_.preroll.reserve(blocks * block_.size());
        while (!lastqueued() && link_.prerollblocks < blocks) {
            if (decode() == 0) break;
            link_.preroll.insert(link_.preroll.end(), block_.begin(), block_.end());
            ++link_.prerollblocks;
            markend();
        }
        BlockQueue& q = playbackstate().q;
        while (!lastqueued() && q.size() < q.depth()) {
            if (decode() > 0) q.tryput(block_.data());
            markend();
        }
    }

    // Queues the next block, waiting while the queue is full. A put given up
    // (Stop, or the stream ended) is dealt with by the caller's next round.
    void queuenext(const std::function<bool()>& keepwaiting, double nap)
    {
        const std::size_t got = decode();
        BlockQueue& q = playbackstate().q;
        const bool queued = got == 0 || q.put(block_.data(), keepwaiting, nap);
        // After a seek, once the queue holds some blocks again, an empty one is starving again.
        if (queued && q.size() >= 8) link_.seeking.store(false, std::memory_order_relaxed);
        if (queued) markend();
    }

    bool lastqueued() const { return link_.lastqueued.load(std::memory_order_relaxed); }

private:
    // The next block, with the volume in force now; the last one is padded
    // with silence so that every frame plays.
    std::size_t decode()
    {
        const std::size_t got = resampler_ ? convert() : readjoined();
        handed_ += BlockQueue::blockframes;
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got * numchan_), block_.end(), 0.0f);
        return got;
    }

    // The next block at the stream's rate: the file's blocks go through the
    // converter until a block's worth has come out of it (or the file ended
    // and the converter gave what it held back).
    std::size_t convert()
    {
        const std::size_t values = block_.size();
        while (converted_.size() - convertedat_ < values && !drained_) {
            const std::size_t got = read(filebuffer_.data());
            resampler_->push(filebuffer_.data(), got, converted_);
            if (got < BlockQueue::blockframes) {
                resampler_->finish(converted_);
                drained_ = true;
            }
        }
        const std::size_t take = std::min(values, converted_.size() - convertedat_);
        std::copy_n(converted_.begin() + static_cast<std::ptrdiff_t>(convertedat_), take, block_.begin());
        convertedat_ += take;
        if (convertedat_ == converted_.size()) {
            converted_.clear();
            convertedat_ = 0;
        }
        return take / numchan_;
    }

    // After a seek: the converter starts afresh from the new frame.
    void restartconversion()
    {
        if (!resampler_) return;
        resampler_->clear();
        converted_.clear();
        convertedat_ = 0;
        drained_ = false;
    }

    bool joinpending() const
    {
        return link_.joinsplayed.load(std::memory_order_acquire) != link_.joinsqueued.load(std::memory_order_relaxed);
    }

    // The next block of the file, and when it ends within the block, of the
    // files joined to it (see joinnext): the next file is opened before this
    // one's last block is queued, so that its first frame follows the last
    // frame of this one in the same block.
    std::size_t readjoined()
    {
        std::size_t got = read(block_.data(), BlockQueue::blockframes);
        while (got < BlockQueue::blockframes && reader_->ended()) {
            const std::uint64_t queued = link_.joinsqueued.load(std::memory_order_relaxed);
            if (queued - link_.joinsplayed.load(std::memory_order_acquire) >= StreamLink::joinslots) break;
            std::optional<PlayFile> next = joinnext(file_);
            if (!next) break;
            std::unique_ptr<FrameReader> reader;
            try {
                reader =
                    std::make_unique<FrameReader>(next->filename, next->headsize, static_cast<int>(numchan_), bytes_);
            } catch (const std::exception& error) {
                console("Passing over " + next->filename + ": " + error.what());
                continue;
            }
            console("Joining " + next->filename);
            file_ = std::move(*next);
            reader_ = std::move(reader);
            next_ = 0;
            length_ = reader_->framesleft();
            link_.joins[queued % StreamLink::joinslots] = {handed_ + got, length_};
            link_.joinsqueued.store(queued + 1, std::memory_order_release);
            got += read(block_.data() + got * numchan_, BlockQueue::blockframes - got);
        }
        return got;
    }

    // Up to frames of the file's next frames into out, with the volume in force now.
    std::size_t read(float* out, std::size_t frames = BlockQueue::blockframes)
    {
        const float gain = static_cast<float>(playbackstate().volumevar.load() / divisor_);
        const std::size_t got = reader_->read(frames, gain, out);
        next_ += got;
        if (next_ > length_) {
            // The file has grown: as long as it is now.
            length_ = next_ + reader_->framesleft();
            progressgrow(session_, length_);
        }
        return got;
    }

    // Once the file has ended, and the converter has given all it held, the
    // block just queued was the last.
    void markend()
    {
        if (!reader_->ended()) return;
        if (resampler_ && (!drained_ || convertedat_ < converted_.size())) return;
        console("Breaking, no more data");
        link_.lastqueued.store(true, std::memory_order_release);
    }

    PlayFile file_;  // the file being read (a joined one once it has been opened)
    std::unique_ptr<FrameReader> reader_;
    int bytes_;
    std::uint32_t numchan_;
    double divisor_;
    StreamLink& link_;
    std::vector<float> block_;
    std::uint64_t length_;
    std::uint64_t next_ = 0;     // the frame the reader is at
    std::uint64_t session_ = 0;  // of the progress record
    std::uint64_t handed_ = 0;   // frames of the blocks decoded for the callback (see StreamLink::joins)
    // Converting to the stream's rate: the file's block read, and what the
    // converter gave that is not queued yet (from convertedat_ on).
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> filebuffer_;
    std::vector<float> converted_;
    std::size_t convertedat_ = 0;
    bool drained_ = false;  // the converter has given what it held back at the end
};

// Keeps the queue topped up while the stream plays. Answers true when Stop
// ended the run, false when the stream ended (the callback after the last
// block, or the device early).
bool pump(Producer& producer, StreamLink& link, const StopObserver& stop, CallbackReport& report, double nap)
{
    // A seek asked for also ends the wait on a full queue.
    const auto keepwaiting = [&] {
        return !stop.asked() && !link.finished.load(std::memory_order_acquire) &&
               playprogress().seekrequest.load(std::memory_order_relaxed) < 0;
    };
    while (true) {
        report.flush();
        if (stop.asked()) return true;
        if (link.finished.load(std::memory_order_acquire)) return false;
        if (const std::optional<std::uint64_t> to = takeseek()) {
            producer.seek(*to, stop);
            continue;
        }
        if (producer.lastqueued()) {
            // Play-out: the queued blocks drain, then the callback ends the stream.
            std::this_thread::sleep_for(std::chrono::duration<double>(nap));
            continue;
        }
        producer.queuenext(keepwaiting, nap);
    }
}

// The stream at the file's rate, or, when the device refuses it, at the
// device's: converted on the producer then, while the time shown and the seeks
// still count the file's frames.
std::unique_ptr<OutputStream> openstream(PrimaryBackend& backend, Producer& producer, StreamLink& link, int device,
                                         std::uint32_t numchan, std::uint32_t samplerate, std::uint64_t start)
{
    link.filerate = link.devicerate = samplerate;
    const auto open = [&](std::uint32_t rate) {
        return backend.openstream(static_cast<int>(rate), device, static_cast<int>(BlockQueue::blockframes),
                                  static_cast<int>(numchan), dovornstream00, streamfinished, &link);
    };
    try {
        return open(samplerate);
    } catch (const RateRefused& refused) {
        const auto rate = static_cast<std::uint32_t>(refused.rate);
        console(resamplingtext(static_cast<int>(samplerate), refused.rate));
        producer.resampleto(samplerate, rate, start);
        if (!producer.queuefirst()) throw;
        link.devicerate = rate;
        link.tailperiods = tailperiods(rate);
        return open(rate);
    }
}

// The body of dostream1, once the output is claimed.
PlayResult streamprimary(PlayerRun& run, const PlayFile& file)
{
    PlaybackState& state = playbackstate();
    const StopObserver& stop = run.stop;
    const SampleCoding& coding = run.coding;
    std::uint64_t& session = run.session;
    const std::uint32_t samplerate = file.samplerate;
    const std::uint32_t numchan = file.numchan;
    auto link = std::make_unique<StreamLink>();
    link->tailperiods = tailperiods(samplerate);

    PrimaryBackend& backend = primarybackend();
    backend.setsamplerate(static_cast<int>(samplerate));

    std::optional<QueueHold> hold;  // released after the stream is closed
    std::unique_ptr<OutputStream> stream;
    try {
        if (numchan < 1 || numchan > streamchannelsmax)
            throw std::runtime_error("unsupported channel count: " + std::to_string(numchan));
        checksamplerate(samplerate);
        Producer producer(file, coding, *link);
        console("numchan: " + std::to_string(numchan));
        const std::uint64_t start = std::min(takestart(), producer.length());
        producer.startat(start);
        session = progressstart(producer.length(), samplerate,
                                routing(PlayMode::streamprimary, static_cast<int>(numchan)), start);
        producer.follow(session);

        hold.emplace();
        state.q.reset(static_cast<int>(numchan), queueblocks(samplerate));
        if (!producer.queuefirst()) {
            // No frame, or a start at or past the end: the end of the file, as
            // a seek past the end makes it.
            console("Breaking, no more data");
            progressend(session);
            returntoidle();
            return producer.length() == 0 ? PlayResult::empty : PlayResult::played;
        }

        const std::optional<int> device = primarytarget();
        if (!device) throw AudioError("no output device");
        showstart(stop, [] { ui().setlabel(Label::playlabel, "   Playing"); });
        stream = openstream(backend, producer, *link, *device, numchan, samplerate, start);
        producer.prime(prerollblocks(stream->latency(), static_cast<std::uint32_t>(link->devicerate)));
        stream->start();

        CallbackReport report;
        if (pump(producer, *link, stop, report, fullnap(static_cast<std::uint32_t>(link->devicerate)))) {
            console("stopping");
            stream->close();
            state.q.reclaim();
            progressend(session);
            return PlayResult::stopped;
        }
        report.flush();
        stream->close();
        const bool complete =
            link->lastqueued.load() && state.q.size() == 0 && link->prerollplayed >= link->prerollblocks;
        state.q.reclaim();
        progressend(session);
        if (!complete) console("Stream ended before the end of the file");
        returntoidle();
        return complete ? PlayResult::played : PlayResult::cut;
    } catch (...) {
        if (stream) {
            try {
                stream->close();
            } catch (...) {
            }
        }
        if (hold) state.q.reclaim();
        throw;
    }
}

}  // namespace

PlayResult dostream1(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                     std::uint32_t headsize0)
{
    capacitycheck(numchan);
    return runlifecycle(PlayMode::streamprimary, bits1, [&](PlayerRun& run) {
        return streamprimary(run, PlayFile{filename, samplerate, bits1, numchan, headsize0, {}, {}});
    });
}

}  // namespace tovrin
