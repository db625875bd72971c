// What a drop of files on the main window does, decided without widgets.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tovrin {

struct DropPlan {
    enum class Kind { refuse, openvorn, wavinputs };
    Kind kind = Kind::refuse;
    std::vector<std::string> vornfiles;               // openvorn: the queue to open, in order
    std::vector<std::pair<int, std::string>> inputs;  // wavinputs: (slot 1-3, file), by slot
    std::string refusal;                              // refuse: the console line
};

// paths are the dropped items as local files ("" for anything that is not one).
// .vorn files open on the Player tab as its queue, whatever tab is showing, in
// the order dropped; a folder stands for the .vorn files in it, by name (a
// folder without one is refused). One to three
// sound files (.wav, and the others a slot's chooser offers: FLAC, AIFF, ...)
// dropped on the Creator tab go to the first free slots (filled says
// which hold a file), or to slots 1 to N when fewer are free. Everything else
// is refused.
DropPlan plandrop(const std::vector<std::string>& paths, bool oncreator, std::array<bool, 3> filled);

}  // namespace tovrin
