// The keystroke filters of every text entry. Each judges the whole text an entry
// would hold after a keystroke or paste; an empty text is always acceptable.
#pragma once

#include <string_view>

namespace tovrin {

// Letters, digits, blank and -'()$#!?,@&=%^_ : the file name, track, artist and album.
bool limitentry(std::string_view inputtext);
// Digits: the header override and the year.
bool limitoverride(std::string_view inputtext2);
// Digits, letters, blank and !@#$%^&*()-=_+/,.;: : the track number.
bool limitoverride2(std::string_view inputtext3);

}  // namespace tovrin
