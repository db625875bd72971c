// Placeholder until this command lands.
#include <cstdio>

#include "cli/commands.h"

namespace tovrin::cli {

int create(const Args&)
{
    std::fprintf(stderr, "vorn create: not available in this build\n");
    return 2;
}

}  // namespace tovrin::cli
