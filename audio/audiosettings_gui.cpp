// Placeholder until the device chooser lands.
#include "app/tabs_gui.h"

namespace tovrin {
void buildaudiosettings(QGridLayout*, QGridLayout*) {}
}  // namespace tovrin
