// PortAudio, with its ALSA host API's extras and ALSA's message handler on
// Linux, opened on first use (see core/sharedlibrary.h).
#pragma once

#include <portaudio.h>
#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>
#endif
#include <pa_jack.h>

#include "core/sharedlibrary.h"

// Lets code call PortAudio and ALSA by their usual names while the calls go through tables of
// function pointers. The name lists are expanded with a slot macro to give PortAudio and Alsa one
// member per function, and the macros at the end turn a plain name into that member, reached
// through portaudio() or alsa(). A function added to a list needs its redirect as well, or plain
// calls to it still refer to the library's own symbol.
#define TOVRIN_PORTAUDIO_FUNCTIONS(X) \
    X(Pa_Initialize)                  \
    X(Pa_Terminate)                   \
    X(Pa_GetErrorText)                \
    X(Pa_GetDeviceCount)              \
    X(Pa_GetDefaultOutputDevice)      \
    X(Pa_GetDeviceInfo)               \
    X(Pa_GetHostApiInfo)              \
    X(Pa_OpenStream)                  \
    X(Pa_IsFormatSupported)           \
    X(Pa_StartStream)                 \
    X(Pa_CloseStream)                 \
    X(Pa_AbortStream)                 \
    X(Pa_IsStreamStopped)             \
    X(Pa_GetStreamInfo)               \
    X(Pa_SetStreamFinishedCallback)
#if defined(__linux__)
// A list of its own, because a preprocessor condition cannot stand inside a macro's definition.
// The function is PortAudio's, so its slot goes into that struct and not into Alsa.
#define TOVRIN_PORTAUDIO_LINUX_FUNCTIONS(X) X(PaAlsa_EnableRealtimeScheduling)
#define TOVRIN_ALSA_FUNCTIONS(X)    \
    X(snd_lib_error_set_handler)    \
    X(snd_config_update_ref)        \
    X(snd_config_unref)             \
    X(snd_config_search_definition) \
    X(snd_config_search)            \
    X(snd_config_get_string)        \
    X(snd_config_delete)
#endif

namespace tovrin::libraries {

// Each opened on its first call; a library that cannot be opened throws AudioError.
struct PortAudio {
    // The redirects are defined only further down, so the names are still plain here and can
    // become the members' names.
    TOVRIN_PORTAUDIO_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
    // Only in a build with the JACK host API; null otherwise.
    decltype(&::PaJack_SetClientName) PaJack_SetClientName;
#if defined(__linux__)
    TOVRIN_PORTAUDIO_LINUX_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
#endif
};
// Plain Pa_ calls pass through here, so the first of them, whichever it is, may throw AudioError.
const PortAudio& portaudio();

#if defined(__linux__)
struct Alsa {
    TOVRIN_ALSA_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
const Alsa& alsa();
#endif

}  // namespace tovrin::libraries

#ifndef TOVRIN_LIBRARY_LOADER
// A macro's own name is not expanded again inside its replacement, so the member after the dot
// keeps its name. Code that expands the lists itself needs TOVRIN_LIBRARY_LOADER defined before
// the include, or the names in them could be replaced too.
#define Pa_Initialize (::tovrin::libraries::portaudio().Pa_Initialize)
#define Pa_Terminate (::tovrin::libraries::portaudio().Pa_Terminate)
#define Pa_GetErrorText (::tovrin::libraries::portaudio().Pa_GetErrorText)
#define Pa_GetDeviceCount (::tovrin::libraries::portaudio().Pa_GetDeviceCount)
#define Pa_GetDefaultOutputDevice (::tovrin::libraries::portaudio().Pa_GetDefaultOutputDevice)
#define Pa_GetDeviceInfo (::tovrin::libraries::portaudio().Pa_GetDeviceInfo)
#define Pa_GetHostApiInfo (::tovrin::libraries::portaudio().Pa_GetHostApiInfo)
#define Pa_OpenStream (::tovrin::libraries::portaudio().Pa_OpenStream)
#define Pa_IsFormatSupported (::tovrin::libraries::portaudio().Pa_IsFormatSupported)
#define Pa_StartStream (::tovrin::libraries::portaudio().Pa_StartStream)
#define Pa_CloseStream (::tovrin::libraries::portaudio().Pa_CloseStream)
#define Pa_AbortStream (::tovrin::libraries::portaudio().Pa_AbortStream)
#define Pa_IsStreamStopped (::tovrin::libraries::portaudio().Pa_IsStreamStopped)
#define Pa_GetStreamInfo (::tovrin::libraries::portaudio().Pa_GetStreamInfo)
#define Pa_SetStreamFinishedCallback (::tovrin::libraries::portaudio().Pa_SetStreamFinishedCallback)
#if defined(__linux__)
#define PaAlsa_EnableRealtimeScheduling (::tovrin::libraries::portaudio().PaAlsa_EnableRealtimeScheduling)
#define snd_lib_error_set_handler (::tovrin::libraries::alsa().snd_lib_error_set_handler)
#define snd_config_update_ref (::tovrin::libraries::alsa().snd_config_update_ref)
#define snd_config_unref (::tovrin::libraries::alsa().snd_config_unref)
#define snd_config_search_definition (::tovrin::libraries::alsa().snd_config_search_definition)
#define snd_config_search (::tovrin::libraries::alsa().snd_config_search)
#define snd_config_get_string (::tovrin::libraries::alsa().snd_config_get_string)
#define snd_config_delete (::tovrin::libraries::alsa().snd_config_delete)
#endif
#endif
