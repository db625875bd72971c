// Which output channels receive a file's channels, for 2-, 4- and 6-channel material.
//
// Set on the GUI thread by the apply step (Save); read by the players and the
// speaker tests on their worker threads.
#pragma once

#include <string_view>
#include <vector>

namespace tovrin {

// The entries of the three menus, as shown ("[1,2]", "[1,2,5,6]", ...).
const std::vector<std::string_view>& channelmenu(int channels);

// The saved map for 2, 4 or 6 channels: 0-based (channelset1, channelset,
// channelset3) or 1-based (channelset1sd, channelsetsd, channelset3sd).
// Any other channel count gives an empty list.
std::vector<int> channelmap0(int channels);
std::vector<int> channelmap1(int channels);

// The custom mapping switch as saved: true when the pre-buffer player on the
// primary back end hands the 1-based map to the device.
bool chanmapper2();

// The apply step of Save: takes the check box and the three shown entries,
// sets all seven fields and writes the console line for the switch.
void applychannelmaps(bool custom, std::string_view entry20, std::string_view entry40, std::string_view entry60);

// Back to the initial maps (for tests).
void resetchannelmaps();

}  // namespace tovrin
