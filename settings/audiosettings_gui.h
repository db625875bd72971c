// The Settings tab's audio block: the device button with its chooser, the
// "Output channels" block, and labelsoundcard. GUI thread only.
#pragma once

#include <string>

class QGridLayout;

namespace tovrin {

// The device button and the "Output channels" block in the tab's left column,
// and the device label in the region below the columns.
void buildaudiosettings(QGridLayout* left, QGridLayout* bottom);

// Opens the device chooser window.
void choosedevice();

// What the "Output channels" block shows now, saved or not.
struct ShownChannelMaps {
    bool custom = false;  // the custom mapping check box (chanmapper)
    std::string entry20 = "[1,2]";
    std::string entry40 = "[1,2,3,4]";
    std::string entry60 = "[1,2,3,4,5,6]";
};
ShownChannelMaps shownchannelmaps();

// The apply step of Save: the check box and the three shown entries become the
// saved channel maps (applychannelmaps). Until the block is built it applies
// the initial values.
void applyaudiosettings();

}  // namespace tovrin
