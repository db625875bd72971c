// The PulseAudio client library, opened on first use (see core/sharedlibrary.h).
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include "core/sharedlibrary.h"

// Lets code use the PulseAudio client functions by their plain names while the calls go through a
// table of function pointers. The list gives the struct Pulse one member per function, and the
// macros at the end replace each listed name with that member, reached through pulse(). A new
// function needs both an entry in the list and a redirect. Types, constants and inline helpers
// come straight from the library's headers and need neither.
#define TOVRIN_PULSE_FUNCTIONS(X)            \
    X(pa_strerror)                           \
    X(pa_context_new_with_proplist)          \
    X(pa_proplist_new)                       \
    X(pa_proplist_sets)                      \
    X(pa_proplist_free)                      \
    X(pa_context_connect)                    \
    X(pa_context_disconnect)                 \
    X(pa_context_unref)                      \
    X(pa_context_errno)                      \
    X(pa_context_get_state)                  \
    X(pa_context_set_state_callback)         \
    X(pa_context_get_server_info)            \
    X(pa_context_get_sink_info_list)         \
    X(pa_context_rttime_new)                 \
    X(pa_rtclock_now)                        \
    X(pa_threaded_mainloop_new)              \
    X(pa_threaded_mainloop_free)             \
    X(pa_threaded_mainloop_start)            \
    X(pa_threaded_mainloop_stop)             \
    X(pa_threaded_mainloop_lock)             \
    X(pa_threaded_mainloop_unlock)           \
    X(pa_threaded_mainloop_wait)             \
    X(pa_threaded_mainloop_signal)           \
    X(pa_threaded_mainloop_get_api)          \
    X(pa_operation_get_state)                \
    X(pa_operation_cancel)                   \
    X(pa_operation_unref)                    \
    X(pa_operation_set_state_callback)       \
    X(pa_channel_map_init)                   \
    X(pa_channel_map_init_extend)            \
    X(pa_stream_new_with_proplist)           \
    X(pa_stream_connect_playback)            \
    X(pa_stream_disconnect)                  \
    X(pa_stream_unref)                       \
    X(pa_stream_get_state)                   \
    X(pa_stream_set_state_callback)          \
    X(pa_stream_set_write_callback)          \
    X(pa_stream_set_latency_update_callback) \
    X(pa_stream_writable_size)               \
    X(pa_stream_write)                       \
    X(pa_stream_flush)                       \
    X(pa_stream_cork)                        \
    X(pa_stream_drain)                       \
    X(pa_stream_get_latency)                 \
    X(pa_stream_get_buffer_attr)

