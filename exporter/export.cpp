#include "exporter/export.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files.h"
#include "core/outputfile.h"
#include "core/platform.h"
#include "core/ui.h"
#include "format/aiff.h"
#include "format/header.h"
#include "format/recode.h"
#include "format/soundfileapi.h"
#include "format/vorn.h"

namespace tovrin {
namespace {

constexpr std::size_t blockframes = 16384;                     // converted by the library
constexpr std::size_t rawblockbytes = std::size_t{256} << 10;  // written as they are, or byte-swapped

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int majorformat(ExportFormat format, bool positions)
{
    switch (format) {
    case ExportFormat::wav: return positions ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    case ExportFormat::flac: return SF_FORMAT_FLAC;
    case ExportFormat::w64: return SF_FORMAT_W64;
    case ExportFormat::aiff: return SF_FORMAT_AIFF;
    case ExportFormat::caf: return SF_FORMAT_CAF;
    }
    return SF_FORMAT_WAV;
}

// 8-bit samples are unsigned in the RIFF family, signed elsewhere.
int subformat(ExportFormat format, int bits)
{
    switch (bits) {
    case 8: return format == ExportFormat::wav || format == ExportFormat::w64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 16: return SF_FORMAT_PCM_16;
    case 24: return SF_FORMAT_PCM_24;
    default: return SF_FORMAT_FLOAT;
    }
}

std::string bitsname(int bits) { return bits == 32 ? "32-bit float" : std::to_string(bits) + "-bit"; }

// The libsndfile channel map of a layout; empty when there is none.
std::vector<int> channelmap(int channels)
{
    static const int order[6] = {SF_CHANNEL_MAP_LEFT,       SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_REAR_LEFT,
                                 SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    if (channels != 2 && channels != 4 && channels != 6) return {};
    return std::vector<int>(order, order + channels);
}

// Big-endian samples of B bytes to 32-bit integers with the sample in the top bits,
// the form libsndfile scales to any target depth.
template <int B>
void widen(const std::uint8_t* in, std::size_t count, int* out)
{
    for (std::size_t i = 0; i < count; ++i, in += B) {
        std::uint32_t value = std::uint32_t{in[0]} << 24;
        if constexpr (B >= 2) value |= std::uint32_t{in[1]} << 16;
        if constexpr (B == 3) value |= std::uint32_t{in[2]} << 8;
        out[i] = static_cast<int>(value);
    }
}

// libsndfile writing into an output file's descriptor, which stays the
// output file's to close.
class SoundOut {
public:
    ~SoundOut() { close(); }
    SNDFILE* get() const { return file_; }
    void open(const OutputFile& out, SF_INFO& info)
    {
        file_ = sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE);
        if (!file_) throw JobFailure{std::string("could not start the file: ") + sf_strerror(nullptr)};
    }
    void open(SF_VIRTUAL_IO& calls, void* user, SF_INFO& info)
    {
        file_ = sf_open_virtual(&calls, SFM_WRITE, &info, user);
        if (!file_) throw JobFailure{std::string("could not start the file: ") + sf_strerror(nullptr)};
    }
    // sf_close's result: false when the end of the file could not be written.
    // The header with the final sizes is written first and checked: sf_close
    // writes it again, the same bytes, but says nothing when that write fails
    // (a WAV would be left with a data size of 0 and be reported done).
    bool close()
    {
        if (!file_) return true;
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        const bool headed = sf_error(file_) == SF_ERR_NO_ERROR;
        if (!headed) error_ = sf_strerror(file_);
        const int closed = sf_close(file_);
        if (headed && closed != 0) error_ = "the end of the file could not be written";
        file_ = nullptr;
        return headed && closed == 0;
    }
    // Why close failed.
    const std::string& error() const { return error_; }

private:
    SNDFILE* file_ = nullptr;
    std::string error_;
};

// The WAVE_FORMAT_EXTENSIBLE mask of a layout: front left/right 0x3, back 0x30, side 0x600.
unsigned channelmask(int channels)
{
    return channels == 2 ? 0x3u : channels == 4 ? 0x33u : channels == 6 ? 0x633u : 0u;
}

// stdio as libFLAC's I/O, on streams with large buffers: a metadata edit that
// does not fit copies the whole file, which goes in 8 KiB pieces.
constexpr std::size_t flacbuffer = std::size_t{1} << 20;
std::FILE* stream(FLAC__IOHandle handle) { return static_cast<std::FILE*>(handle); }
const FLAC__IOCallbacks streamcalls = {
    [](void* p, std::size_t size, std::size_t n, FLAC__IOHandle h) { return std::fread(p, size, n, stream(h)); },
    [](const void* p, std::size_t size, std::size_t n, FLAC__IOHandle h) { return std::fwrite(p, size, n, stream(h)); },
    [](FLAC__IOHandle h, FLAC__int64 offset, int whence) { return platform::seekfrom(stream(h), offset, whence); },
    [](FLAC__IOHandle h) { return static_cast<FLAC__int64>(platform::tellfile(stream(h))); },
    [](FLAC__IOHandle h) { return std::feof(stream(h)); },
    nullptr,
};

// Writes the edited metadata of the FLAC file open as file at path: in place
// where it fits, else with the whole file again beside it under FLAC's name
// for such a copy, renamed over it when complete.
bool writechain(FLAC__Metadata_Chain* chain, std::FILE* file, const std::string& path)
{
    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain, true))
        return FLAC__metadata_chain_write_with_callbacks(chain, true, file, streamcalls);
    const std::string edit = path + flaceditsuffix;
    int fd = -1;
    const TrackedPartial tracked(edit, [&] {
        fd = ::open(edit.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (fd < 0) return false;
    std::FILE* out = ::fdopen(fd, "w+b");
    if (!out) {
        ::close(fd);
        ::unlink(edit.c_str());
        return false;
    }
    std::vector<char> buffer(flacbuffer);  // glibc takes the size only with a buffer
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    bool ok = FLAC__metadata_chain_write_with_callbacks_and_tempfile(chain, true, file, streamcalls, out, streamcalls);
    ok = std::fclose(out) == 0 && ok;
    ok = ok && std::rename(edit.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(edit.c_str());
    return ok;
}

// A FLAC file's metadata blocks as they stand: each a header of the last-block
// flag with the type and a 24-bit big-endian length, then its data.
struct FlacBlock {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};
constexpr std::uint8_t flacpadding = 1, flaccomments = 4;

// The metadata blocks of the FLAC file open as fd, and where its frames start.
bool readflacblocks(int fd, std::vector<FlacBlock>& blocks, std::uint64_t& frames)
{
    std::uint8_t head[4];
    std::size_t got = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !readfd(fd, head, 4, got) || got != 4 || std::memcmp(head, "fLaC", 4) != 0)
        return false;
    frames = 4;
    for (bool last = false; !last;) {
        if (!readfd(fd, head, 4, got) || got != 4) return false;
        last = (head[0] & 0x80) != 0;
        FlacBlock block;
        block.type = head[0] & 0x7F;
        block.data.resize((std::size_t{head[1]} << 16) | (std::size_t{head[2]} << 8) | head[3]);
        if (!readfd(fd, block.data.data(), block.data.size(), got) || got != block.data.size()) return false;
        frames += 4 + block.data.size();
        blocks.push_back(std::move(block));
    }
    return true;
}

void putle32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t le32(const std::vector<std::uint8_t>& in, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | in[at + static_cast<std::size_t>(i)];
    return value;
}

// Adds the comment to the file's Vorbis comment block, as FLAC's own metadata
// edit does where the blocks grow and no padding takes it up: the metadata
// written anew, and the frames copied after it (inside the kernel) into the
// file FLAC uses for such a copy, renamed over the file when complete.
// nullopt where that edit would be another (no comment block, or padding).
std::optional<bool> appendflaccomment(const std::string& path, const std::string& comment)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<FlacBlock> blocks;
    std::uint64_t frames = 0;
    const bool read = readflacblocks(fd, blocks, frames);
    const auto comments =
        std::find_if(blocks.begin(), blocks.end(), [](const FlacBlock& b) { return b.type == flaccomments; });
    const bool padded =
        std::any_of(blocks.begin(), blocks.end(), [](const FlacBlock& b) { return b.type == flacpadding; });
    if (!read || comments == blocks.end() || padded || comments->data.size() < 8) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t>& data = comments->data;
    const std::size_t count = 4 + static_cast<std::size_t>(le32(data, 0));
    if (count + 4 > data.size() || data.size() + 4 + comment.size() > 0xFFFFFF) {
        ::close(fd);
        return std::nullopt;
    }
    putle32(data, count, le32(data, count) + 1);
    const std::size_t end = data.size();
    data.resize(end + 4 + comment.size());
    putle32(data, end, static_cast<std::uint32_t>(comment.size()));
    std::memcpy(data.data() + end + 4, comment.data(), comment.size());

    std::vector<std::uint8_t> metadata = {'f', 'L', 'a', 'C'};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t size = blocks[i].data.size();
        const std::uint8_t last = i + 1 == blocks.size() ? 0x80 : 0;
        metadata.insert(metadata.end(),
                        {static_cast<std::uint8_t>(last | blocks[i].type), static_cast<std::uint8_t>(size >> 16),
                         static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
        metadata.insert(metadata.end(), blocks[i].data.begin(), blocks[i].data.end());
    }
    struct stat info {};
    const std::string edit = path + flaceditsuffix;
    int out = -1;
    bool ok = ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= frames;
    {
        const TrackedPartial tracked(edit, [&] {
            out = ::open(edit.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return out >= 0;
        });
        ok = ok && out >= 0 && writefd(out, metadata.data(), metadata.size()) &&
             copyrange(fd, frames, static_cast<std::uint64_t>(info.st_size) - frames, out);
        if (out >= 0) ok = ::close(out) == 0 && ok;
        ok = ok && std::rename(edit.c_str(), path.c_str()) == 0;
        if (!ok && out >= 0) ::unlink(edit.c_str());
    }
    ::close(fd);
    return ok;
}

// FLAC has no layout of its own beyond defaults (which make 6 channels 5.1);
// readers take the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment instead. libsndfile
// writes no such comment, so it is added to the finished file.
bool addflacmask(const std::string& path, unsigned mask)
{
    char value[16];
    std::snprintf(value, sizeof value, "0x%04X", mask);
    if (const std::optional<bool> added =
            appendflaccomment(path, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=" + std::string(value)))
        return *added;
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    std::vector<char> buffer(flacbuffer);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    bool ok = false;
    FLAC__Metadata_Iterator* it = chain ? FLAC__metadata_iterator_new() : nullptr;
    if (it && FLAC__metadata_chain_read_with_callbacks(chain, file, streamcalls)) {
        FLAC__metadata_iterator_init(it, chain);
        FLAC__StreamMetadata* comments = nullptr;
        do {
            FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
            if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) comments = block;
        } while (!comments && FLAC__metadata_iterator_next(it));
        if (!comments) {
            FLAC__metadata_iterator_init(it, chain);  // right after STREAMINFO
            comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
            if (comments && !FLAC__metadata_iterator_insert_block_after(it, comments)) {
                FLAC__metadata_object_delete(comments);
                comments = nullptr;
            }
        }

        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (comments && FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                            &entry, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", value)) {
            if (FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false)) {
                FLAC__metadata_chain_sort_padding(chain);
                ok = writechain(chain, file, path);
            } else {
                std::free(entry.entry);
            }
        }
    }
    if (it) FLAC__metadata_iterator_delete(it);
    if (chain) FLAC__metadata_chain_delete(chain);
    return std::fclose(file) == 0 && ok;
}

// Whether the finished FLAC at path says it holds frames frames, with the MD5
// sum of its audio and its frame sizes. The encoder writes these into the
// stream info at its very end, and libsndfile does not say when that write
// fails: the file then plays with no length (or no way to check it) and would
// be reported done.
bool flacfinished(const std::string& path, std::uint64_t frames)
{
    FLAC__StreamMetadata info;
    if (!FLAC__metadata_get_streaminfo(path.c_str(), &info)) return false;
    const FLAC__StreamMetadata_StreamInfo& stream = info.data.stream_info;
    if (frames == 0) return stream.total_samples == 0;
    const bool summed =
        std::any_of(std::begin(stream.md5sum), std::end(stream.md5sum), [](FLAC__byte b) { return b != 0; });
    return stream.total_samples == frames && summed && stream.min_framesize != 0 && stream.max_framesize != 0;
}

// Writes the rate into the COMM chunk of the finished AIFF at path. libsndfile
// writes rates from 2^30 Hz on as 2^30 with an empty mantissa, which readers
// take for no rate at all.
bool putaiffrate(const std::string& path, std::uint32_t rate)
{
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    unsigned char extended[10];
    putextended(rate, extended);
    const std::optional<long> at = aiffrateoffset(file);
    const bool ok = at && std::fseek(file, *at, SEEK_SET) == 0 &&
                    std::fwrite(extended, 1, sizeof extended, file) == sizeof extended;
    return std::fclose(file) == 0 && ok;
}

// Whether the finished file at path gives back every one of the texts.
bool textskept(const std::string& path, const std::vector<std::pair<int, std::string>>& texts)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    bool kept = true;
    for (const auto& [kind, text] : texts) {
        const char* stored = sf_get_string(file, kind);
        kept = kept && stored && text == stored;
    }
    sf_close(file);
    return kept;
}

// What one export reads and writes, settled before any file is opened.
struct Plan {
    DecodedHeader read;
    int channels = 0;
    int bytes = 0;  // per sample in the .vorn file
    int bits = 0;   // of the output's samples; 32 = float
    std::uint64_t framebytes = 0, frames = 0;
    SF_INFO info{};
};

// The .vorn file's layout and how many whole frames it holds.
Plan measuresource(const ExportJob& job)
{
    Plan plan;
    plan.read = decodeheader(job.input);
    if (!plan.read.ok()) throw JobFailure{"cannot read " + job.input + ": " + plan.read.error};
    if (!plan.read.magic) console("Error. No b'vorn'. Possibly wrong file type. Attempting anyway.");
    const VornHeader& head = plan.read.header;
    plan.channels = static_cast<int>(head.channels);
    plan.bytes = bytespersample(head.bitdepth);
    plan.bits = job.bits == 0 ? static_cast<int>(head.bitdepth) : job.bits;
    if (plan.bits != 8 && plan.bits != 16 && plan.bits != 24 && plan.bits != 32)
        throw JobFailure{"cannot write " + std::to_string(plan.bits) + "-bit samples (16, 24 or 32f)"};
    if (plan.channels > 1024) throw JobFailure{"cannot write " + std::to_string(plan.channels) + " channels"};

    plan.framebytes = static_cast<std::uint64_t>(plan.bytes) * static_cast<std::uint64_t>(plan.channels);
    std::error_code sizecode;
    const std::uint64_t filesize = std::filesystem::file_size(job.input, sizecode);
    if (sizecode) throw JobFailure{"could not read " + job.input + ": " + sizecode.message()};
    const std::uint64_t audio = filesize > head.headerlength ? filesize - head.headerlength : 0;
    plan.frames = audio / plan.framebytes;
    if (plan.frames == 0) throw JobFailure{"no sample data in " + job.input};
    if (audio % plan.framebytes != 0)
        console("The last " + std::to_string(audio % plan.framebytes) + " bytes do not fill a frame; left out.");
    return plan;
}

// The output's format, refused when it cannot hold the audio.
void chooseformat(const ExportJob& job, Plan& plan)
{
    const VornHeader& head = plan.read.header;
    const std::string name(exportformatname(job.format));
    // The sound file library takes the rate as an int: a higher one would be written as another rate.
    if (!vornrateok(head.samplerate))
        throw JobFailure{name + " cannot hold a sample rate of " + std::to_string(head.samplerate) + " Hz"};
    SF_INFO& info = plan.info;
    info.samplerate = static_cast<int>(head.samplerate);
    info.channels = plan.channels;
    info.format = majorformat(job.format, job.positions) | subformat(job.format, plan.bits);
    // libsndfile writes FLAC's streamable subset: from 65536 Hz on only multiples
    // of 10, up to 655350 Hz (it fails only once the encoder starts, for a "decoder").
    const bool flacrate = head.samplerate <= 655350 && (head.samplerate < 65536 || head.samplerate % 10 == 0);
    if (!sf_format_check(&info) || (job.format == ExportFormat::flac && !flacrate))
        throw JobFailure{name + " cannot hold " + std::to_string(plan.channels) + " channels of " +
                         bitsname(plan.bits) + " samples at " + std::to_string(head.samplerate) + " Hz"};

    // WAV and AIFF count their bytes in 32 bits: more audio would be written
    // with its sizes wrapped around, which every reader takes for a shorter
    // file. The room kept is for the header and the track info.
    const std::uint64_t outbytes =
        plan.frames * static_cast<std::uint64_t>(plan.channels) * (plan.bits == 32 ? 4 : plan.bits / 8);
    if ((job.format == ExportFormat::wav || job.format == ExportFormat::aiff) && outbytes > 0xFFFFFFFFull - 65536)
        throw JobFailure{name + " cannot hold " + std::to_string(outbytes) +
                         " bytes of audio (4 GiB at most); W64, CAF and FLAC can"};
}

// The .vorn file open at its first sample, once it is clear that the output
// may be replaced by the finished file.
InFile opensource(const ExportJob& job, const Plan& plan)
{
    std::string why;
    InFile input(fopenregular(job.input, why));
    if (!input) throw JobFailure{"could not open " + job.input + ": " + why};
    if (!seekfile(input.get(), plan.read.header.headerlength))
        throw JobFailure{"could not read " + job.input + ": " + std::strerror(errno)};

    // The finished file is renamed onto OUT: a pipe or device there would be
    // replaced instead of written to, and the input itself would be lost.
    struct stat target {};
    if (job.stream < 0 && ::stat(job.output.c_str(), &target) == 0) {
        if (!S_ISREG(target.st_mode)) throw JobFailure{job.output + " is not a regular file; left as it is"};
        struct stat source {};
        if (::fstat(fileno(input.get()), &source) == 0 && source.st_dev == target.st_dev &&
            source.st_ino == target.st_ino)
            throw JobFailure{job.output + " is the file being exported"};
    }
    return input;
}

// The texts the library took for the file, and whether it refused any.
struct Texts {
    std::vector<std::pair<int, std::string>> given;
    bool leftout = false;
};

void sayleftout(const ExportJob& job)
{
    console("Some track info has no place in " + std::string(exportformatname(job.format)) + " files; left out.");
}

// Speaker positions and track info, given to the library before the samples.
Texts describefile(const ExportJob& job, const Plan& plan, SNDFILE* out, bool tell = true)
{
    const int channels = plan.channels;
    if (job.positions) {
        std::vector<int> map = channelmap(channels);
        if (map.empty()) {
            if (tell) console("No speaker positions for " + std::to_string(channels) + " channels; none stored.");
        } else if (job.format != ExportFormat::flac &&
                   !sf_command(out, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)))) {
            if (tell)
                console("Speaker positions are not stored in " + std::string(exportformatname(job.format)) + " files.");
        } else {
            std::string line = "Speaker positions:";
            for (int channel = 1; channel <= channels; ++channel)
                line += (channel == 1 ? " " : ", ") + std::to_string(channel) + " " +
                        std::string(speakerposition(channel, channels));
            if (tell) console(line);
        }
    }
    const std::pair<int, const char*> kinds[] = {{SF_STR_TITLE, "trck"},
                                                 {SF_STR_ARTIST, "arti"},
                                                 {SF_STR_ALBUM, "albm"},
                                                 {SF_STR_DATE, "year"},
                                                 {SF_STR_TRACKNUMBER, "tnum"}};
    Texts texts;
    for (const auto& [kind, id] : kinds) {
        std::string text = tracktext(plan.read, id);
        if (text.empty()) continue;
        if (out && sf_set_string(out, kind, text.c_str()) != 0)
            texts.leftout = true;
        else
            texts.given.emplace_back(kind, std::move(text));
    }
    if (texts.leftout && tell) sayleftout(job);
    return texts;
}

// How the samples reach the file.
enum class Copy {
    same,     // the .vorn file's bytes as they are: big-endian, 8 bits signed (AIFF, CAF)
    swapped,  // each sample's bytes reversed, 8 bits made unsigned (WAV, W64)
    library,  // as integers that the library converts (another depth, float, FLAC)
};

Copy copyfor(const ExportJob& job, const Plan& plan)
{
    if (plan.bits != static_cast<int>(plan.read.header.bitdepth) || job.format == ExportFormat::flac)
        return Copy::library;
    return job.format == ExportFormat::wav || job.format == ExportFormat::w64 ? Copy::swapped : Copy::same;
}

// Reads count frames of the .vorn file into raw.
void readframes(const ExportJob& job, std::FILE* in, std::uint8_t* raw, std::size_t want)
{
    if (readall(in, raw, want) != want)
        throw JobFailure{"could not read " + job.input +
                         (std::ferror(in) ? ": " + std::string(std::strerror(errno)) : ": the file got shorter")};
}

// Reads count frames and widens their samples to 32-bit integers; answers
// the number of samples.
std::size_t readwide(const ExportJob& job, const Plan& plan, std::FILE* in, std::size_t count,
                     std::vector<std::uint8_t>& raw, std::vector<int>& wide)
{
    readframes(job, in, raw.data(), count * plan.framebytes);
    const std::size_t samples = count * static_cast<std::size_t>(plan.channels);
    switch (plan.bytes) {
    case 1: widen<1>(raw.data(), samples, wide.data()); break;
    case 2: widen<2>(raw.data(), samples, wide.data()); break;
    default: widen<3>(raw.data(), samples, wide.data()); break;
    }
    return samples;
}

// The samples through the library, as 32-bit integers it scales to the file's depth.
void convertsamples(const ExportJob& job, const Plan& plan, std::FILE* in, SNDFILE* out)
{
    std::vector<std::uint8_t> raw(blockframes * plan.framebytes);
    std::vector<int> wide(blockframes * static_cast<std::size_t>(plan.channels));
    ProgressTicker progress(plan.frames);
    for (std::uint64_t done = 0; done < plan.frames;) {
        stopifinterrupted(job.interrupted);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockframes, plan.frames - done));
        readwide(job, plan, in, count, raw, wide);
        if (sf_writef_int(out, wide.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
            throw JobFailure{"could not write " + job.output + ": " + sf_strerror(out)};
        done += count;
        progress.at(done);
    }
}

// The samples as the file stores them, in large blocks through the library's
// raw write (which keeps the header's sizes): the bytes as they are, or with
// each sample's bytes reversed. The reversal is the creator's recoding of a
// stereo input, its own inverse, run over pairs of samples.
void copysamples(const ExportJob& job, const Plan& plan, std::FILE* in, SNDFILE* out, bool swapped)
{
    const std::size_t framebytes = static_cast<std::size_t>(plan.framebytes);
    const std::size_t blockframes = std::max<std::size_t>(1, rawblockbytes / framebytes);
    std::vector<std::uint8_t> raw(blockframes * framebytes);
    std::vector<std::uint8_t> swap(swapped ? raw.size() : 0);
    const Recoder pairs(plan.bytes, {2});
    const std::size_t bytes = static_cast<std::size_t>(plan.bytes);
    ProgressTicker progress(plan.frames);
    // Read from the descriptor at the first sample: the stream's own reading
    // ahead after its seek is not used.
    const int fd = fileno(in);
    if (::lseek(fd, static_cast<off_t>(plan.read.header.headerlength), SEEK_SET) < 0)
        throw JobFailure{"could not read " + job.input + ": " + std::strerror(errno)};
    for (std::uint64_t done = 0; done < plan.frames;) {
        stopifinterrupted(job.interrupted);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockframes, plan.frames - done));
        const std::size_t size = count * framebytes;
        std::size_t got = 0;
        const bool read = readfd(fd, raw.data(), size, got);
        if (!read || got != size)
            throw JobFailure{"could not read " + job.input +
                             (read ? ": the file got shorter" : ": " + std::string(std::strerror(errno)))};
        const std::uint8_t* block = raw.data();
        if (swapped) {
            const std::size_t samples = size / bytes;
            const std::uint8_t* from = raw.data();
            pairs.run(&from, samples / 2, swap.data());
            if (samples % 2 != 0) {  // the last sample of an odd count
                std::uint8_t* last = swap.data() + size - bytes;
                std::reverse_copy(raw.data() + size - bytes, raw.data() + size, last);
                if (bytes == 1) last[0] ^= 0x80;
            }
            block = swap.data();
        }
        if (sf_write_raw(out, block, static_cast<sf_count_t>(size)) != static_cast<sf_count_t>(size))
            throw JobFailure{"could not write " + job.output + ": " + sf_strerror(out)};
        done += count;
        progress.at(done);
    }
}

