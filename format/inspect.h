// Everything a .vorn file's header says, read without touching the screen, the
// console or LoadedFile: for `vorn info --json` and for export.
//
// The read goes field by field in the same order and with the same tolerance as
// the Player tab's header read: a wrong magic, coding marker, tags marker or a
// missing "leaf" only clear their flags; a file that ends inside a fixed field, a
// bit depth other than 8, 16 or 24, a channel count or a sample rate of 0 stop
// the read (error says why); a bad record stops the records only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/vorn.h"

namespace tovrin {

struct VornInspection {
    std::string path;
    bool opened = false;
    std::uint64_t filesize = 0;
    std::string error;                        // why the read stopped; "" = it did not

    // Each field once it was read; nullopt when the read stopped before it.
    std::optional<bool> magicok, codingok, tagsok, leafok;
    std::optional<std::uint32_t> headerlength, channels, bitdepth, samplerate;
    std::optional<std::uint64_t> datasize;
    std::optional<int> recordcount;

    bool recordsread = false;                 // header length > 50 and a record count > 0
    std::vector<VornTag> records;             // the records read, in file order
    std::string recordserror;                 // why the records stopped; "" = they did not
    // The texts of "trck", "arti", "albm", "year", "tnum" (a later record wins).
    std::string track, artist, album, year, number;

    bool complete() const { return opened && error.empty(); }
};

VornInspection inspectvorn(const std::string& path);

}  // namespace tovrin
