// Creator inputs that are not WAV files: FLAC, AIFF/AIFC, W64, CAF, Ogg and
// whatever else libsndfile reads, recognised by their content.
//
// Such an input enters the writer as if it were the data chunk of a WAV of the
// same channel count, rate and depth: SoundFileReader decodes it into
// little-endian PCM (8-bit unsigned, as in a WAV), so the writer's re-coding is
// the same for every input. Compressed inputs without a depth of their own (Ogg
// Vorbis, Opus, MP3, ...) are read as 16-bit; float and 32-bit sources are
// refused by the probe rather than converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "creator/wavprobe.h"

namespace tovrin {

// The probe of any creator input: the WAV probe for a file that starts with
// "RIFF" and for anything libsndfile cannot read, libsndfile for the rest. For a
// libsndfile input info.soundfile is set, headsize is 0 and dataend is the size
// of its audio as little-endian PCM (frames x channels x bytes per sample).
WavInfo readinputinfo(const std::string& path);

// Why a libsndfile input cannot enter the writer, naming its depth; "" when it can.
std::string soundfilerefusal(const WavInfo& info);

// Decodes a libsndfile input from its start into little-endian PCM bytes of the
// probed depth.
class SoundFileReader {
public:
    SoundFileReader() = default;
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // False (error() says why) when the file cannot be opened or no longer holds
    // what info describes.
    bool open(const WavInfo& info);
    // Up to size bytes (a multiple of a frame) into out; fewer at the end of the audio.
    std::size_t read(std::uint8_t* out, std::size_t size);
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    void* file_ = nullptr;  // SNDFILE
    int channels_ = 0;
    int bytes_ = 0;
    std::string error_;
    std::vector<int> wide_;
};

}  // namespace tovrin
