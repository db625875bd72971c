// The Creator tab's actions on the GUI side.
#pragma once

namespace tovrin {

// "Open .wav file <chooser>": the file chooser here, the probe on a worker thread.
void wavchoose(int chooser);

}  // namespace tovrin
