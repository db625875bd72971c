// The four players and the pieces of the transport they share.
//
// Each player takes what the header read found: the file, its sample rate, bit
// depth, channel count and header size. The streaming players run on the Play
// worker; the pre-buffer players on a worker of their own. Each returns when
// its playback has ended, been stopped or failed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/routing.h"
#include "core/ui.h"
#include "playback/state.h"

namespace tovrin {

struct PlayFile {
    std::string filename;
    std::uint32_t samplerate = 0;
    std::uint32_t bits = 0;
    std::uint32_t numchan = 0;
    std::uint32_t headsize = 0;
    // PlaybackState::stops when Play was pressed; a later Stop ends this playback
    // even before its player starts. nullopt: count from the player's start.
    std::optional<std::uint64_t> pressed;
    // The name the sound server's mixer shows for the song: its track name,
    // else its file name.
    std::string title = {};
};

// How a player ended, for callers that need to know (the vorn tool).
enum class PlayResult {
    played,   // the file played to its end
    stopped,  // Stop ended it
    empty,    // the file holds no frame
    refused,  // another player owns the output ("currentplay1")
    cut,      // the output stream ended before the file did
    failed,   // reported on the console (and in an "Error" box); currentplay stays 1
};

// A bit depth the sample decoder does not know. Thrown by a player before its
// own failure handling starts, so that it reaches the caller's.
struct UnsupportedBitDepth : std::runtime_error {
    explicit UnsupportedBitDepth(std::uint32_t bits);
};

// The start and the failure every player shares; each player calls them in its
// own order (some set flags before claiming, some after).
//
// How a file's samples are coded: bytes per sample (1, 2 or 3) and the
// full-scale divisor.
struct SampleCoding {
    int bytes = 0;
    double divisor = 0;
};
// Claims the output (claimcurrentplay); when another player holds it, writes "currentplay1" and answers false.
bool claimoutput();
// The coding of bits, with the divisor on the console after prefix. Throws
// UnsupportedBitDepth for a depth the decoder does not know.
SampleCoding startcoding(std::uint32_t bits, const std::string& prefix = {});
// 2, 4 or 6 channels, or a std::runtime_error naming the count.
void checkchannels(std::uint32_t numchan);
// The most channels the streaming player of the primary back end opens a
// stream for; the other players take 2, 4 or 6.
constexpr std::uint32_t streamchannelsmax = 64;
// A player's failure after its start: the line, the reason when given, and an
// "Error" box with the reason under its text; then back to idle (Play button,
// "   Stopped", currentplay 0) unless a Stop came since the claim.
PlayResult playerfailed(const std::string& line, const std::exception* error);

// Where a player puts PlaybackState::stopper back to 0 on its start.
enum class StopperReset { beforeclaim, afterclaim, never };

// How a player starts and fails, one row per player (playerrow).
struct PlayerRow {
    PlayerKind streamer;        // PlaybackState::streamer while it plays (none: left alone)
    bool streamerfirst;         // streamer set before the claim of the output, else after it
    StopperReset stopper;       // where stopper goes back to 0
    bool buffering;             // shows "   Buffering" once claimed, else the streaming button face
    const char* divisorprefix;  // before the divisor's console line
    const char* failure;        // the console line of a failure
};
const PlayerRow& playerrow(PlayMode mode);

// What a player's body gets from the life around it.
struct PlayerRun {
    const StopObserver& stop;  // counts from the claim (or the press of Play)
    SampleCoding coding;       // of the file's bit depth
    std::uint64_t session;     // of the progress record, set by the body; ended on a failure
};

// One player's life: sets its flags and claims the output (refused when
// another player holds it), shows its start unless a Stop has come
// (stoppedbeforestart then), knows the coding (UnsupportedBitDepth goes to
// the caller), runs body, and reports a failure the body throws
// (playerfailed, after the progress record's end). The body shows
// "   Playing" and returns to idle itself: the players do that at different
// points of their playback.
PlayResult runlifecycle(PlayMode mode, std::uint32_t bits, const std::function<PlayResult(PlayerRun&)>& body);

// What the streaming producer and its fill callback share besides the queue.
struct StreamLink {
    std::atomic<bool> lastqueued{false};  // the producer has queued the file's last block
    std::atomic<bool> finished{false};    // the back end's finished notification came
    std::atomic<bool> seeking{false};     // a seek emptied the queue and it is filling again
    // Periods of silence the callback plays after the last block before it ends
    // the stream: ending it drops what the device still buffers, so the last
    // block must have left the buffer by then. Counted from the last block
    // played: a seek back from the tail plays on, and its end has a whole tail
    // again. tailplayed: callback only, once started.
    unsigned long tailperiods = 0;
    unsigned long tailplayed = 0;
    // The pre-roll: the file's first blocks, decoded by the producer before the
    // stream starts and played before the queue. A starting stream fills the
    // device's whole buffer at once, which may be more than the queue holds;
    // from then on it asks for a block a period and the queue keeps up. A seek
    // (an emptying of the queue) drops what is left of it. Written by the
    // producer before the start, then read by the callback only.
    std::vector<float> preroll;     // prerollblocks x 128 x channels
    std::size_t prerollblocks = 0;  // blocks decoded into it
    std::size_t prerollplayed = 0;  // callback only, once started
    // The file's rate and the stream's, which differ when the producer
    // converts for a device that does not take the file's rate: the position
    // counts the file's frames, filerate for every devicerate frames played.
    // Set before the start; positioncarry: callback only.
    std::uint64_t filerate = 0;
    std::uint64_t devicerate = 0;
    std::uint64_t positioncarry = 0;
    // Files joined in the same stream: where each starts, counted in frames
    // of blocks handed over (the pre-roll's and the queue's, every block 128
    // frames), and its length. The producer fills joins[i % joinslots] and then
    // publishes it by a release store of joinsqueued, and waits while
    // joinslots are unplayed; the callback, once it plays the block that holds
    // a start, moves the position and length to the joined file and counts it
    // in joinsplayed. blocksplayed: frames of blocks played, written by the
    // callback only (the producer reads it after a seek has emptied the queue).
    struct Join {
        std::uint64_t at = 0;
        std::uint64_t length = 0;
    };
    static constexpr std::size_t joinslots = 16;
    std::array<Join, joinslots> joins{};
    std::atomic<std::uint64_t> joinsqueued{0};
    std::atomic<std::uint64_t> joinsplayed{0};
    std::atomic<std::uint64_t> blocksplayed{0};
};

// The fill callback (user is the StreamLink), once per 128-frame period on the
// audio thread: a paused player plays silence and takes nothing; otherwise one
// block from the queue; an empty queue plays silence (counted in
// PlaybackState::starved) until the last block has been queued, and then,
// after the tail, ends the stream (counted in queueends). No lock, no
// allocation, no I/O.
FillResult dovornstream00(void* user, float* out, unsigned long frames, bool underflow);

// Streaming on the primary back end: the producer (this) and its fill callback.
PlayResult dostream1(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                     std::uint32_t headsize0);
// Pre-buffer playback on the primary back end: decode the whole file, then one-shot playback.
PlayResult dovorn2(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                   std::uint32_t headsize0);
// Pre-buffer playback on the alternative back end.
PlayResult dovorn2sc(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1, std::uint32_t numchan,
                     std::uint32_t headsize0);
// Streaming on the alternative back end.
PlayResult dovornstreamsc(const std::string& filename, std::uint32_t samplerate, std::uint32_t bits1,
                          std::uint32_t numchan, std::uint32_t headsize0);

// The pre-buffer players' decoding: every frame of the file straight into one
// block, with the volume in force now. bytes is 1, 2 or 3. Throws when the
// file cannot be read.
// While it decodes it reports its progress (loadprogress) and asks cancelled()
// between groups; a cancel frees what was decoded and gives nullptr.
std::shared_ptr<Block> decodesong(const std::string& filename, std::uint32_t headsize0, std::uint32_t numchan,
                                  int bytes, double divisor, const std::function<bool()>& cancelled = {});

// A sample rate the back ends can take: from 1 Hz up to what fits their int.
// Throws std::runtime_error("unsupported sample rate: <n> Hz") for 0 and for
// rates of 2^31 Hz and more, which would otherwise turn into "the device's default".
void checksamplerate(std::uint32_t samplerate);

// Where the file after the one that has played comes from (a queue): asked on
// the player's worker each time a file has played to its end (played or
// empty, not stopped, cut, refused or failed); nullopt when nothing follows.
// The file it gives plays with the same pre-buffer choice, and a Stop since
// Play was pressed ends the whole run.
using NextFile = std::function<std::optional<PlayFile>()>;

// The player the pre-buffer box and the active back end select, run on the
// calling thread; then, while nextfile gives one, the files that follow. The
// result is the last file's.
PlayResult runplayer(const PlayFile& file, bool prebuffer, const NextFile& nextfile = {});
// For a streaming producer whose file is ending, on the player's thread: the
// next file of the run when it has the same rate, bit depth and channel count,
// to be played on in the same stream without a gap. A next file of another
// shape is kept for runplayer, which plays it after this one has ended;
// nullopt then, and when nothing follows or a Stop came.
std::optional<PlayFile> joinnext(const PlayFile& ending);

// Primary back end: warns (console and an "Alert" box) when the output target
// has fewer outputs than the file has channels. Playback goes on regardless.
void capacitycheck(std::uint32_t numchan);
// A Stop has come for a player that has not started yet: console
// "stopping", and when the Stop came before the player's claim of the output
// (claimoutput on this thread), the output and the transport back to idle.
// A Stop after the claim has done that itself, and the next Play's player may
// hold both by now. Returns PlayResult::stopped.
PlayResult stoppedbeforestart(const StopObserver& stop);
// The natural end of a streaming player: Play button idle, currentplay 0, "   Stopped".
void returntoidle();
// The Play button's face; every state change of the transport goes through here.
void setbutton(PlayButton state);
// A player shows its start on the controls (the Play button's face,
// "   Playing") through here: show runs unless a Stop has counted for the
// player (false then). Stop's reset of the controls and this are ordered by
// one lock, so that a start shown while Stop resets cannot land after the
// reset and leave "Pause playback" or "   Playing" with nothing playing.
bool showstart(const StopObserver& stop, const std::function<void()>& show);
// Lets the window redraw during a long decode. The window never waits for the
// players, so there is nothing to do: the labels are posted as they change.
// Inline and empty, so that the decode loop that calls it loses nothing.
inline void updatevorn2() {}

// While a one-shot playback runs: hands the seeks asked for to it and its
// position to the progress record, some 50 times a second, on a thread of its
// own that ends with this object.
class OneShotFollower {
public:
    OneShotFollower(std::function<void(std::uint64_t)> seek, std::function<std::uint64_t()> played);
    ~OneShotFollower();
    OneShotFollower(const OneShotFollower&) = delete;
    OneShotFollower& operator=(const OneShotFollower&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace tovrin
