/*
 * Reads a .vorn header front to back through one file handle and records how far it got.
 * decodeheader opens the file, readfixed takes the fixed fields and readrecords the metadata
 * records; each starts where the one before left the read position, so the order of calls is the
 * file layout. A failure travels as an exception, which readrecords or decodeheader turns into
 * text in the result, keeping what was read before it. tracktext and tracklength work on values
 * already decoded.
 */
#include "format/header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/files.h"
#include "format/text.h"

namespace tovrin {
namespace {

// A read that ends early or runs into a bad field.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HeaderFile {
public:
    explicit HeaderFile(const std::string& path)
    {
        std::string reason;
        file_ = fopenregular(path, reason);
        // The system's reason, as "No such file or directory: '<path>'".
        if (!file_) throw ReadError(reason + ": '" + path + "'");
    }
    // Runs only when the constructor finished, so file_ is never null here.
    ~HeaderFile() { std::fclose(file_); }
    // A copy would close the same FILE twice.
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    // Up to count bytes; fewer at the end of the file. A read that fails is a
    // ReadError: the fields after it would be taken from the wrong place.
    std::string read(std::size_t count)
    {
        std::string bytes(count, '\0');
        bytes.resize(readall(file_, bytes.data(), count));
        // A short count alone is the end of the file; ferror tells a failed read from it.
        if (bytes.size() < count && std::ferror(file_))
            throw ReadError(std::string("could not read the file: ") + std::strerror(errno));
        return bytes;
    }

    // Exactly count bytes, or a ReadError naming what was being read.
    std::string need(std::size_t count, const char* what)
    {
        std::string bytes = read(count);
        if (bytes.size() != count) throw ReadError(std::string("file ends inside the ") + what);
        return bytes;
    }

    std::uint64_t number(int width, const char* what)
    {
        const std::string bytes = need(static_cast<std::size_t>(width), what);
        return getbe(reinterpret_cast<const std::uint8_t*>(bytes.data()), width);
    }

private:
    std::FILE* file_ = nullptr;
};

// The fixed part, step by step; read.reached follows each step that succeeds.
void readfixed(HeaderFile& file, DecodedHeader& read)
{
    VornHeader& header = read.header;
    // read, not need: an empty file only clears the flag here, and the coding marker then stops
    // the read.
    read.magic = file.read(4) == vornmagic;
    read.reached = HeaderStep::magic;
    read.coding = file.need(4, "coding marker") == vorncoding;
    header.headerlength = static_cast<std::uint32_t>(file.number(4, "header length"));
    read.reached = HeaderStep::headerlength;
    header.channels = static_cast<std::uint32_t>(file.number(3, "channel count"));
    read.reached = HeaderStep::channels;
    header.bitdepth = static_cast<std::uint16_t>(file.number(2, "bit depth"));
    read.reached = HeaderStep::bitdepth;
    header.samplerate = static_cast<std::uint32_t>(file.number(4, "sample rate"));
    read.reached = HeaderStep::samplerate;

    const std::string sizefield = file.need(10, "data size");
    const auto datasize = getbe10(reinterpret_cast<const std::uint8_t*>(sizefield.data()));
    if (!datasize) throw ReadError("data size does not fit in 64 bits");
    header.datasize = *datasize;
    read.reached = HeaderStep::datasize;
    // These checks wait until the data size is stored, so a file with bit depth 12 still reports
    // all its fields, with reached left at datasize.
    if (bytespersample(header.bitdepth) == 0)
        throw ReadError("unsupported bit depth " + std::to_string(header.bitdepth));
    if (header.channels == 0) throw ReadError("the channel count is 0");
    if (header.samplerate == 0) throw ReadError("the sample rate is 0");
    read.reached = HeaderStep::checked;

    // The bytes are dropped, but reading them moves the position on to the tags marker.
    file.need(10, "reserved bytes");
    read.tagsmarker = file.need(4, "tags marker") == vorntags;
    read.recordcount = static_cast<int>(file.number(1, "record count"));
    read.reached = HeaderStep::recordcount;
}

// The metadata records; those read before a bad one stay in header.tags.
void readrecords(HeaderFile& file, DecodedHeader& read)
{
    try {
        // A record is a 4-byte id, a 1-byte length and the text, so a text holds at most 255
        // bytes.
        for (int i = 0; i < read.recordcount; ++i) {
            std::string id = file.need(4, "metadata records");
            const auto length = static_cast<std::size_t>(file.number(1, "metadata records"));
            std::string text = file.need(length, "metadata records");
            if (!validutf8(text)) throw ReadError("invalid UTF-8 in record " + idrepr(id));
            read.header.tags.push_back({std::move(id), std::move(text)});
        }
    } catch (const std::exception& error) {
        // Caught here so that decodeheader goes on to the leaf marker and ok() still holds.
        read.recorderror = error.what();
    }
}

}  // namespace

DecodedHeader decodeheader(const std::string& path)
{
    // Declared outside the try so that the fields read before a failure are returned.
    DecodedHeader read;
    try {
        HeaderFile file(path);
        read.reached = HeaderStep::opened;
        readfixed(file, read);
        // The fields up to the record count take 46 bytes, 50 with the leaf marker; a header no
        // longer than vornfixedheader has no room for records, whatever count it announces.
        read.hasrecords = read.header.headerlength > vornfixedheader && read.recordcount > 0;
        if (read.hasrecords) readrecords(file, read);
        read.leaf = file.read(4) == vornleaf;
    } catch (const std::exception& error) {
        read.error = error.what();
    }
    return read;
}

std::string tracktext(const DecodedHeader& read, std::string_view id)
{
    // One bad record blanks every answer, even for an id that was read before it.
    if (!read.recorderror.empty()) return {};
    for (auto tag = read.header.tags.rbegin(); tag != read.header.tags.rend(); ++tag)
        if (tag->id == id) return tag->text;
    return {};
}

std::pair<std::uint64_t, std::uint64_t> tracklength(std::uint64_t datasize, int bitdepth, std::uint64_t channels,
                                                    std::uint64_t samplerate)
{
    const std::uint64_t persecond = static_cast<std::uint64_t>(bytespersample(bitdepth)) * channels * samplerate;
    // Guards the division below when the depth, channel count or rate gives no bytes per second.
    if (persecond == 0) return {0, 0};
    std::uint64_t seconds = datasize / persecond;
    // rest is below persecond, which 3-byte channel and 4-byte rate fields keep under 2^58, so
    // doubling it cannot overflow.
    const std::uint64_t rest = datasize % persecond;
    // Nearest second, an exact half to the even neighbour.
    if (rest * 2 > persecond || (rest * 2 == persecond && seconds % 2 == 1)) ++seconds;
    // At 176400 bytes per second, 16140600 bytes are 91 seconds and exactly half of one more; 91
    // is odd, so it becomes 92 and the result is {1, 32}.
    return {seconds / 60, seconds % 60};
}

}  // namespace tovrin
