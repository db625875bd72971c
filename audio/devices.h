// Choosing the output device: the start-up choice and the chooser's submit.
#pragma once

namespace tovrin {

// Runs once at start-up: fills the device labels and, on the primary back end
// off Linux, looks for a device with four (else two) outputs.
void devicestartup();

}  // namespace tovrin
