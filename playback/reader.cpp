#include "playback/reader.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/files.h"
#include "format/vorn.h"

namespace tovrin {

FrameReader::FrameReader(const std::string& filename, std::uint32_t headsize, int numchan, int bytes)
    : filename_(filename),
      headsize_(headsize),
      numchan_(numchan),
      bytes_(bytes),
      framebytes_(static_cast<std::size_t>(numchan) * static_cast<std::size_t>(bytes))
{
    if (numchan < 1 || bytes < 1 || bytes > 3) throw std::runtime_error("cannot read frames of this layout");
    std::string reason;
    file_ = fopenregular(filename, reason);
    if (!file_) throw std::runtime_error("cannot open " + filename + ": " + reason);
    if (!seekfile(file_, headsize)) {
        std::fclose(file_);
        throw std::runtime_error("cannot skip the header of " + filename);
    }
}

FrameReader::~FrameReader()
{
    if (file_) std::fclose(file_);
}

std::uint64_t FrameReader::framesleft()
{
    struct stat info {};
    if (fstat(fileno(file_), &info) != 0) return 0;
    const off_t here = ftello(file_);
    if (here < 0 || info.st_size <= here) return 0;
    const std::uint64_t left = static_cast<std::uint64_t>(info.st_size - here);
    const std::uint64_t whole = left / framebytes_;
    return whole + (left % framebytes_ > static_cast<std::uint64_t>(bytes_) ? 1 : 0);
}

void FrameReader::seek(std::uint64_t frame)
{
    if (!seekfile(file_, headsize_ + frame * framebytes_))
        throw std::runtime_error("cannot move to frame " + std::to_string(frame));
    ended_ = false;
}

std::size_t FrameReader::read(std::size_t frames, float gain, float* out)
{
    if (ended_ || frames == 0) return 0;
    const std::size_t want = frames * framebytes_;
    if (raw_.size() < want) raw_.resize(want);
    const std::size_t got = readall(file_, raw_.data(), want);
    // A read that failed is not the end of the song: the frames after it
    // exist, and playing on (or stopping as if at the end) would hide that.
    if (got < want && std::ferror(file_))
        throw std::runtime_error("cannot read " + filename_ + ": " + std::strerror(errno));
    std::size_t whole = got / framebytes_;
    const std::size_t rest = got % framebytes_;
    if (got < want) {
        ended_ = true;
        // A frame cut short still counts when its second sample has bytes;
        // what is missing decodes as 0.
        if (numchan_ >= 2 && rest > static_cast<std::size_t>(bytes_)) {
            std::memset(raw_.data() + got, 0, framebytes_ - rest);
            ++whole;
        }
    }
    decodesamples(raw_.data(), whole * static_cast<std::size_t>(numchan_), bytes_, gain, out);
    return whole;
}

}  // namespace tovrin
