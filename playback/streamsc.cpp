// Streaming on the alternative back end: the Play worker decodes a block and
// writes it to a player stream, which takes it when it has room.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/players.h"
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
    state.stopper.store(0);
    if (!claimoutput()) return PlayResult::refused;
    const StopWatch stop;
    const SampleCoding coding = startcoding(bits1);

    try {
        setbutton(PlayButton::streaming);
        const std::optional<SinkInfo> sink = alternativetarget();
        if (!sink) throw AudioError("no output sink");
        checkchannels(numchan);

        FrameReader reader(filename, headsize0, static_cast<int>(numchan), coding.bytes);
        const std::uint64_t framecount = reader.framesleft();
        const BlockSizes sizes = blocksizes(numchan);
        const std::vector<int> channels = channelmap0(static_cast<int>(numchan));
        console(std::string("System platform: ") + platformname());
        console("Streaming playback");
        ui().setlabel(Label::playlabel, "   Playing");
        console(listtext(channels));

        std::unique_ptr<SinkPlayer> player =
            alternativebackend().openplayer(*sink, static_cast<int>(samplerate), sizes.player, channels);
        console(std::to_string(numchan));

        Block block(static_cast<std::size_t>(sizes.write), static_cast<int>(numchan));
        for (std::uint64_t round = 0; round < framecount; ++round) {
            while (state.pauser.load() && !stop.asked()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (stop.asked()) {
                ui().setlabel(Label::playlabel, "   Stopped");
                // Only when no newer player has claimed the output since.
                if (state.stopper.load() == 1) state.currentplay.store(0);
                player.reset();
                return PlayResult::stopped;
            }
            const float gain = static_cast<float>(state.volumevar.load() / coding.divisor);
            const std::size_t got = reader.read(block.frames, gain, block.samples.data());
            if (got > 0) {
                // The last block is padded with silence so that every frame plays.
                std::fill(block.samples.begin() + static_cast<std::ptrdiff_t>(got * numchan), block.samples.end(),
                          0.0f);
                player->write(block);
            }
            if (reader.ended()) {
                console("Breaking, no more data");
                player->close();
                returntoidle();
                return PlayResult::played;
            }
        }
        player->close();
        console("Playback finished");
        ui().setlabel(Label::playlabel, "   Stopped");
        state.currentplay.store(0);
        return framecount == 0 ? PlayResult::empty : PlayResult::played;
    } catch (const std::exception& error) {
        return playerfailed("Something went wrong.", &error);
    }
}

}  // namespace tovrin
