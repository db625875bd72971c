// Opening a .vorn file and reading its header into the process-wide LoadedFile.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/vorn.h"

namespace tovrin {

// The file selected on the Player tab. Written on the GUI thread by the header
// read; Play copies the fields it needs at the moment of the click.
struct LoadedFile {
    std::string filename0;          // "" = none
    std::uint32_t headsize00 = 0;
    std::uint32_t numchan00 = 0;
    std::uint32_t bitdepth00 = 0;
    std::uint32_t samplerate00 = 0;
    std::uint64_t datasize = 0;
    int metaitems = 0;
    std::vector<VornTag> metalist;  // the records read, in file order (the count is metaitems)
    std::string trackname, artistname, albumname, yearnum, tracknum;
    std::string maindir = ".";
};

LoadedFile& loadedfile();

// Selects a file and reads its header. An empty prefile means the user picked
// one in the chooser and chosen holds the result ("" when cancelled).
void openvorn(const std::string& prefile, const std::string& chosen = {});

// doer 0 reads the header of filename into LoadedFile, updating labels, title
// and console; returns true when the header was read (the read1 failures
// return false). doer 1 starts playback of filename.
bool getvorninfo(const std::string& filename, int doer);

// "<m>m <s>s" pieces of a length: data bytes over bytes per second, rounded to
// the nearest second with halves to even.
std::pair<std::uint64_t, std::uint64_t> tracklength(std::uint64_t datasize, int bitdepth, std::uint64_t channels,
                                                    std::uint64_t samplerate);

// The title for a track and artist: "tovrin", "tovrin - <track>", ...
std::string windowtitle(const std::string& track, const std::string& artist);

}  // namespace tovrin