// What the library leaves to be done on the finished file, each checked.
void completefile(const ExportJob& job, const Plan& plan, const std::string& partial, const Texts& texts)
{
    if (job.format == ExportFormat::flac && !flacfinished(partial, plan.frames))
        throw JobFailure{"could not finish " + job.output + ": the end of the file could not be written"};
    if (job.format == ExportFormat::aiff && !putaiffrate(partial, plan.read.header.samplerate))
        throw JobFailure{"could not write the sample rate into " + job.output};
    // The library takes texts that a format's writer then leaves out (an AIFF
    // keeps only the track name and the artist): what the file holds is read back.
    if (!texts.leftout && !texts.given.empty() && !textskept(partial, texts.given)) sayleftout(job);
    const unsigned mask = channelmask(plan.channels);
    if (job.format == ExportFormat::flac && job.positions && mask != 0 && !addflacmask(partial, mask))
        throw JobFailure{"could not store the speaker positions in " + job.output};
}

// Writes the planned file under its partial name and renames it when whole.
void writeexport(const ExportJob& job, Plan& plan, std::FILE* in)
{
    // FLAC's metadata is rewritten through "<partial name>.metadata_edit".
    const std::size_t spare = job.format == ExportFormat::flac ? std::string_view(flaceditsuffix).size() : 0;
    OutputFile file(job.output, "an export", job.output, spare);
    console("Exporting " + job.input + " to " + job.output + " (" + std::string(exportformatname(job.format)) + ", " +
            bitsname(plan.bits) + ", " + std::to_string(plan.channels) + " channels)");
    file.create();
    SoundOut out;
    out.open(file, plan.info);
    // Full scale of the integers is full scale of the floats, not their raw value.
    if (plan.bits == 32) sf_command(out.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    const Texts texts = describefile(job, plan, out.get());
    const Copy copy = copyfor(job, plan);
    if (copy == Copy::library)
        convertsamples(job, plan, in, out.get());
    else
        copysamples(job, plan, in, out.get(), copy == Copy::swapped);
    if (!out.close()) throw JobFailure{"could not finish " + job.output + ": " + out.error()};
    file.close();
    completefile(job, plan, file.partial(), texts);
    file.commit(job.interrupted);
}

// libsndfile writing through a virtual file to a stream that cannot be sought
// back. The library finishes a header only at its close, so the file is
// written twice: the first run keeps what the library leaves before and after
// the samples once it is closed (the header with its final sizes, chunks after
// the samples) and drops the samples; the second sends that header, then the
// samples as they come, then the rest. Both runs write the same bytes, as a
// file on disk would hold them.
struct StreamedFile {
    int fd = -1;             // where the second run goes; -1 while recording
    bool insamples = false;  // raised while the samples are written
    sf_count_t position = 0, length = 0;
    std::vector<std::uint8_t> head, tail;  // before and after the samples
    sf_count_t start = -1, end = -1;       // the samples' bytes, as recorded
    sf_count_t sent = -1;                  // the next sample byte sent
    bool misplaced = false;                // a write a stream cannot take
    int error = 0;                         // why fd took no more

    static StreamedFile& of(void* user) { return *static_cast<StreamedFile*>(user); }

    bool send(const void* data, std::size_t size)
    {
        if (error == 0 && !writefd(fd, data, size)) error = errno != 0 ? errno : EIO;
        return error == 0;
    }
    static void put(std::vector<std::uint8_t>& into, sf_count_t at, const void* data, sf_count_t size)
    {
        const std::size_t from = static_cast<std::size_t>(at);
        if (into.size() < from + static_cast<std::size_t>(size)) into.resize(from + static_cast<std::size_t>(size));
        std::memcpy(into.data() + from, data, static_cast<std::size_t>(size));
    }
    // The header goes at the start, also when the library writes it with the first samples.
    sf_count_t write(const void* data, sf_count_t size)
    {
        const sf_count_t at = position;
        if (insamples && at != 0) {
            if (fd < 0) {
                if (start < 0) start = end = at;
                if (at != end) misplaced = true;
                end = at + size;
            } else {
                if (sent < 0) {
                    if (at != start) misplaced = true;
                    head.resize(static_cast<std::size_t>(std::max<sf_count_t>(start, 0)));
                    sent = at;
                    if (!misplaced && !send(head.data(), head.size())) return 0;
                }
                if (at != sent) misplaced = true;
                if (misplaced || !send(data, static_cast<std::size_t>(size))) return 0;
                sent += size;
            }
        } else if (fd < 0) {
            if (start >= 0 && at >= end)
                put(tail, at - end, data, size);
            else if (start < 0 || at + size <= start)
                put(head, at, data, size);
            else
                misplaced = true;
        }
        position = at + size;
        length = std::max(length, position);
        return size;
    }
    // The rest of the file after the second run's samples.
    bool finish()
    {
        if (sent != end) misplaced = true;
        return !misplaced && send(tail.data(), tail.size());
    }
};

SF_VIRTUAL_IO streamcalls_sf = {
    [](void* user) { return StreamedFile::of(user).length; },
    [](sf_count_t offset, int whence, void* user) {
        StreamedFile& file = StreamedFile::of(user);
        const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.length : 0;
        if (base + offset < 0) return sf_count_t{-1};
        return file.position = base + offset;
    },
    [](void*, sf_count_t, void*) { return sf_count_t{0}; },
    [](const void* data, sf_count_t size, void* user) { return StreamedFile::of(user).write(data, size); },
    [](void* user) { return StreamedFile::of(user).position; },
};

std::string streamfailure(const StreamedFile& file, const std::string& reason)
{
    if (file.error != 0) return "could not write standard output: " + std::string(std::strerror(file.error));
    if (file.misplaced) return "the library wrote this file out of order; it cannot go to standard output";
    return reason;
}

// One run of the library over the samples into file.
void runstreamed(const ExportJob& job, Plan& plan, std::FILE* in, StreamedFile& file, bool tell)
{
    if (!seekfile(in, plan.read.header.headerlength))
        throw JobFailure{"could not read " + job.input + ": " + std::strerror(errno)};
    SF_INFO info = plan.info;
    SoundOut out;
    out.open(streamcalls_sf, &file, info);
    if (plan.bits == 32) sf_command(out.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    describefile(job, plan, out.get(), tell);
    const Copy copy = copyfor(job, plan);
    file.insamples = true;
    try {
        if (copy == Copy::library)
            convertsamples(job, plan, in, out.get());
        else
            copysamples(job, plan, in, out.get(), copy == Copy::swapped);
    } catch (const JobFailure& failure) {
        throw JobFailure{streamfailure(file, failure.reason)};
    }
    file.insamples = false;
    if (!out.close()) throw JobFailure{streamfailure(file, "could not finish the file: " + out.error())};
    if (file.misplaced) throw JobFailure{streamfailure(file, {})};
}

// A FLAC file through libFLAC's encoder with no way back: the frame count known
// up front goes into the stream info, whose MD5 sum and frame sizes cannot be
// filled in after the frames and stay zero (readers take them as unknown).
struct FlacStream {
    int fd = -1;
    int error = 0;
};

void streamflac(const ExportJob& job, const Plan& plan, std::FILE* in, int fd)
{
    if (!seekfile(in, plan.read.header.headerlength))
        throw JobFailure{"could not read " + job.input + ": " + std::strerror(errno)};
    const Texts texts = describefile(job, plan, nullptr);
    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamEncoder* encoder = comments ? FLAC__stream_encoder_new() : nullptr;
    struct Release {
        FLAC__StreamMetadata* comments;
        FLAC__StreamEncoder*& encoder;
        ~Release()
        {
            if (encoder) FLAC__stream_encoder_delete(encoder);
            if (comments) FLAC__metadata_object_delete(comments);
        }
    } release{comments, encoder};
    if (!encoder) throw JobFailure{"could not start the file: out of memory"};

    std::vector<std::pair<std::string, std::string>> tags;
    for (const auto& [kind, text] : texts.given) {
        const char* name = kind == SF_STR_TITLE    ? "TITLE"
                           : kind == SF_STR_ARTIST ? "ARTIST"
                           : kind == SF_STR_ALBUM  ? "ALBUM"
                           : kind == SF_STR_DATE   ? "DATE"
                                                   : "TRACKNUMBER";
        tags.emplace_back(name, text);
    }
    const unsigned mask = channelmask(plan.channels);
    if (job.positions && mask != 0) {
        char value[16];
        std::snprintf(value, sizeof value, "0x%04X", mask);
        tags.emplace_back("WAVEFORMATEXTENSIBLE_CHANNEL_MASK", value);
    }
    for (const auto& [name, value] : tags) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()))
            throw JobFailure{"could not start the file: out of memory"};
        if (!FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false)) {
            std::free(entry.entry);
            throw JobFailure{"could not start the file: out of memory"};
        }
    }
    FLAC__StreamMetadata* blocks[] = {comments};
    FLAC__stream_encoder_set_channels(encoder, static_cast<unsigned>(plan.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<unsigned>(plan.bits));
    FLAC__stream_encoder_set_sample_rate(encoder, plan.read.header.samplerate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, plan.frames);
    FLAC__stream_encoder_set_metadata(encoder, blocks, 1);
    FlacStream stream{fd, 0};
    const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t bytes, unsigned, unsigned,
                          void* user) {
        FlacStream& to = *static_cast<FlacStream*>(user);
        if (to.error == 0 && !writefd(to.fd, buffer, bytes)) to.error = errno != 0 ? errno : EIO;
        return to.error == 0 ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    };
    const auto failed = [&](const std::string& reason) {
        return JobFailure{stream.error != 0
                              ? "could not write standard output: " + std::string(std::strerror(stream.error))
                              : reason};
    };
    if (FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &stream) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw failed("could not start the file: the encoder refused its settings");

    std::vector<std::uint8_t> raw(blockframes * plan.framebytes);
    std::vector<int> wide(blockframes * static_cast<std::size_t>(plan.channels));
    std::vector<FLAC__int32> samples(wide.size());
    const int shift = 32 - plan.bits;
    ProgressTicker progress(plan.frames);
    for (std::uint64_t done = 0; done < plan.frames;) {
        stopifinterrupted(job.interrupted);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockframes, plan.frames - done));
        const std::size_t n = readwide(job, plan, in, count, raw, wide);
        for (std::size_t i = 0; i < n; ++i) samples[i] = wide[i] >> shift;  // cut, as the library does
        if (!FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<unsigned>(count)))
            throw failed("could not write standard output: the encoder failed");
        done += count;
        progress.at(done);
    }
    if (!FLAC__stream_encoder_finish(encoder)) throw failed("could not finish the file: the encoder failed");
}

