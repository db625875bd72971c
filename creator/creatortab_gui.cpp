// Placeholder until the creator lands.
#include "app/tabs_gui.h"

namespace tovrin {
void buildcreatortab(QGridLayout*, QGridLayout*) {}
}  // namespace tovrin
