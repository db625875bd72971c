/*
 * Puts the process-wide playback, creator and back end records back to their start values, so that
 * a test does not inherit state from the one before it.
 */
#include "support/reset.h"

#include <mutex>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "creator/trackinfo.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "playback/loadedfile.h"
#include "support/vornfile.h"

namespace tovrin::test {

void resetforTests()
{
    resetplayback();
    resetchannelmaps();
    loadedfile() = LoadedFile{};
    {
        // The inner block releases the creator lock before the remaining records are reset.
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    trackinfo() = TrackInfo{};
    customdir1().clear();
    devicechoice.store(-1);
    choosesink(-1, "");
    setactivebackend(BackendKind::primary);
    resetpositions();
}

}  // namespace tovrin::test
