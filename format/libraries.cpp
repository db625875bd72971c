// The sound-file libraries' tables, filled on first use.
#define TOVRIN_LIBRARY_LOADER
#include "format/soundfileapi.h"

namespace tovrin::libraries {

const Sndfile& sndfile()
{
    static const Sndfile table = loadtable<Sndfile>(TOVRIN_SONAME_SNDFILE, [](const SharedLibrary& library, Sndfile& table) {
        TOVRIN_SNDFILE_FUNCTIONS(TOVRIN_LIBRARY_FIND)
    });
    return table;
}

const Flac& flac()
{
    static const Flac table = loadtable<Flac>(TOVRIN_SONAME_FLAC, [](const SharedLibrary& library, Flac& table) {
        TOVRIN_FLAC_FUNCTIONS(TOVRIN_LIBRARY_FIND)
    });
    return table;
}

}  // namespace tovrin::libraries
