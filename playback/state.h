// The process-wide playback state: the flags every player and transport action
// share, and the block queue between the streaming producer and the audio callback.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tovrin {

// A bounded FIFO of 128-frame blocks, for one producer and one consumer, which a
// third thread may empty.
//
//   slots:   [ 0 ][ 1 ][ 2 ] ... [47 ]        preallocated, 128 x channels floats each
//                  ^head            ^tail     (both count up forever; slot = index % depth)
//   queued = tail - head
//
// Who may call what:
//   producer (the streaming player's worker):  reset, tryput, put, reclaim
//   consumer (the audio callback):             take
//   anyone (Stop, from its own worker):        empty, size
//
// Ownership: only the producer writes tail, only the consumer writes head while
// a consumer is attached (between the producer's reset and its reclaim, which
// it calls once the output stream is closed and the callback can no longer
// run). A slot between head and tail belongs to the consumer; every other slot
// to the producer. The producer fills a slot and then publishes it by a release
// store of tail; the consumer copies it out and then frees it by a release
// store of head, so neither ever touches a slot the other may be using.
//
// Emptying: empty() does not move head itself, because head has one writer. It
// raises a flush request (a counter); the consumer, at its next take, drops
// everything up to the tail it sees and acknowledges the request, and the
// producer's reclaim drops whatever is left once no consumer runs. A request
// that comes while no consumer is attached is honoured by the next reset or
// reclaim. So the only shared writes are: tail (producer), head (consumer, or
// the producer when detached) and the request counter (anyone, fetch_add).
// take never blocks, never locks and never allocates; put waits by sleeping,
// never on a lock the consumer could hold.
class BlockQueue {
public:
    static constexpr std::size_t capacity = 48;
    static constexpr std::size_t blockframes = 128;

    // Producer, no consumer attached: sizes every slot for channels, holds
    // `blocks` blocks from now on (capacity unless a faster rate needs more)
    // and empties the queue. Allocates; call before the output stream opens.
    void reset(int channels, std::size_t blocks = capacity);
    // Producer, no consumer attached any more (the stream is closed): empties the queue.
    void reclaim();

    // Producer: copies one block (blockframes x channels floats). Fails at once when full.
    bool tryput(const float* samples);
    // Producer: as tryput, but while the queue is full sleeps about `nap` seconds
    // at a time and asks keepwaiting(); gives up (false) when it answers false.
    bool put(const float* samples, const std::function<bool()>& keepwaiting, double nap);

    // Consumer: copies the oldest block into out. Fails at once when the queue is
    // empty or a flush request has just emptied it.
    bool take(float* out);
    // Consumer: applies an emptying asked for, without taking (a paused callback,
    // or one still playing the pre-roll). True when one was asked for.
    bool settle();
    // Producer: true once every emptying asked for has been applied, so that
    // blocks put from now on are not dropped by it.
    bool settled() const;

    // Any thread: asks that every block present be dropped (see above).
    void empty();
    // Any thread: blocks queued, as seen now (a flush not yet applied still counts).
    std::size_t size() const;
    int channels() const { return channels_; }
    // The blocks the queue holds when full, as set by reset.
    std::size_t depth() const { return depth_; }

private:
    std::size_t blocksize() const { return blockframes * static_cast<std::size_t>(channels_); }

    std::vector<float> slots_;  // depth_ x blocksize(); sized by reset
    int channels_ = 0;
    std::size_t depth_ = capacity;
    alignas(64) std::atomic<std::uint64_t> head_{0};        // consumer
    alignas(64) std::atomic<std::uint64_t> tail_{0};        // producer
    alignas(64) std::atomic<std::uint64_t> flushasked_{0};  // anyone
    std::atomic<std::uint64_t> flushdone_{0};               // whoever owns head
};

// Which primary-back-end player ran last (PlaybackState::streamer).
enum class PlayerKind : int {
    none = 0,       // none, or already stopped
    streaming = 1,  // dostream1
    prebuffer = 2,  // dovorn2: Stop ends its one-shot playback
};