// Writes the planned file to the descriptor job.stream as it goes.
void streamexport(const ExportJob& job, Plan& plan, std::FILE* in)
{
    console("Exporting " + job.input + " to standard output (" + std::string(exportformatname(job.format)) + ", " +
            bitsname(plan.bits) + ", " + std::to_string(plan.channels) + " channels)");
    if (job.format == ExportFormat::flac) return streamflac(job, plan, in, job.stream);
    StreamedFile file;
    runstreamed(job, plan, in, file, true);
    file.fd = job.stream;
    file.position = file.length = 0;
    runstreamed(job, plan, in, file, false);
    if (!file.finish()) throw JobFailure{streamfailure(file, {})};
}

}  // namespace

std::optional<std::string> unstreamable(ExportFormat format)
{
    if (format == ExportFormat::aiff)
        return "AIFF cannot go to standard output: its sample rate is finished in the header once the samples are "
               "written; export it to a file";
    return std::nullopt;
}

std::optional<ExportFormat> exportformatnamed(std::string_view name)
{
    const std::string key = lower(std::string(name));
    if (key == "wav") return ExportFormat::wav;
    if (key == "flac") return ExportFormat::flac;
    if (key == "w64") return ExportFormat::w64;
    if (key == "aiff" || key == "aif" || key == "aifc") return ExportFormat::aiff;
    if (key == "caf") return ExportFormat::caf;
    return std::nullopt;
}

