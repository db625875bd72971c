// libsoxr, the resampler, opened on first use (see core/sharedlibrary.h).
#pragma once

#include <soxr.h>

#include "core/sharedlibrary.h"

#define TOVRIN_SOXR_FUNCTIONS(X) \
    X(soxr_create)               \
    X(soxr_process)              \
    X(soxr_clear)                \
    X(soxr_delete)               \
    X(soxr_io_spec)              \
    X(soxr_quality_spec)

namespace tovrin::libraries {

// Opened on its first call; a library that cannot be opened throws AudioError.
struct Soxr {
    TOVRIN_SOXR_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
const Soxr& soxr();

}  // namespace tovrin::libraries

#ifndef TOVRIN_LIBRARY_LOADER
#define soxr_create (::tovrin::libraries::soxr().soxr_create)
#define soxr_process (::tovrin::libraries::soxr().soxr_process)
#define soxr_clear (::tovrin::libraries::soxr().soxr_clear)
#define soxr_delete (::tovrin::libraries::soxr().soxr_delete)
#define soxr_io_spec (::tovrin::libraries::soxr().soxr_io_spec)
#define soxr_quality_spec (::tovrin::libraries::soxr().soxr_quality_spec)
#endif
