// Choosing the output device: the start-up choice, the chooser's entries and
// its submit, and the two device labels (labelsoundcard on the Settings tab,
// chanlabel3 on the Player tab).
//
// A host without any output device, or without a PulseAudio server on the
// alternative back end, still starts: labelsoundcard reads
// "Sound card in use:\nno output device" and chanlabel3 shows, in red, 0 with
// the hint (primary) or "no output device" (alternative). Playing then fails
// with the players' own messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/backend.h"
#include "core/ui.h"

namespace tovrin {

// Runs once at start-up on a worker: fills the device labels and, on the
// primary back end off Linux, looks for a device with four (else two) outputs.
// The primary back end's scan is scanprimary's (perhaps in a helper process).
void devicestartup();

// What the start-up choice decides for a host, given its device list and its
// default output device.
struct StartupChoice {
    std::optional<int> device;       // the device in use afterwards; nullopt: the host has none
    std::vector<std::string> lines;  // console lines, in order
};
StartupChoice startupchoice(const std::vector<DeviceInfo>& devices, std::optional<int> defaultdevice, bool onlinux);

// The chooser's entries for the active back end, numbered from 1:
// "<i>. <name>, Max output channels: <n>" or "<i>. <sink text>". Each entry is
// also written to the console. An empty list when the back end has no device
// or cannot be reached (the reason goes to the console).
std::vector<std::string> chooserentries();

// The 0-based index an entry stands for: the number before its first "."
// minus 1. nullopt when the entry does not start with a number >= 1.
std::optional<int> entryindex(std::string_view entry);

// The chooser's index of the device sound goes to now: the choice, else the
// device in use (primary) or the default sink (alternative). nullopt when none.
std::optional<int> deviceinuse();

// The chooser's "Submit" with the selected entry's text: sets devicechoice
// and both device labels. On the alternative back end the sink is the one the
// chooser showed at that entry, and the choice keeps to it by name (choosesink).
void devicesubmit(std::string_view entry);

// Sets labelsoundcard for the chosen device, or without a choice for the device
// in use (primary) or the default sink (alternative). Used by Save.
void refreshsoundcardlabel();

// Label texts.
std::string soundcardtext(const DeviceInfo& device);  // "Sound card in use:\n<name>, Max output channels: <n>"
std::string soundcardtext(const SinkInfo& sink);      // "Sound card in use:\n<sink text>"
// The sink's description as the server gives it (its name when it has none).
std::string sinkdescription(const SinkInfo& sink);
std::string nodevicetext();  // "Sound card in use:\nno output device"
// chanlabel3 for a primary device with this many outputs: the number, or below
// 1 the number and the hint, in red.
std::pair<std::string, Tone> outputcounttext(int outputs);

}  // namespace tovrin
