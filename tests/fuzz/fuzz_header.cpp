// The header read of the Player tab on a file holding the fuzz input, then the
// players' frame reader over whatever the header says the samples are.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/text.h"
#include "format/vorn.h"
#include "playback/loadedfile.h"
#include "playback/reader.h"
#include "scratch.h"

using namespace tovrin;

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writescratch("input.vorn", data, size);
    loadedfile() = LoadedFile{};
    if (!getvorninfo(path, Doer::header)) return 0;

    // What a successful read promises the players.
    const LoadedFile& loaded = loadedfile();
    const int bytes = bytespersample(static_cast<int>(loaded.bitdepth00));
    require(bytes != 0 && loaded.numchan00 != 0 && loaded.samplerate00 != 0);
    require(loaded.filename0 == path);
    require(loaded.metalist.size() <= static_cast<std::size_t>(loaded.metaitems));
    for (const VornTag& tag : loaded.metalist)
        require(tag.id.size() == 4 && tag.text.size() <= vorntextmax && validutf8(tag.text));

    // The samples as a player reads them; wide layouts would only cost memory.
    if (loaded.numchan00 > 8) return 0;
    FrameReader reader(path, loaded.headsize00, static_cast<int>(loaded.numchan00), bytes);
    const std::uint64_t expected = reader.framesleft();
    std::vector<float> out(64 * loaded.numchan00);
    const float gain = static_cast<float>(1.0 / fullscale(static_cast<int>(loaded.bitdepth00)));
    std::uint64_t frames = 0;
    for (std::size_t got; (got = reader.read(64, gain, out.data())) != 0;) {
        frames += got;
        for (float sample : out) require(sample >= -1.0f && sample <= 1.0f);
    }
    require(frames == expected);
    return 0;
}
