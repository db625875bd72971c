// The two colour schemes: light (black on white) and dark, called Umbrix.
#pragma once

#include <atomic>

namespace tovrin {

// 0 = light, 1 = dark (Umbrix). Read and written on the GUI thread.
extern std::atomic<int> umbrixvar;

}  // namespace tovrin
