/*
 * Turns sample values into .vorn files on disk and puts the flags shared by the players back to
 * their start values. writesignal() quantises a float signal, writevorn() packs the integers into
 * bytes, and writevornbytes() writes them behind the encoded header. The files land in the one
 * folder of testfolder(), where a name used again replaces the earlier file.
 */
#include "support/vornfile.h"

#include "playback/control.h"
#include "playback/state.h"
#include "support/wavfile.h"

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tovrin::test {

std::string testfolder()
{
    static const TempDir folder;
    return folder.path().string();
}

VornHeader vornheader(int channels, int bits, int rate, std::uint64_t datasize, std::vector<VornTag> tags)
{
    VornHeader header;
    header.channels = static_cast<std::uint32_t>(channels);
    header.bitdepth = static_cast<std::uint16_t>(bits);
    header.samplerate = static_cast<std::uint32_t>(rate);
    // Taken as given and not compared with any data, so a header can promise more or fewer bytes
    // than its file holds.
    header.datasize = datasize;
    header.tags = std::move(tags);
    // Needs the tags in place, as the length is worked out from them.
    header.headerlength = static_cast<std::uint32_t>(vornheaderlength(header.tags));
    return header;
}

std::string writevornbytes(const std::string& name, const VornHeader& header, const std::vector<std::uint8_t>& data)
{
    const std::string path = testfolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<std::uint8_t> head = encodeheader(header);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string writevorn(const std::string& name, int channels, int bits, int rate,
                      const std::vector<std::int32_t>& samples)
{
    const int bytes = bits / 8;
    std::vector<std::uint8_t> data(samples.size() * static_cast<std::size_t>(bytes));
    // At 24 bits a sample takes 3 bytes, so sample 2 starts at byte 6.
    for (std::size_t i = 0; i < samples.size(); ++i) putsample(data.data() + i * bytes, samples[i], bytes);
    return writevornbytes(name, vornheader(channels, bits, rate, data.size()), data);
}

std::string writesignal(const std::string& name, const Block& signal, int rate, Block* expected)
{
    std::vector<std::int32_t> samples(signal.samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double scaled = std::round(static_cast<double>(signal.samples[i]) * 8388608.0);
        // 0.5 becomes 4194304; 1.0 would be 8388608, one past the 24-bit range, and is held at
        // 8388607.
        samples[i] = static_cast<std::int32_t>(std::fmax(-8388608.0, std::fmin(8388607.0, scaled)));
    }
    // Worked back from the stored integers, not from the signal, so rounding and clipping are
    // already in it: 1.0 is expected as 8388607 / 8388608.
    if (expected) {
        *expected = Block(signal.frames, signal.channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            expected->samples[i] = static_cast<float>(samples[i] / 8388608.0);
    }
    return writevorn(name, signal.channels, 24, rate, samples);
}

void resetplayback()
{
    PlaybackState& state = playbackstate();
    state.currentplay.store(0);
    state.stopper.store(0);
    state.pauser.store(false);
    state.streamer.store(PlayerKind::none);
    state.volumevar.store(1.0);
    buffervar.store(false);
}

}  // namespace tovrin::test
