// The file selected on the Player tab: opening it, showing its header (console,
// labels, window title) and handing it to Play.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/header.h"
#include "format/vorn.h"

namespace tovrin {

// The file selected on the Player tab; one process-wide instance, replaced
// field by field as a header read goes. Owner: the GUI thread (the header read,
// the command-line tool's thread in `vorn`); Play copies the fields it needs
// into a PlayFile at the moment of the click, so no worker reads it.
struct LoadedFile {
    std::string filename0;           // the file whose header was read last; "" = none
    std::uint32_t headsize00 = 0;    // header length field
    std::uint32_t numchan00 = 0;     // channel count field
    std::uint32_t bitdepth00 = 0;    // bit depth field
    std::uint32_t samplerate00 = 0;  // sample rate field
    std::uint64_t datasize = 0;      // bytes of samples after the header
    int metaitems = 0;               // records the header announces
    std::vector<VornTag> metalist;   // the records read, in file order (the count is metaitems)
    std::string trackname, artistname, albumname, yearnum, tracknum;  // the known records' texts
    std::string maindir = ".";                                        // folder the file chooser opens in
};

LoadedFile& loadedfile();

// Selects a file and reads its header. An empty prefile means the user picked
// one in the chooser and chosen holds the result ("" when cancelled).
void openvorn(const std::string& prefile, const std::string& chosen = {});

// What getvorninfo does with the file.
enum class Doer : int {
    header = 0,  // read its header into LoadedFile
    play = 1,    // play it
};

// Doer::header reads the header of filename into LoadedFile, updating labels,
// title and console; returns true when the header was read (the read1 failures
// return false). Doer::play starts playback of filename (playvorn).
bool getvorninfo(const std::string& filename, Doer doer);

// The title for a track and artist: "tovrin", "tovrin - <track>", ...
std::string windowtitle(const std::string& track, const std::string& artist);

}  // namespace tovrin
