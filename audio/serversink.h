// The sound server behind the primary back end's devices.
//
// On Linux, PortAudio reaches a sound server (PulseAudio, or PipeWire's
// PulseAudio server) through ALSA's pulse plugin: devices such as "pulse" and
// "default" are plugin streams that the server plays into one of its sinks.
// PortAudio reports 32 outputs for them, whatever the sink has. The functions
// here find the sink behind such a device, so that the labels, the chooser,
// `vorn devices` and the capacity check show the speakers that are really
// there, and so that a stream on it can be laid out as the sink's own
// channels (which the server then plays without remixing).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/backend.h"

namespace tovrin {

// The server sink that PortAudio device `device` plays into, with its channel
// count and positions (the PulseAudio library's position values). nullopt
// for a device that does not lead into a server, and when no server answers.
// Any thread; asks the server each time.
std::optional<SinkInfo> serversinkof(int device);

// The ALSA device name of PortAudio device `device` when it is one of the
// ALSA host API's; nullopt otherwise. Throws AudioError as devices() does.
std::optional<std::string> alsadevicename(int device);

// Which sink an ALSA device of this name leads into: "" for the server's
// default sink (or the one the client's configuration names), a sink name
// when the device names one, nullopt when it is no plugin stream of a sound
// server. Linux only (elsewhere always nullopt).
std::optional<std::string> alsaserverdevice(const std::string& pcmname);

// The server's sink of that name ("" for the default sink); nullopt when it
// has none or no server answers.
std::optional<SinkInfo> serversink(const std::string& name);

// How a plugin stream of as many channels as the sink has meets the sink's
// channels: for each sink channel (an output, 0-based), the stream column
// that carries its position. The plugin gives an n-channel stream ALSA's
// standard positions for n channels, in ALSA's order; when those are the
// sink's positions in some order, the server maps the stream onto the sink
// one channel to one, without remixing. nullopt when they are not.
std::optional<std::vector<int>> servercolumns(const SinkInfo& sink);

}  // namespace tovrin
