// The sound-file libraries' tables, filled on first use.
#define TOVRIN_LIBRARY_LOADER
#include "format/soundfileapi.h"

#include "core/platform.h"

namespace tovrin::libraries {

// The reference points to a static table, so callers may keep it while the program runs.
const Sndfile& sndfile()
{
    // Concurrent first calls wait for one initialisation. If loadtable throws, the static stays
    // uninitialised and the next call tries again.
    static const Sndfile table = loadtable<Sndfile>(
        platform::libraryfile(platform::Library::sndfile),
        [](const SharedLibrary& library, Sndfile& table) { TOVRIN_SNDFILE_FUNCTIONS(TOVRIN_LIBRARY_FIND) });
    return table;
}

const Flac& flac()
{
    static const Flac table =
        loadtable<Flac>(platform::libraryfile(platform::Library::flac),
                        [](const SharedLibrary& library, Flac& table) { TOVRIN_FLAC_FUNCTIONS(TOVRIN_LIBRARY_FIND) });
    return table;
}

}  // namespace tovrin::libraries
