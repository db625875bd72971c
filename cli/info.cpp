#include "cli/commands.h"
namespace tovrin::cli {
int info(const Args&) { return 2; }
}
