#include "creator/soundfileinput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "core/files.h"
#include "format/aiff.h"
#include "format/soundfileapi.h"

namespace tovrin {
namespace {

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

// The depth a libsndfile sub-format enters the writer with: 8, 16 or 24 for
// integer samples it can take, 16 for codecs without a depth of their own, the
// real depth (20, 32, 64) of those it cannot take.
int depthof(int subformat)
{
    switch (subformat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8: return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_NMS_ADPCM_16: return 16;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_NMS_ADPCM_24: return 24;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_DWVW_N: return 0;
    default: return 16;  // companded, ADPCM and lossy codecs
    }
}

bool isfloat(int subformat) { return subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE; }

// The first bytes of a regular file, as many as there are up to 42; empty for
// anything else (a pipe is never waited on). failed: the system's reason when
// the read failed, "" otherwise.
std::string opening(const std::string& path, std::string& failed)
{
    std::string reason;
    std::FILE* in = fopenregular(path, reason);
    if (!in) return {};
    std::string bytes(42, '\0');
    bytes.resize(readall(in, bytes.data(), bytes.size()));
    if (bytes.size() < 42 && std::ferror(in)) failed = std::strerror(errno);
    std::fclose(in);
    return bytes;
}

// Containers libsndfile knows but may not read in every variant: such a file is
// refused with the reason, not probed as a WAV.
bool knowncontainer(const std::string& head)
{
    for (const char* magic : {"fLaC", "FORM", "OggS", "caff", "riff", "RF64", "RIFX"})
        if (head.compare(0, 4, magic) == 0) return true;
    return false;
}

// A FLAC stream's depth from its STREAMINFO block (5 bits at byte 20 and 21,
// less one); 0 when the block is not there.
int flacdepth(const std::string& head)
{
    if (head.size() < 22 || head.compare(0, 4, "fLaC") != 0 || (static_cast<unsigned char>(head[4]) & 0x7F) != 0)
        return 0;
    const auto a = static_cast<unsigned char>(head[20]), b = static_cast<unsigned char>(head[21]);
    return (((a & 0x01) << 4) | (b >> 4)) + 1;
}

// The size of a W64 file's data chunk (its audio bytes, without the 8-byte
// alignment padding after them); nullopt when the file is no W64 or has no data
// chunk. libsndfile counts a W64's frames to the end of the file, so padding
// and any chunk after the data (a list, a summary, junk) would be read as audio.
std::optional<std::uint64_t> w64datasize(const std::string& path)
{
    static const unsigned char riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const unsigned char data[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    std::string reason;
    const InFile file(fopenregular(path, reason));
    if (!file) return std::nullopt;
    std::FILE* in = file.get();
    const auto size = [](const unsigned char* at) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
        return value;
    };
    unsigned char head[40];
    if (std::fread(head, 1, sizeof head, in) != sizeof head || std::memcmp(head, riff, 16) != 0) return std::nullopt;
    // Chunks: a 16-byte id, a 64-bit size that counts those 24 bytes, the body,
    // and padding up to the next multiple of 8.
    for (std::uint64_t at = 40;;) {
        unsigned char chunk[24];
        if (!seekfile(in, at)) return std::nullopt;
        if (std::fread(chunk, 1, sizeof chunk, in) != sizeof chunk) return std::nullopt;
        const std::uint64_t length = size(chunk + 16);
        if (length < 24) return std::nullopt;
        if (std::memcmp(chunk, data, 16) == 0) return length - 24;
        if (length > UINT64_MAX - 7 - at) return std::nullopt;
        at += (length + 7) / 8 * 8;
    }
}

// The whole part of an AIFF's sample rate, from its COMM chunk; 0 when the
// file is no AIFF or the rate is not a positive number.
std::uint64_t aiffrate(const std::string& path)
{
    std::string reason;
    const InFile in(fopenregular(path, reason));
    if (!in) return 0;
    unsigned char rate[10];
    const std::optional<long> at = aiffrateoffset(in.get());
    if (!at || std::fseek(in.get(), *at, SEEK_SET) != 0 || std::fread(rate, 1, sizeof rate, in.get()) != sizeof rate)
        return 0;
    return getextended(rate);
}

// The frames of a file whose header does not give their number (a FLAC
// stream encoded to a pipe says "unknown"), counted by decoding them; -1 when
// a read fails, which is not where the audio ends.
sf_count_t countframes(SNDFILE* file, int channels)
{
    constexpr sf_count_t block = 4096;
    std::vector<int> buffer(static_cast<std::size_t>(block) * static_cast<std::size_t>(std::max(channels, 1)));
    sf_count_t total = 0;
    for (sf_count_t got; (got = sf_readf_int(file, buffer.data(), block)) > 0;) total += got;
    return sf_error(file) == SF_ERR_NO_ERROR ? total : -1;
}

}  // namespace

WavInfo readinputinfo(const std::string& path)
{
    std::error_code code;
    std::string failed;
    const std::string head = opening(path, failed);
    if (!failed.empty()) {
        WavInfo unread;
        unread.path = path;
        unread.error = "Could not read " + path + ": " + failed;
        return unread;
    }
    // A file too short to tell, or one that cannot be opened, goes to the WAV probe,
    // which says what is wrong with it.
    if (head.size() < 4 || head.compare(0, 4, "RIFF") == 0 || !std::filesystem::is_regular_file(path, code))
        return readwavinfo(path);
    SF_INFO format{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    if (!file) {
        if (!knowncontainer(head)) return readwavinfo(path);
        WavInfo refused;
        refused.path = path;
        const std::string name = std::filesystem::path(path).filename().string();
        const int depth = flacdepth(head);
        refused.error = "Cannot import " + name + ": " +
                        (depth != 0 && depth != 8 && depth != 16 && depth != 24
                             ? "its samples are " + std::to_string(depth) + "-bit"
                             : "it cannot be read (" + std::string(sf_strerror(nullptr)) + ")") +
                        ". Convert it to 8, 16 or 24 bit PCM first.";
        return refused;
    }
    if (format.frames == SF_COUNT_MAX) {
        format.frames = countframes(file, format.channels);
        if (format.frames < 0) {
            WavInfo unread;
            unread.path = path;
            unread.error = "Could not read " + path + ": " + sf_strerror(file);
            sf_close(file);
            return unread;
        }
    }
    // W64 PCM (8 bits unsigned, 16 or 24): as many whole frames as its data chunk holds.
    const int sub = format.format & SF_FORMAT_SUBMASK;
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64 && format.channels > 0 && format.frames > 0 &&
        (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24)) {
        if (const auto bytes = w64datasize(path)) {
            const auto framebytes =
                static_cast<std::uint64_t>(depthof(sub) / 8) * static_cast<std::uint64_t>(format.channels);
            format.frames =
                static_cast<sf_count_t>(std::min(static_cast<std::uint64_t>(format.frames), *bytes / framebytes));
        }
    }
    std::uint64_t rate = static_cast<std::uint64_t>(std::max(format.samplerate, 0));
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
        const std::uint64_t own = aiffrate(path);
        if (own >= (std::uint64_t{1} << 30) && own <= 0xFFFFFFFF) rate = own;
    }
    sf_close(file);

