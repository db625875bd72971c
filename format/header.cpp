#include "format/header.h"

namespace tovrin {

LoadedFile& loadedfile()
{
    static LoadedFile file;
    return file;
}

void openvorn(const std::string&, const std::string&) {}
bool getvorninfo(const std::string&, int) { return false; }

}  // namespace tovrin
