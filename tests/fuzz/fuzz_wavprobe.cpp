// The WAV probe on a file holding the fuzz input: the pure header read, where
// it puts the samples, and the "Open .wav file" action on top of it.
#include <cstdint>

#include "creator/wavprobe.h"
#include "scratch.h"

using namespace tovrin;

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writescratch("input.wav", data, size);
    const WavInfo info = readwavinfo(path);
    require(info.opened && info.filesize == size);
    require(info.dataend <= info.filesize);
    require(!info.datafound || info.headsize <= info.filesize);
    require(!info.datadirect || (info.datafound && info.fmtfirst));
    for (int manual : {0, 1, 44, 100000}) {
        const WavSpan span = wavspan(info, manual);
        require(span.end <= info.filesize);
    }

    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    const bool taken = wavprobe(1, path);
    const CreatorInputs inputs = creatorsnapshot();
    require(taken == (inputs.filewav1 == path));
    if (taken) {
        const int channels = inputs.wavinfo1.channels;
        require(channels == 1 || channels == 2 || channels == 4 || channels == 6);
        require(inputs.wavinfo1.pcm && inputs.file1mono == (channels == 1));
        require(inputs.quadro == (channels == 4) && inputs.hexa == (channels == 6));
    }
    return 0;
}
