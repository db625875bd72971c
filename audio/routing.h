// Where each channel of a file is heard: the one table of rules that the four
// players, the Player tab and `vorn play` all go by.
//
//   player                          output of file channel k (0-based)
//   streaming, primary back end     k: no map, ever
//   pre-buffer, primary back end    the map for the channel count while the
//                                   custom mapping is on, else k
//   pre-buffer, alternative         the map, always
//   streaming, alternative          the map, always
#pragma once

#include <string>
#include <vector>

#include "audio/backend.h"

namespace tovrin {

enum class PlayMode {
    streamprimary,         // streaming on the primary back end
    prebufferprimary,      // pre-buffer on the primary back end
    prebufferalternative,  // pre-buffer on the alternative back end
    streamalternative,     // streaming on the alternative back end
};

// The player that Play runs for a back end and the state of the pre-buffer box.
PlayMode playmode(BackendKind backend, bool prebuffer);

// Whether a player goes by the channel maps, given the custom mapping switch as saved.
bool usesmap(PlayMode kind, bool custommapping);

// The 0-based output of every channel of a numchan-channel file, given the
// 0-based map saved for that channel count (empty when there is none) and the
// custom mapping switch. Empty when the player needs a map and there is none.
std::vector<int> routing(PlayMode kind, int numchan, const std::vector<int>& map0, bool custommapping);

// The same, with the maps and the switch as saved now.
std::vector<int> routing(PlayMode kind, int numchan);

// The 0-based output that file channel k (0-based) reaches; -1 when it reaches none.
int outputof(PlayMode kind, int numchan, int k);

// The routing as the user reads it, 1-based: "1 → 1, 2 → 2, 3 → 5, 4 → 6",
// each output with its position where positions (one per output, see
// audio/positions.h) name it: "3 → 5 (front center)". Empty for an empty routing.
std::string routingtext(const std::vector<int>& outputs, const std::vector<int>& positions = {});
// The line the Player tab shows and `vorn play` writes: "Channels to outputs: 1 → 1, 2 → 2, ...".
std::string routingline(const std::vector<int>& outputs, const std::vector<int>& positions = {});

}  // namespace tovrin
