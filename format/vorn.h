// The .vorn file layout, its metadata records and its sample coding.
//
//   offset size  field
//        0    4  "vorn"
//        4    4  "pcmb"                  coding marker: PCM, big-endian
//        8    4  header length           offset of the first sample
//       12    3  channels
//       15    2  bit depth               8, 16 or 24
//       17    4  sample rate             Hz
//       21   10  data size               bytes of sample data after the header
//       31   10  reserved                zero
//       41    4  "tags"
//       45    1  record count
//       46    .  records                 id (4), length (1), UTF-8 text (length)
//        .    4  "leaf"                  samples follow
//
// Every header integer is unsigned big-endian. Samples are signed big-endian,
// frame by frame, channel 1 first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

inline constexpr std::string_view vornmagic = "vorn";
inline constexpr std::string_view vorncoding = "pcmb";
inline constexpr std::string_view vorntags = "tags";
inline constexpr std::string_view vornleaf = "leaf";

inline constexpr std::size_t vornfixedheader = 50;     // header length with no records
inline constexpr std::size_t vornrecordsoffset = 46;   // where the first record starts
inline constexpr std::size_t vorndatasizeoffset = 21;  // where the 10-byte data size starts
inline constexpr std::size_t vorntextmax = 255;        // a record's text, in bytes

// The record ids the reader knows. The writer writes the first five, in this order.
inline constexpr std::array<std::string_view, 15> vornknownids = {
    "trck",  // track name
    "arti",  // artist name
    "albm",  // album name
    "year",  // year released
    "tnum",  // track number
    "ofnm", "comp", "prod", "feat", "imag", "spos", "mixx", "mast", "gear", "note",
};

bool isknownid(std::string_view id);

// The sample rates a .vorn file can be played and exported at: from 1 Hz up
// to what fits the int the sound libraries take a rate as. The players, the
// export and the writer all go by this.
inline constexpr std::uint32_t vornratemax = 2147483647;
constexpr bool vornrateok(std::uint32_t rate) { return rate != 0 && rate <= vornratemax; }
// Why a rate is refused: "unsupported sample rate: <rate> Hz".
std::string unsupportedrate(std::uint32_t rate);

struct VornTag {
    std::string id;    // four bytes, as stored
    std::string text;  // at most 255 bytes
    bool operator==(const VornTag&) const = default;
};

struct VornHeader {
    std::uint32_t headerlength = vornfixedheader;
    std::uint32_t channels = 0;  // 24 bits on disk
    std::uint16_t bitdepth = 0;
    std::uint32_t samplerate = 0;
    std::uint64_t datasize = 0;  // 80 bits on disk; the upper 16 are zero
    std::vector<VornTag> tags;
};

// 50 + sum of (5 + text length) over the records.
std::size_t vornheaderlength(const std::vector<VornTag>& tags);

// The whole header, "vorn" to "leaf", with the header length computed from the tags.
// Texts longer than 255 bytes are cut there.
std::vector<std::uint8_t> encodeheader(const VornHeader& header);

// Unsigned big-endian integers of 1 to 8 bytes.
void putbe(std::uint8_t* out, std::uint64_t value, int width);
std::uint64_t getbe(const std::uint8_t* in, int width);
// The 10-byte data-size field; nullopt when the value needs more than 64 bits.
void putbe10(std::uint8_t* out, std::uint64_t value);
std::optional<std::uint64_t> getbe10(const std::uint8_t* in);

// Samples. Bytes per sample is 1, 2 or 3 for 8, 16 or 24 bits, 0 for anything else.
int bytespersample(int bitdepth);
// The full-scale divisor: 128.5 for 8 bits, 32768 for 16, 8388608 for 24; 0 otherwise.
double fullscale(int bitdepth);
// A signed big-endian sample of 1 to 3 bytes.
std::int32_t getsample(const std::uint8_t* in, int bytes);
void putsample(std::uint8_t* out, std::int32_t value, int bytes);
// One stored sample as an output value: sample / divisor * volume.
float decodesample(const std::uint8_t* in, int bytes, double divisor, double volume);
// Decodes count consecutive samples of one width into out, each times gain,
// where gain is volume / divisor. The hot loop of every player.
void decodesamples(const std::uint8_t* in, std::size_t count, int bytes, float gain, float* out);

// "<base>.<channels>.vorn"; an empty base gives "blank.<channels>.vorn".
std::string vornfilename(std::string_view base, int channels);

}  // namespace tovrin