// The shared flags of the transport and the four players. Each is a single
// atomic value; no lock guards them.
//
//   currentplay  1 while a player owns the output. Claimed by a player with one
//                compare-and-swap 0 -> 1; cleared by the player's end, by
//                Stop, or not at all after a player failure (until Stop).
//   stopper      1 asks the streaming players to end. Set by Stop, cleared by a
//                player as it starts.
//   pauser       true while the user has paused a streaming player. Written on
//                the GUI thread, read by the audio callback and the players.
//   streamer     which primary-back-end player ran last (PlayerKind). Set by
//                the player as it starts, cleared by Stop.
//   volumevar    the volume factor decoding uses. Written on the GUI thread.
//   q            the streaming player's block queue (see BlockQueue).
struct PlaybackState {
    std::atomic<int> currentplay{0};
    std::atomic<int> stopper{0};
    std::atomic<bool> pauser{false};
    std::atomic<PlayerKind> streamer{PlayerKind::none};
    std::atomic<double> volumevar{1.0};
    BlockQueue q;

    // Counts every Stop. A player remembers it as it starts, so that a Stop
    // meant for it is not lost when the next player clears stopper.
    std::atomic<std::uint64_t> stops{0};
    // Held by the streaming producer from its reset of q to its reclaim, so that
    // a new producer waits until the old one has let go of the queue.
    std::atomic<bool> queueheld{false};

    // Counted by the audio callback, which may not write console lines; the
    // producer reports them.
    std::atomic<std::uint64_t> underflows{0};  // periods the device reported an output underflow
    std::atomic<std::uint64_t> starved{0};     // periods played as silence because the queue ran dry mid-file
    std::atomic<std::uint64_t> queueends{0};   // streams ended by an empty queue after the last block
};

PlaybackState& playbackstate();

// A player's view of Stop: stopper, or any Stop since the player started.
// It counts from the moment Play was pressed for the player (see PlayPressed),
// so that a Stop between the press and the player's start ends it too.
class StopObserver {
public:
    StopObserver();
    bool asked() const;
    // A Stop counted since then, whatever stopper says (the pre-buffer player
    // of the primary back end leaves stopper as the last Stop set it).
    bool counted() const;
    // Whether a Stop had counted when the Stop count read `seen`.
    bool countedby(std::uint64_t seen) const;
    // The Stop count it counts from.
    std::uint64_t since() const { return at_; }

private:
    std::uint64_t at_;
};

// While it lives, the players this thread runs count Stops from stops, the
// count when Play was pressed for them (nullopt: from their own start).
class PlayPressed {
public:
    explicit PlayPressed(std::optional<std::uint64_t> stops);
    ~PlayPressed();
    PlayPressed(const PlayPressed&) = delete;
    PlayPressed& operator=(const PlayPressed&) = delete;

private:
    std::optional<std::uint64_t> previous_;
};

// Orders the start of a playback against Stop: a Stop counts under the gate's
// lock, and a start made under it (start) sees whether one has counted since
// the count it took, so that a Stop just before the sound starts is never lost
// and a start never lands after a Stop's reset. The lock is held only while
// the calls inside post or start, never by the audio callback. Any thread.
class StopGate {
public:
    explicit StopGate(std::atomic<std::uint64_t>& stops) : stops_(stops) {}
    // The Stops counted so far, and whether one has counted since seen.
    std::uint64_t count() const { return stops_.load(); }
    bool counted(std::uint64_t seen) const { return stops_.load() != seen; }
    // Runs begin unless a Stop has counted since seen (false then).
    bool start(std::uint64_t seen, const std::function<void()>& begin);
    // Runs reset; when it answers true, counts a Stop and runs after, all
    // under the lock. Answers whether the Stop counted.
    bool stop(const std::function<bool()>& reset, const std::function<void()>& after = {});

private:
    std::mutex lock_;
    std::atomic<std::uint64_t>& stops_;
};

// The players' gate, over PlaybackState::stops.
StopGate& playergate();

// Holds q for one producer (see PlaybackState::queueheld); waits for the last
// holder to let go.
class QueueHold {
public:
    QueueHold();
    ~QueueHold();
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
};

// The flag under a player's claim of the output (claimoutput, which also
// notes the Stop count): currentplay 0 -> 1 in one step. False when another
// player holds it.
bool claimcurrentplay();

}  // namespace tovrin
