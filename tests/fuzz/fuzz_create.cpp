// Probe, writer and header read in a row, as a user would create a file and
// open it. The first input byte chooses the job, the rest is the WAV file:
//   bits 0-1  slots filled with it: 1; 1 and 2; 1, 2 and 3; 2 and 3
//   bit 2     track info
//   bits 3-4  manual header override: none, 44, 1, 1000
// A created file must open with the header reader and hold exactly its header
// and data size; a refused or failed creation leaves nothing; no temporary
// file is ever left behind.
#include <cstdint>
#include <filesystem>
#include <string>

#include "creator/trackinfo.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "playback/loadedfile.h"
#include "scratch.h"

using namespace tovrin;

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned options = data[0];
    static const std::string infolder = [] {
        std::filesystem::create_directory(fuzz::scratchfolder() + "/in");
        return fuzz::scratchfolder() + "/in";
    }();
    static const std::string outfolder = [] {
        std::filesystem::create_directory(fuzz::scratchfolder() + "/out");
        return fuzz::scratchfolder() + "/out";
    }();
    const std::string wav = fuzz::writescratch("in/input.wav", data + 1, size - 1);

    static constexpr int manual[] = {0, 44, 1, 1000};
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
        creatorinputs().manualheader = manual[(options >> 3) & 3];
    }
    static constexpr bool slots[4][3] = {
        {true, false, false}, {true, true, false}, {true, true, true}, {false, true, true}};
    for (int slot = 1; slot <= 3; ++slot)
        if (slots[options & 3][slot - 1] && !wavprobe(slot, wav))
            return 0;  // refused by the probe: the Create button would find the slot as it was
    if (options & 4)
        submittrackinfo("Fuzzed", "Someone", "An album", "7", "2024");
    else
        submittrackinfo("", "", "", "", "");
    customdir1() = outfolder;

    const Created created = createvorn(createjob("fuzz"));
    const std::string left = fuzz::listing(outfolder);
    if (!created.ok) {
        require(left.empty());
        return 0;
    }
    const std::string name = std::filesystem::path(created.path).filename().string();
    require(left == name);
    loadedfile() = LoadedFile{};
    require(getvorninfo(created.path, Doer::header));
    const LoadedFile& loaded = loadedfile();
    require(std::uint64_t{loaded.headsize00} + loaded.datasize == std::filesystem::file_size(created.path));
    require(name == "fuzz." + std::to_string(loaded.numchan00) + ".vorn");
    require(loaded.metaitems == ((options & 4) ? 5 : 0));
    fuzz::emptyfolder(outfolder);
    return 0;
}