namespace tovrin::libraries {

// Opened on its first call; a library that cannot be opened throws AudioError.
struct Pulse {
    // Expanded before the redirects exist, so the plain names can serve as the members' names.
    TOVRIN_PULSE_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
// Can also be called just to open the library at a chosen moment, as warm() does on its caller's
// thread before it starts a worker.
const Pulse& pulse();

}  // namespace tovrin::libraries

#ifndef TOVRIN_LIBRARY_LOADER
// The redirects replace these names wherever they appear from here on, declarations included. A
// PulseAudio header that declares one of them must therefore be read before this point, as the
// includes above are.
#define pa_strerror (::tovrin::libraries::pulse().pa_strerror)
#define pa_context_new_with_proplist (::tovrin::libraries::pulse().pa_context_new_with_proplist)
#define pa_proplist_new (::tovrin::libraries::pulse().pa_proplist_new)
#define pa_proplist_sets (::tovrin::libraries::pulse().pa_proplist_sets)
#define pa_proplist_free (::tovrin::libraries::pulse().pa_proplist_free)
#define pa_context_connect (::tovrin::libraries::pulse().pa_context_connect)
#define pa_context_disconnect (::tovrin::libraries::pulse().pa_context_disconnect)
#define pa_context_unref (::tovrin::libraries::pulse().pa_context_unref)
// Holds the reason for the context's last failure, so it is read before any clean-up calls: the
// player builds its error first and drops the stream after.
#define pa_context_errno (::tovrin::libraries::pulse().pa_context_errno)
#define pa_context_get_state (::tovrin::libraries::pulse().pa_context_get_state)
#define pa_context_set_state_callback (::tovrin::libraries::pulse().pa_context_set_state_callback)
#define pa_context_get_server_info (::tovrin::libraries::pulse().pa_context_get_server_info)
#define pa_context_get_sink_info_list (::tovrin::libraries::pulse().pa_context_get_sink_info_list)
#define pa_context_rttime_new (::tovrin::libraries::pulse().pa_context_rttime_new)
// The clock that pa_context_rttime_new counts in; a parked connection's closing time is this value
// plus five seconds.
#define pa_rtclock_now (::tovrin::libraries::pulse().pa_rtclock_now)
#define pa_threaded_mainloop_new (::tovrin::libraries::pulse().pa_threaded_mainloop_new)
#define pa_threaded_mainloop_free (::tovrin::libraries::pulse().pa_threaded_mainloop_free)
#define pa_threaded_mainloop_start (::tovrin::libraries::pulse().pa_threaded_mainloop_start)
// Called without the loop's lock, since the loop's thread may need it to finish, and before the
// loop is freed.
#define pa_threaded_mainloop_stop (::tovrin::libraries::pulse().pa_threaded_mainloop_stop)
#define pa_threaded_mainloop_lock (::tovrin::libraries::pulse().pa_threaded_mainloop_lock)
#define pa_threaded_mainloop_unlock (::tovrin::libraries::pulse().pa_threaded_mainloop_unlock)
// Gives up the lock while it sleeps, so that callbacks can run, and holds it again on return. A
// wake-up does not say what happened, so callers look at the state again in a loop.
#define pa_threaded_mainloop_wait (::tovrin::libraries::pulse().pa_threaded_mainloop_wait)
#define pa_threaded_mainloop_signal (::tovrin::libraries::pulse().pa_threaded_mainloop_signal)
// Timer events are freed through the table this returns, which is why time_free has no entry in
// the list.
#define pa_threaded_mainloop_get_api (::tovrin::libraries::pulse().pa_threaded_mainloop_get_api)
#define pa_operation_get_state (::tovrin::libraries::pulse().pa_operation_get_state)
// Cancelling does not give up the caller's reference; pa_operation_unref must still follow.
#define pa_operation_cancel (::tovrin::libraries::pulse().pa_operation_cancel)
#define pa_operation_unref (::tovrin::libraries::pulse().pa_operation_unref)
#define pa_operation_set_state_callback (::tovrin::libraries::pulse().pa_operation_set_state_callback)
#define pa_channel_map_init (::tovrin::libraries::pulse().pa_channel_map_init)
#define pa_channel_map_init_extend (::tovrin::libraries::pulse().pa_channel_map_init_extend)
#define pa_stream_new_with_proplist (::tovrin::libraries::pulse().pa_stream_new_with_proplist)
#define pa_stream_connect_playback (::tovrin::libraries::pulse().pa_stream_connect_playback)
#define pa_stream_disconnect (::tovrin::libraries::pulse().pa_stream_disconnect)
#define pa_stream_unref (::tovrin::libraries::pulse().pa_stream_unref)
#define pa_stream_get_state (::tovrin::libraries::pulse().pa_stream_get_state)
#define pa_stream_set_state_callback (::tovrin::libraries::pulse().pa_stream_set_state_callback)
#define pa_stream_set_write_callback (::tovrin::libraries::pulse().pa_stream_set_write_callback)
#define pa_stream_set_latency_update_callback (::tovrin::libraries::pulse().pa_stream_set_latency_update_callback)
// Answers in bytes, with the largest size_t value for a failure, so that value is ruled out before
// the result is used as a length.
#define pa_stream_writable_size (::tovrin::libraries::pulse().pa_stream_writable_size)
// Takes bytes, in whole frames: for six float channels a frame is 24 bytes, so room for 100 bytes
// is cut to 96.
#define pa_stream_write (::tovrin::libraries::pulse().pa_stream_write)
#define pa_stream_flush (::tovrin::libraries::pulse().pa_stream_flush)
#define pa_stream_cork (::tovrin::libraries::pulse().pa_stream_cork)
// Also starts a stream that holds less than its prebuffer, so a very short song is still heard.
// The result comes later, through the operation and its callback.
#define pa_stream_drain (::tovrin::libraries::pulse().pa_stream_drain)
// Fails with PA_ERR_NODATA until the first timing information arrives, which callers treat as a
// reason to wait and not as a broken stream.
#define pa_stream_get_latency (::tovrin::libraries::pulse().pa_stream_get_latency)
// The result belongs to the stream, so it is read while the stream lives and is not freed.
#define pa_stream_get_buffer_attr (::tovrin::libraries::pulse().pa_stream_get_buffer_attr)
#endif
