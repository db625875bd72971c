// The PulseAudio client libraries, opened on first use (see core/sharedlibrary.h).
#pragma once

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include "core/sharedlibrary.h"

#define TOVRIN_PULSE_FUNCTIONS(X) \
    X(pa_strerror) \
    X(pa_context_new) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_unref) \
    X(pa_context_errno) \
    X(pa_context_get_state) \
    X(pa_context_get_server_info) \
    X(pa_context_get_sink_info_list) \
    X(pa_mainloop_new) \
    X(pa_mainloop_free) \
    X(pa_mainloop_get_api) \
    X(pa_mainloop_iterate) \
    X(pa_operation_get_state) \
    X(pa_operation_cancel) \
    X(pa_operation_unref) \
    X(pa_channel_map_init) \
    X(pa_channel_map_init_extend)
#define TOVRIN_PULSE_SIMPLE_FUNCTIONS(X) \
    X(pa_simple_new) \
    X(pa_simple_free) \
    X(pa_simple_write) \
    X(pa_simple_flush) \
    X(pa_simple_drain) \
    X(pa_simple_get_latency)

namespace tovrin::libraries {

// Each opened on its first call; a library that cannot be opened throws AudioError.
struct Pulse {
    TOVRIN_PULSE_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
const Pulse& pulse();

struct PulseSimple {
    TOVRIN_PULSE_SIMPLE_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
const PulseSimple& pulsesimple();

}  // namespace tovrin::libraries

#ifndef TOVRIN_LIBRARY_LOADER
#define pa_strerror (::tovrin::libraries::pulse().pa_strerror)
#define pa_context_new (::tovrin::libraries::pulse().pa_context_new)
#define pa_context_connect (::tovrin::libraries::pulse().pa_context_connect)
#define pa_context_disconnect (::tovrin::libraries::pulse().pa_context_disconnect)
#define pa_context_unref (::tovrin::libraries::pulse().pa_context_unref)
#define pa_context_errno (::tovrin::libraries::pulse().pa_context_errno)
#define pa_context_get_state (::tovrin::libraries::pulse().pa_context_get_state)
#define pa_context_get_server_info (::tovrin::libraries::pulse().pa_context_get_server_info)
#define pa_context_get_sink_info_list (::tovrin::libraries::pulse().pa_context_get_sink_info_list)
#define pa_mainloop_new (::tovrin::libraries::pulse().pa_mainloop_new)
#define pa_mainloop_free (::tovrin::libraries::pulse().pa_mainloop_free)
#define pa_mainloop_get_api (::tovrin::libraries::pulse().pa_mainloop_get_api)
#define pa_mainloop_iterate (::tovrin::libraries::pulse().pa_mainloop_iterate)
#define pa_operation_get_state (::tovrin::libraries::pulse().pa_operation_get_state)
#define pa_operation_cancel (::tovrin::libraries::pulse().pa_operation_cancel)
#define pa_operation_unref (::tovrin::libraries::pulse().pa_operation_unref)
#define pa_channel_map_init (::tovrin::libraries::pulse().pa_channel_map_init)
#define pa_channel_map_init_extend (::tovrin::libraries::pulse().pa_channel_map_init_extend)
#define pa_simple_new (::tovrin::libraries::pulsesimple().pa_simple_new)
#define pa_simple_free (::tovrin::libraries::pulsesimple().pa_simple_free)
#define pa_simple_write (::tovrin::libraries::pulsesimple().pa_simple_write)
#define pa_simple_flush (::tovrin::libraries::pulsesimple().pa_simple_flush)
#define pa_simple_drain (::tovrin::libraries::pulsesimple().pa_simple_drain)
#define pa_simple_get_latency (::tovrin::libraries::pulsesimple().pa_simple_get_latency)
#endif
