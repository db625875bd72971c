/*
 * Opens a library and looks up its functions, turning a failed open or a missing required name
 * into a LibraryError.
 */
#include "core/sharedlibrary.h"

#include "core/platform.h"

namespace tovrin {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname ? soname : "")
{
    // A null soname skips the open and ends as "cannot load : not on this system".
    std::string why = soname ? "" : "not on this system";
    handle_ = soname ? platform::openlibrary(soname, why) : nullptr;
    if (!handle_) throw LibraryError(cannotload + soname_ + (why.empty() ? std::string() : ": " + why));
}

void* SharedLibrary::lookup(const char* name) const
{
    void* found = platform::librarysymbol(handle_, name);
    if (!found) throw LibraryError(soname_ + " has no " + name);
    return found;
}

void* SharedLibrary::lookupoptional(const char* name) const { return platform::librarysymbol(handle_, name); }

}  // namespace tovrin
