// Shared libraries opened on first use.
//
// The sound and sound-file libraries, with what they pull in, are some
// megabytes and a few milliseconds of loading that a window which only shows
// itself never needs. They are therefore not linked: each one's header (such
// as audio/portaudioapi.h) lists the functions this program calls and turns
// each call into a call through a table, which is filled from the library the
// first time one of them is made. Calling code reads as the library's own.
#pragma once

#include <stdexcept>
#include <string>

namespace tovrin {

// How the reason of a library that could not be opened begins: "cannot load
// <soname>: <the loader's reason>".
inline constexpr const char* cannotload = "cannot load ";

struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SharedLibrary {
public:
    // Opens the library by its file name (its soname); throws LibraryError.
    // It stays open for the life of the process.
    explicit SharedLibrary(const char* soname);

    // Sets slot to the function of that name; throws LibraryError when the
    // library has none.
    template <typename Function>
    void find(Function& slot, const char* name) const
    {
        slot = reinterpret_cast<Function>(lookup(name));
    }

    // The same for a function that only some builds of the library have:
    // slot is left null when this one has none.
    template <typename Function>
    void findoptional(Function& slot, const char* name) const
    {
        slot = reinterpret_cast<Function>(lookupoptional(name));
    }

private:
    void* lookup(const char* name) const;
    void* lookupoptional(const char* name) const;

    void* handle_;
    std::string soname_;
};

// A library's table: opens soname and lets fill(library, table) find each of
// the table's functions. Throws LibraryError.
template <typename Table, typename Fill>
Table loadtable(const char* soname, Fill fill)
{
    const SharedLibrary library(soname);
    Table table{};
    fill(library, table);
    return table;
}

}  // namespace tovrin

// A table's member for a function, typed from the library's own declaration.
#define TOVRIN_LIBRARY_SLOT(name) decltype(&::name) name;
// Fills that member; in the file that defines the table's accessor, which
// defines TOVRIN_LIBRARY_LOADER before including the library's header.
#define TOVRIN_LIBRARY_FIND(name) library.find(table.name, #name);
