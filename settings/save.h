// "Save settings": what the Settings tab shows becomes what the application
// uses. Runs on the GUI thread; the widgets are read into SaveValues first, so
// that Save itself touches no widget.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/backend.h"

namespace tovrin {

// The Settings tab as shown at the moment of the click.
struct SaveValues {
    bool custom = false;                    // chanmapper: the custom mapping check box
    std::string entry20 = "[1,2]";          // selection1: the shown 2.0 entry
    std::string entry40 = "[1,2,3,4]";      // selection: the shown 4.0 entry
    std::string entry60 = "[1,2,3,4,5,6]";  // selection3: the shown 6.0 entry
    std::string customheader;               // entryoverride's text
    std::string customdir;                  // the folder picked and not yet saved; "" = none
    bool soundcardvar = false;              // the back-end check box: alternative wanted
};

// The manual header length an override text stands for: trailing blanks
// dropped, "" means 0. nullopt when the rest is not a whole number that fits
// (then Save sets 0 and says so).
std::optional<int> overridevalue(std::string_view customheader);

// What the back-end check box asks of Save, given the back end in use.
enum class BackendSwitch {
    keepprimary,      // off, primary in use
    keepalternative,  // on, alternative in use
    toprimary,        // off, alternative in use: restart without the flag
    toalternative,    // on, primary in use: restart with the flag
};
BackendSwitch backendswitch(bool soundcardvar, BackendKind inuse);

// A restart Save asks for: the arguments of the new run (none, or "--soundcard").
struct RestartRequest {
    BackendKind backend = BackendKind::primary;
    std::vector<std::string> args;
};

// channelchange: the custom mapping switch, the header override, the channel
// maps, the output folder, the console summary, then the back-end switch. When
// the switch asks for a restart, Save stops there and returns the request (the
// caller waits and restarts); otherwise it goes on with the device, the device
// label and labelsaved, and returns nullopt.
std::optional<RestartRequest> channelchange(const SaveValues& values);

}  // namespace tovrin
