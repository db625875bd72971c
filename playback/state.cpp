/*
 * Passes blocks of samples from one putting thread to one taking thread through a lock-free ring,
 * and holds the shared flags by which plays and stops are coordinated. head_ and tail_ count
 * blocks and do not wrap at the depth; a count modulo depth_ gives the slot. Emptying is a
 * request: empty() raises a counter, and the taking side drops the blocks when it next calls take
 * or settle. A StopObserver notes a stop count when made and later compares against it.
 */
#include "playback/state.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tovrin {

// Replaces the storage itself, so no put or take may run meanwhile. At least one channel and one
// block are kept, so the modulo by depth_ never divides by zero.
void BlockQueue::reset(int channels, std::size_t blocks)
{
    channels_ = channels < 1 ? 1 : channels;
    depth_ = std::max<std::size_t>(blocks, 1);
    slots_.assign(depth_ * blocksize(), 0.0f);
    reclaim();
}

void BlockQueue::reclaim()
{
    head_.store(tail_.load(std::memory_order_relaxed), std::memory_order_release);
    flushdone_.store(flushasked_.load(std::memory_order_acquire), std::memory_order_relaxed);
}

bool BlockQueue::tryput(const float* samples)
{
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    // Acquire pairs with the consumer's release of head: it has finished copying
    // the slot we are about to reuse.
    if (tail - head_.load(std::memory_order_acquire) >= depth_) return false;
    std::memcpy(slots_.data() + (tail % depth_) * blocksize(), samples, blocksize() * sizeof(float));
    // Release publishes the samples copied above: a consumer that sees the new tail also sees
    // them.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool BlockQueue::put(const float* samples, const std::function<bool()>& keepwaiting, double nap)
{
    // The floor of half a millisecond keeps a nap of 0 from becoming a busy loop.
    const auto pause = std::chrono::duration<double>(std::max(nap, 0.0005));
    while (!tryput(samples)) {
        if (!keepwaiting()) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

bool BlockQueue::take(float* out)
{
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    // Read before tail, so that a flush seen here also covers the blocks put before it was asked
    // for. In the other order, such a block could be missed and played after the Stop.
    const std::uint64_t asked = flushasked_.load(std::memory_order_acquire);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    if (asked != flushdone_.load(std::memory_order_relaxed)) {
        // Stop emptied the queue: drop everything published up to now.
        flushdone_.store(asked, std::memory_order_relaxed);
        head_.store(tail, std::memory_order_release);
        return false;
    }
    if (head == tail) return false;
    std::memcpy(out, slots_.data() + (head % depth_) * blocksize(), blocksize() * sizeof(float));
    head_.store(head + 1, std::memory_order_release);
    return true;
}

// Answers a pending flush without taking a block. It writes head_, so it belongs to the taking
// side.
bool BlockQueue::settle()
{
    const std::uint64_t asked = flushasked_.load(std::memory_order_acquire);
    if (asked == flushdone_.load(std::memory_order_relaxed)) return false;
    flushdone_.store(asked, std::memory_order_release);
    head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
    return true;
}

bool BlockQueue::settled() const
{
    return flushdone_.load(std::memory_order_acquire) == flushasked_.load(std::memory_order_acquire);
}

// A counter, so that several requests merge: with 3 asked and 1 done, the next take sets done to 3
// and drops the blocks once.
void BlockQueue::empty() { flushasked_.fetch_add(1, std::memory_order_acq_rel); }

std::size_t BlockQueue::size() const
{
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    return tail >= head ? static_cast<std::size_t>(tail - head) : 0;
}

PlaybackState& playbackstate()
{
    static PlaybackState state;
    return state;
}

namespace {
thread_local std::optional<std::uint64_t> pressedstops;
}

// While a PlayPressed holding 5 lives on this thread, the observer starts from 5, so a stop that
// has since made the count 6 is noticed.
StopObserver::StopObserver() : at_(pressedstops ? *pressedstops : playbackstate().stops.load()) {}

bool StopObserver::counted() const { return playbackstate().stops.load() != at_; }

bool StopObserver::countedby(std::uint64_t seen) const { return seen != at_; }

// Keeps the earlier value for the destructor to put back, so that these scopes can nest.
PlayPressed::PlayPressed(std::optional<std::uint64_t> stops) : previous_(pressedstops) { pressedstops = stops; }

PlayPressed::~PlayPressed() { pressedstops = previous_; }

bool StopObserver::asked() const
{
    const PlaybackState& state = playbackstate();
    return state.stopper.load() == 1 || state.stops.load() != at_;
}

QueueHold::QueueHold()
{
    bool free = false;
    while (!playbackstate().queueheld.compare_exchange_weak(free, true)) {
        // A failed exchange writes the value it found into free. Left at true, the next try would
        // swap true for true and succeed while another holder still has the queue.
        free = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

QueueHold::~QueueHold() { playbackstate().queueheld.store(false); }

bool claimcurrentplay()
{
    int idle = 0;
    // The strong form, because there is no retry: a chance failure would be reported as a play
    // already running.
    return playbackstate().currentplay.compare_exchange_strong(idle, 1, std::memory_order_acq_rel);
}

}  // namespace tovrin
