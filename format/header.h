// Decoding a .vorn header: the counterpart of encodeheader. Reads the fixed
// part and the metadata records of a file and reports what it found; it writes
// no console line and touches no label (playback/loadedfile.h shows the result).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "format/vorn.h"

namespace tovrin {

// How far a header read got, in reading order. The fields of a step are valid
// once the read has reached it.
enum class HeaderStep {
    none,          // the file could not be opened
    opened,        // opened
    magic,         // the first four bytes read and compared with "vorn"
    headerlength,  // coding marker skipped, header length read
    channels,
    bitdepth,
    samplerate,
    datasize,     // the data size read and within 64 bits
    checked,      // bit depth, channel count and sample rate usable
    recordcount,  // reserved bytes and tags marker skipped, record count read
};

struct DecodedHeader {
    VornHeader header;        // the fields read so far; tags holds the records read
    bool magic = false;       // the file starts with "vorn"
    bool coding = false;      // the coding marker is "pcmb" (valid from HeaderStep::headerlength)
    bool tagsmarker = false;  // the tags marker is "tags" (valid at HeaderStep::recordcount)
    int recordcount = 0;      // the records the header announces
    HeaderStep reached = HeaderStep::none;
    std::string error;        // why the read stopped before recordcount; "" when it reached it
    bool hasrecords = false;  // the header has room for records and announces some
    std::string recorderror;  // why reading the records stopped; "" when all were read
    bool leaf = false;        // "leaf" follows where the read ended

    bool ok() const { return reached == HeaderStep::recordcount; }
};

// Reads the header of the file at path. Never throws for a bad or short file:
// the answer says how far it got and why it stopped.
DecodedHeader decodeheader(const std::string& path);

// The text of the last record with this id; "" when there is none or the
// records could not all be read.
std::string tracktext(const DecodedHeader& read, std::string_view id);

// "<m>m <s>s" pieces of a length: data bytes over bytes per second, rounded to
// the nearest second with halves to even.
std::pair<std::uint64_t, std::uint64_t> tracklength(std::uint64_t datasize, int bitdepth, std::uint64_t channels,
                                                    std::uint64_t samplerate);

}  // namespace tovrin
