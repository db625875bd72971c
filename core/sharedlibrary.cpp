#include "core/sharedlibrary.h"

#include <dlfcn.h>

namespace tovrin {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname)
{
    // Local: its names are reached through lookup only. Opening a library the
    // process already has (a test linking it) gives back the same copy.
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        throw LibraryError(cannotload + soname_ + (why ? std::string(": ") + why : std::string()));
    }
}

void* SharedLibrary::lookup(const char* name) const
{
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (!found)
        throw LibraryError(soname_ + " has no " + name);
    return found;
}

}  // namespace tovrin
