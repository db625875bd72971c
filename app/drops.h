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
    std::string vornfile;                            // openvorn: the file to open
    std::vector<std::pair<int, std::string>> inputs;  // wavinputs: (slot 1-3, file), by slot
    std::string refusal;                             // refuse: the console line
};

// paths are the dropped items as local files ("" for anything that is not one).
// One .vorn file opens on the Player tab, whatever tab is showing. One to three
// sound files (.wav, and the others a slot's chooser offers: FLAC, AIFF, ...)
// dropped on the Creator tab go to the first free slots (filled says
// which hold a file), or to slots 1 to N when fewer are free. Everything else
// is refused.
DropPlan plandrop(const std::vector<std::string>& paths, bool oncreator, std::array<bool, 3> filled);

}  // namespace tovrin
