// How the players' console lines show numbers.
#pragma once

#include <string>
#include <vector>

namespace tovrin {

// A divisor as the console shows it: 128.5, 32768, 8388608.
std::string divisortext(double divisor);
// A channel list as the console shows it: "[1, 2, 3, 4]".
std::string listtext(const std::vector<int>& list);

}  // namespace tovrin
