// One reset for the process-wide records, for test fixtures.
#pragma once

namespace tovrin::test {

// Every process-wide record back at its start value: the playback flags
// (resetplayback), the channel maps, the loaded file, the creator's inputs,
// the track info, the output folder, the device choice, the active back end and the
// known output positions with the last note written.
// Call it where no player or creation is running.
void resetforTests();

}  // namespace tovrin::test
