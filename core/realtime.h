// The mark our audio callbacks set while they run.
//
// Code that a sound library calls on its audio thread (a PortAudio stream's
// fill callback and finished notification, PulseAudio's write and state
// callbacks) must not allocate, free, lock, sleep or do I/O. Each of them opens
// an InAudioCallback for its whole body, so that a watch installed by the
// real-time test can tell our code on that thread from the library's own and
// count what the callback does. Without a watch (always, outside that test) the
// mark is one relaxed load of a null pointer on entry and on exit.
#pragma once

#include <atomic>

namespace tovrin {

// Called with true as a callback of ours begins and with false as it returns,
// on the thread that runs it. Must itself not allocate, lock or do I/O.
using AudioCallbackWatch = void (*)(bool entering) noexcept;

namespace detail {
inline std::atomic<AudioCallbackWatch> audiocallbackwatch{nullptr};
}

// Installs the watch (nullptr: none). For tests; set it while no stream runs.
inline void setaudiocallbackwatch(AudioCallbackWatch watch) noexcept
{
    detail::audiocallbackwatch.store(watch, std::memory_order_release);
}

class InAudioCallback {
public:
    InAudioCallback() noexcept : watch_(detail::audiocallbackwatch.load(std::memory_order_acquire))
    {
        if (watch_) watch_(true);
    }
    ~InAudioCallback()
    {
        if (watch_) watch_(false);
    }
    InAudioCallback(const InAudioCallback&) = delete;
    InAudioCallback& operator=(const InAudioCallback&) = delete;

private:
    AudioCallbackWatch watch_;
};

}  // namespace tovrin
