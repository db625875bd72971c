// Streaming on the alternative back end: the Play worker decodes a block and
// writes it to a player stream, which takes it when it has room.
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/meters.h"
#include "audio/positions.h"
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

struct BlockSizes {
    int player;  // the player stream's block size
    int write;   // frames decoded per write
};

BlockSizes blocksizes(std::uint32_t numchan)
{
#if defined(__linux__)
    if (numchan == 4) return {8192, 16384};
    if (numchan == 6) return {12000, 8192};
    return {8192, 4096};
#elif defined(_WIN32)
    if (numchan == 6) return {12000, 8192};
    return {8192, 4096};
#else
    (void)numchan;
    return {512, 256};
#endif
}

}  // namespace

PlayResult dovornstreamsc(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1,
                          std::uint32_t numchan, std::uint32_t headsize0)
{
    PlaybackState& state = playbackstate();
    return runlifecycle(PlayMode::streamalternative, bits1, [&](PlayerRun& run) {
        const StopObserver& stop = run.stop;
        const SampleCoding& coding = run.coding;
        std::uint64_t& session = run.session;
        checksamplerate(samplerate);
        const std::optional<SinkInfo> sink = alternativetarget();
        if (!sink) throw AudioError("no output sink");
        setknownpositions(sink->positions);
        checkchannels(numchan);

        auto reader = std::make_unique<FrameReader>(filename, headsize0, static_cast<int>(numchan), coding.bytes);
        // Grows when the file does while it plays: to its length then.
        std::uint64_t framecount = reader->framesleft();
        const BlockSizes sizes = blocksizes(numchan);
        const std::vector<int> channels = routing(PlayMode::streamalternative, static_cast<int>(numchan));
        console(std::string("System platform: ") + platform::name());
        console("Streaming playback");
        showstart(stop, [] { ui().setlabel(Label::playlabel, "   Playing"); });
        console(listtext(channels));

        std::unique_ptr<SinkPlayer> player =
            alternativebackend().openplayer(*sink, static_cast<int>(samplerate), sizes.player, channels);
        console(std::to_string(numchan));

        Block block(static_cast<std::size_t>(sizes.write), static_cast<int>(numchan));
        std::uint64_t next = std::min(takestart(), framecount);  // the next frame to write
        if (next > 0) reader->seek(next);
        std::uint64_t sincejump = 0;  // frames written since the last seek
        block.frames = 0;             // nothing read yet
        std::size_t sent = 0;         // frames of the block written; the rest waits out a pause
        session = progressstart(framecount, samplerate, channels, next);
        // The time shown: frames played (written, less what the server
        // holds) from origin, the written count at the shown file's frame 0.
        // A file joined to the one ending (see joinnext) shows once its first
        // frame plays. Modulo 2^64, so that a start inside the file fits.
        std::uint64_t written = 0;
        std::uint64_t origin = 0 - next;
        PlayFile current{filename, samplerate, bits1, numchan, headsize0, {}, {}};
        struct Joined {
            std::uint64_t origin, length;
        };
        std::deque<Joined> joined;  // joined files not heard yet, in order
        const auto showposition = [&](std::uint64_t held) {
            const std::uint64_t played = written - held;
            while (!joined.empty() && played - joined.front().origin < (std::uint64_t{1} << 62)) {
                origin = joined.front().origin;
                playprogress().length.store(joined.front().length);
                joined.pop_front();
            }
            playprogress().position.store(played - origin);
        };
        // A seek: what the server still holds goes, and the reader moves to the
        // frame asked for. Past the end the playback ends as at the end of the file.
        const auto seek = [&](std::uint64_t to) {
            // A joined file not heard yet: the time shown is the ending one's,
            // and its frames are no longer in the reader.
            if (!joined.empty()) return true;
            player->flush();
            next = to;
            sincejump = 0;
            block.frames = sent = 0;  // what was left of the block is from before the seek
            origin = written - to;
            playprogress().position.store(to);
            if (to < framecount) reader->seek(to);
            return to < framecount;
        };
        const auto ended = [&] {
            console("Breaking, no more data");
            player->close();
            progressend(session);
            returntoidle();
            return PlayResult::played;
        };
        // Past the last frame written (the end of the data, or a seek past it)
        // the loop plays out what the server still holds, in naps, the
        // position following it; a seek meanwhile goes back into the file.
        // The server says what it holds only once it has started, which a
        // song shorter than its start never makes it do: the play-out then
        // lasts as long as what was written, and the close plays the rest.
        const std::uint64_t nap = std::max<std::uint64_t>(1, samplerate / 20);
        std::optional<std::chrono::steady_clock::time_point> playedout;  // while playing out: when it should be done
        const auto startplayout = [&] {
            const double seconds =
                static_cast<double>(std::min<std::uint64_t>(player->latency(), sincejump)) / samplerate;
            playedout =
                std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(seconds + 0.1));
        };
        const auto sought = [&](std::uint64_t to) {
            if (seek(to)) {
                playedout.reset();
            } else {
                startplayout();
            }
        };
        // The loop ends by the end of the play-out or Stop; a file without a
        // frame skips it.
        while (framecount > 0) {
            if (state.pauser.load() && !stop.asked()) {
                // The server's buffer is held with the pause, not played out
                // after it: the pause is heard at once and nothing is lost.
                player->hold(true);
                while (state.pauser.load() && !stop.asked()) {
                    if (const std::optional<std::uint64_t> to = takeseek()) sought(*to);
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                if (!stop.asked()) {
                    player->hold(false);
                    if (playedout) startplayout();  // what is left plays from now
                }
            }
            if (stop.asked()) {
                // A Stop has freed the output and shown "   Stopped" itself; by
                // the time a write lets this player see it, the next Play's
                // player may hold both, so they are left alone then.
                if (!stop.counted() && state.stopper.load() == 1) {
                    ui().setlabel(Label::playlabel, "   Stopped");
                    state.currentplay.store(0);
                }
                player.reset();
                progressend(session);
                return PlayResult::stopped;
            }
            if (const std::optional<std::uint64_t> to = takeseek()) sought(*to);
            if (playedout) {
                const std::uint64_t held = std::min<std::uint64_t>(player->latency(), sincejump);
                showposition(held);
                if (held < nap + nap / 5 || std::chrono::steady_clock::now() >= *playedout) return ended();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (sent == block.frames) {
                // The last block goes as it is: the stream takes any whole
                // number of frames, and draining plays them all.
                const float gain = static_cast<float>(state.volumevar.load() / coding.divisor);
                const auto want = static_cast<std::size_t>(sizes.write);
                block.frames = reader->read(want, gain, block.samples.data());
                // The next file of the same shape opens before this one's last
                // block goes out, and fills the rest of it.
                while (block.frames < want && reader->ended()) {
                    std::optional<PlayFile> following = joinnext(current);
                    if (!following) break;
                    std::unique_ptr<FrameReader> opened;
                    try {
                        opened = std::make_unique<FrameReader>(following->filename, following->headsize,
                                                               static_cast<int>(numchan), coding.bytes);
                    } catch (const std::exception& error) {
                        console("Passing over " + following->filename + ": " + error.what());
                        continue;
                    }
                    console("Joining " + following->filename);
                    current = std::move(*following);
                    reader = std::move(opened);
                    framecount = reader->framesleft();
                    joined.push_back({written + block.frames, framecount});
                    // next counts the new file's frames once the old ones in
                    // this block are written (modulo 2^64 until then).
                    next = 0 - block.frames;
                    block.frames +=
                        reader->read(want - block.frames, gain, block.samples.data() + block.frames * numchan);
                }
                sent = 0;
                if (block.frames > 0) outputmeters().record(block.samples.data(), block.frames, block.channels);
            }
            if (sent < block.frames) {
                // A Pause stops the write part-way, to be held at once.
                const std::size_t wrote = player->write(block, sent, &state.pauser);
                sent += wrote;
                next += wrote;
                written += wrote;
                sincejump += wrote;
                if (joined.empty() && next > framecount) {
                    framecount = next + (block.frames - sent) + reader->framesleft();
                    progressgrow(session, framecount);
                }
                const std::uint64_t held = std::min<std::uint64_t>(player->latency(), sincejump);
                showposition(held);
            }
            if (sent == block.frames && reader->ended()) {
                // PipeWire's PulseAudio server plays whole periods only: the
                // end of the song, short of a period, would wait for the drain
                // at the close and be heard after a gap. A twentieth of a
                // second of silence after it completes the period.
                const Block silence(static_cast<std::size_t>(samplerate / 20 + 1), static_cast<int>(numchan));
                player->write(silence, 0, &state.pauser);
                startplayout();
            }
        }
        player->close();
        progressend(session);
        console("Playback finished");
        ui().setlabel(Label::playlabel, "   Stopped");
        state.currentplay.store(0);
        return framecount == 0 ? PlayResult::empty : PlayResult::played;
    });
}

}  // namespace tovrin
