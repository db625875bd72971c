// The life every player shares: claim, flags, start, body, failure.
#include <exception>
#include <string>

#include "audio/routing.h"
#include "core/ui.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"

namespace tovrin {

namespace {

// When each player sets its flags around the claim, what it shows before its
// body, the prefix of its divisor line and its failure line.
//   streamer      PlaybackState::streamer while it plays (none: left alone)
//   streamerfirst streamer set before the claim, else after it
//   stopper       where stopper goes back to 0: before the claim, after it, or not at all
//   buffering     "   Buffering" once claimed (the pre-buffer players), else the
//                 Play button's streaming face once the coding is known
const PlayerRow rows[] = {
    // streamprimary
    {PlayerKind::streaming, false, StopperReset::afterclaim, false, "max24: ", "Something went wrong.stream1"},
    // prebufferprimary
    {PlayerKind::prebuffer, true, StopperReset::never, true, "", "Something went wrong."},
    // prebufferalternative
    {PlayerKind::none, false, StopperReset::afterclaim, true, "", "Something went wrong."},
    // streamalternative
    {PlayerKind::none, false, StopperReset::beforeclaim, false, "", "Something went wrong."},
};

}  // namespace

const PlayerRow& playerrow(PlayMode mode) { return rows[static_cast<int>(mode)]; }

PlayResult runlifecycle(PlayMode mode, std::uint32_t bits, const std::function<PlayResult(PlayerRun&)>& body)
{
    const PlayerRow& row = playerrow(mode);
    PlaybackState& state = playbackstate();
    if (row.streamerfirst) state.streamer.store(row.streamer);
    if (row.stopper == StopperReset::beforeclaim) state.stopper.store(0);
    if (!claimoutput()) return PlayResult::refused;
    if (!row.streamerfirst && row.streamer != PlayerKind::none) state.streamer.store(row.streamer);
    if (row.stopper == StopperReset::afterclaim) state.stopper.store(0);
    const StopObserver stop;
    // A Stop that comes meanwhile must not find "   Buffering" put back after its "   Stopped".
    const bool started =
        row.buffering ? showstart(stop, [] { ui().setlabel(Label::playlabel, "   Buffering"); }) : !stop.counted();
    if (!started) return stoppedbeforestart(stop);
    PlayerRun run{stop, startcoding(bits, row.divisorprefix), 0};
    try {
        if (!row.buffering) showstart(stop, [] { setbutton(PlayButton::streaming); });
        return body(run);
    } catch (const std::exception& error) {
        progressend(run.session);
        return playerfailed(row.failure, &error);
    }
}

}  // namespace tovrin