    WavInfo info;
    info.path = path;
    info.opened = true;
    info.filesize = std::filesystem::file_size(path, code);
    info.soundfile = true;
    info.soundformat = format.format;
    info.fmtfirst = info.fmtfound = info.datafound = info.datadirect = true;
    const int subformat = format.format & SF_FORMAT_SUBMASK;
    info.channels = std::clamp(format.channels, 0, 0xFFFF);
    info.samplerate = static_cast<std::uint32_t>(rate);
    info.bitdepth = depthof(subformat);
    info.pcm = !isfloat(subformat);
    const int bytes = info.bitdepth == 8 ? 1 : info.bitdepth == 16 ? 2 : info.bitdepth == 24 ? 3 : 0;
    info.blockalign = bytes * info.channels;
    info.headsize = 0;
    const std::uint64_t framebytes = static_cast<std::uint64_t>(std::max(info.blockalign, 1));
    // A length past all reason stays past it rather than wrapping to a small one.
    const std::uint64_t frames =
        std::min(format.frames > 0 ? static_cast<std::uint64_t>(format.frames) : 0, UINT64_MAX / framebytes);
    info.dataend = frames * static_cast<std::uint64_t>(std::max(info.blockalign, 0));
    return info;
}

std::string soundfilerefusal(const WavInfo& info)
{
    if (!info.soundfile) return {};
    const int subformat = info.soundformat & SF_FORMAT_SUBMASK;
    if (isfloat(subformat)) return "its samples are " + std::to_string(info.bitdepth) + "-bit float";
    if (info.bitdepth == 0) return "its samples have a variable bit depth";
    if (info.bitdepth != 8 && info.bitdepth != 16 && info.bitdepth != 24)
        return "its samples are " + std::to_string(info.bitdepth) + "-bit";
    return {};
}

SoundFileReader::~SoundFileReader()
{
    if (file_) sf_close(handle(file_));
}

bool SoundFileReader::open(const WavInfo& info)
{
    SF_INFO format{};
    file_ = sf_open(info.path.c_str(), SFM_READ, &format);
    if (!file_) {
        error_ = "could not open " + info.path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (format.format != info.soundformat || format.channels != info.channels) {
        error_ = info.path + " changed since it was chosen";
        return false;
    }
    channels_ = format.channels;
    bytes_ = info.bitdepth / 8;
    // Lossy sources may decode a little past full scale; clip rather than wrap.
    sf_command(handle(file_), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

std::size_t SoundFileReader::read(std::uint8_t* out, std::size_t size)
{
    if (!file_ || failed() || bytes_ == 0) return 0;
    const std::size_t framebytes = static_cast<std::size_t>(bytes_) * static_cast<std::size_t>(channels_);
    const std::size_t frames = size / framebytes;
    wide_.resize(frames * static_cast<std::size_t>(channels_));
    const sf_count_t got = sf_readf_int(handle(file_), wide_.data(), static_cast<sf_count_t>(frames));
    if (got < 0) {
        error_ = sf_strerror(handle(file_));
        return 0;
    }
    if (got < static_cast<sf_count_t>(frames) && sf_error(handle(file_)) != SF_ERR_NO_ERROR) {
        error_ = sf_strerror(handle(file_));
        return 0;
    }
    const std::size_t samples = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_);
    const int* in = wide_.data();
    switch (bytes_) {
    case 1:
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(in[i]) >> 24) ^ 0x80);
        break;
    case 2:
        for (std::size_t i = 0; i < samples; ++i, out += 2) {
            const auto v = static_cast<std::uint32_t>(in[i]);
            out[0] = static_cast<std::uint8_t>(v >> 16);
            out[1] = static_cast<std::uint8_t>(v >> 24);
        }
        break;
    default:
        for (std::size_t i = 0; i < samples; ++i, out += 3) {
            const auto v = static_cast<std::uint32_t>(in[i]);
            out[0] = static_cast<std::uint8_t>(v >> 8);
            out[1] = static_cast<std::uint8_t>(v >> 16);
            out[2] = static_cast<std::uint8_t>(v >> 24);
        }
        break;
    }
    return samples * static_cast<std::size_t>(bytes_);
}

}  // namespace tovrin
