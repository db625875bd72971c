// Placeholder until this command lands.
#include <cstdio>

#include "cli/commands.h"

namespace tovrin::cli {

int play(const Args&)
{
    std::fprintf(stderr, "vorn play: not available in this build\n");
    return 2;
}

}  // namespace tovrin::cli
