// The device-scan helper as the window runs it (tovrin --tovrin-device-scan-helper),
// without the window: test_devices spawns it through scanprimary.
#include <unistd.h>

#include "audio/backend.h"

int main() { return tovrin::writescan(STDOUT_FILENO); }
