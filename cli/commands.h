// The subcommands of the vorn tool. Each takes the arguments after its name
// and returns the process exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrin::cli {

using Args = std::vector<std::string>;

int info(const Args& args);          // vorn info [--json] FILE...
int create(const Args& args);        // vorn create [options] NAME WAV [WAV [WAV]]
int devices(const Args& args);       // vorn devices [--soundcard]
int play(const Args& args);          // vorn play [options] FILE
int exportfile(const Args& args);    // vorn export [options] IN.vorn OUT
int testspeakers(const Args& args);  // vorn test-speakers [options]

// The --device of play and test-speakers: an index of `vorn devices`, a
// device's (or sink's) name as it lists it, or a part of a name that no other
// name holds. Sets the choice; the reason when there is no such device, or
// several names hold the part.
std::optional<std::string> choosedevice(const std::string& text, bool sinks);

// A whole decimal number within the range of an int.
bool parseint(const std::string& text, long& value);
// "1,2,5,6" -> "[1,2,5,6]", the form of a channel menu entry, and the number
// of channels listed; empty when malformed.
std::string mapentry(const std::string& text, std::size_t& count);
// Saves entry (from mapentry of text) as the map for `channels` channels, with
// the custom mapping switch on. Returns the reason when the saved map is not
// the one asked for: an output beyond what the maps hold, or an output listed
// twice, which no map may do (one output cannot take two channels).
std::optional<std::string> savemapentry(const std::string& text, const std::string& entry, int channels);

}  // namespace tovrin::cli