std::optional<ExportFormat> exportformatfor(const std::string& path)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2) return std::nullopt;
    return exportformatnamed(std::string_view(extension).substr(1));
}

std::string_view exportformatname(ExportFormat format)
{
    switch (format) {
    case ExportFormat::wav: return "WAV";
    case ExportFormat::flac: return "FLAC";
    case ExportFormat::w64: return "W64";
    case ExportFormat::aiff: return "AIFF";
    case ExportFormat::caf: return "CAF";
    }
    return "WAV";
}

std::string_view speakerposition(int channel, int channels)
{
    static const std::string_view names[6] = {"front left", "front right", "back left",
                                              "back right", "side left",   "side right"};
    if ((channels != 2 && channels != 4 && channels != 6) || channel < 1 || channel > channels) return {};
    return names[channel - 1];
}

Exported exportvorn(const ExportJob& job)
{
    const std::optional<std::string> failed = runjob([&] {
        Plan plan = measuresource(job);
        chooseformat(job, plan);
        if (job.stream >= 0) {
            if (const std::optional<std::string> why = unstreamable(job.format)) throw JobFailure{*why};
            const InFile input = opensource(job, plan);
            streamexport(job, plan, input.get());
        } else {
            const InFile input = opensource(job, plan);
            writeexport(job, plan, input.get());
        }
    });
    ui().setprogress(-1);
    if (failed) {
        console("Exporting failed: " + *failed);
        return Exported{false, {}, *failed};
    }
    console(job.stream >= 0 ? std::string("File exported to standard output") : "File exported as " + job.output);
    return Exported{true, job.output, {}};
}

}  // namespace tovrin
