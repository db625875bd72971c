// Placeholder until the back ends land.
#include "audio/devices.h"

namespace tovrin {

void devicestartup() {}

}  // namespace tovrin
