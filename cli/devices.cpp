// Placeholder until this command lands.
#include <cstdio>

#include "cli/commands.h"

namespace tovrin::cli {

int devices(const Args&)
{
    std::fprintf(stderr, "vorn devices: not available in this build\n");
    return 2;
}

}  // namespace tovrin::cli
