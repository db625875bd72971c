// The sound libraries' tables (and the resampler's), filled on first use.
#define TOVRIN_LIBRARY_LOADER
#include "audio/portaudioapi.h"
#include "audio/pulseapi.h"
#include "audio/soxrapi.h"

#include "audio/backend.h"
#include "core/platform.h"

namespace tovrin::libraries {
namespace {

// Opens the library and fills the table; a failure is an AudioError, which
// every caller of the back ends reports. The next call tries again.
template <typename Table, typename Fill>
Table load(const char* soname, Fill fill)
{
    try {
        return loadtable<Table>(soname, fill);
    } catch (const LibraryError& error) {
        throw AudioError(error.what());
    }
}

}  // namespace

const PortAudio& portaudio()
{
    static const PortAudio table = load<PortAudio>(
        platform::libraryfile(platform::Library::portaudio), [](const SharedLibrary& library, PortAudio& table) {
            TOVRIN_PORTAUDIO_FUNCTIONS(TOVRIN_LIBRARY_FIND)
            library.findoptional(table.PaJack_SetClientName, "PaJack_SetClientName");
#if defined(__linux__)
            TOVRIN_PORTAUDIO_LINUX_FUNCTIONS(TOVRIN_LIBRARY_FIND)
#endif
        });
    return table;
}

#if defined(__linux__)
const Alsa& alsa()
{
    static const Alsa table =
        load<Alsa>(platform::libraryfile(platform::Library::alsa),
                   [](const SharedLibrary& library, Alsa& table) { TOVRIN_ALSA_FUNCTIONS(TOVRIN_LIBRARY_FIND) });
    return table;
}
#endif

const Pulse& pulse()
{
    static const Pulse table =
        load<Pulse>(platform::libraryfile(platform::Library::pulse),
                    [](const SharedLibrary& library, Pulse& table) { TOVRIN_PULSE_FUNCTIONS(TOVRIN_LIBRARY_FIND) });
    return table;
}

const Soxr& soxr()
{
    static const Soxr table =
        load<Soxr>(platform::libraryfile(platform::Library::soxr),
                   [](const SharedLibrary& library, Soxr& table) { TOVRIN_SOXR_FUNCTIONS(TOVRIN_LIBRARY_FIND) });
    return table;
}

}  // namespace tovrin::libraries
