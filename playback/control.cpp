// Placeholder until the players land.
#include "playback/control.h"

#include "app/ui.h"

namespace tovrin {

std::atomic<bool> buffervar{false};

void playclick() { startplay(); }
void startplay() { console("Playback is not available in this build."); }
void stopclick() {}
void volumechange(std::string_view) {}
void playvorn(const std::string&) {}

}  // namespace tovrin
