#include "core/colours.h"

namespace tovrin {

std::atomic<int> umbrixvar{0};

}  // namespace tovrin
