// Reading a .vorn file's frames and decoding them to floats, for the players.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tovrin {

// Frames of one file, from the first sample on. A frame whose second sample is
// missing ends the data; the channels after it that the file cut short decode
// as 0.
class FrameReader {
public:
    // Opens filename and skips headsize bytes. Throws std::runtime_error when the
    // file cannot be opened. bytes is 1, 2 or 3.
    FrameReader(const std::string& filename, std::uint32_t headsize, int numchan, int bytes);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Reads up to frames frames and decodes them into out (frames x numchan
    // floats), each sample times gain. Returns the frames decoded; fewer than
    // asked means the data has ended, and the rest of out is left untouched.
    // Throws std::runtime_error when the file cannot be read.
    std::size_t read(std::size_t frames, float gain, float* out);
    // The frames left from the current position to the end of the file, counting
    // a final frame that the file cuts short after its second sample.
    std::uint64_t framesleft();
    // Moves to a frame (0 = the first after the header), always to the start of
    // a frame; the data may go on again after an end. Throws when the file
    // cannot be positioned.
    void seek(std::uint64_t frame);

    bool ended() const { return ended_; }

private:
    std::FILE* file_ = nullptr;
    std::string filename_;
    std::uint32_t headsize_;
    int numchan_;
    int bytes_;
    std::size_t framebytes_;
    std::vector<std::uint8_t> raw_;
    bool ended_ = false;
};

}  // namespace tovrin
