#include "format/export.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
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
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/ui.h"
#include "format/aiff.h"
#include "format/header.h"
#include "format/regularfile.h"
#include "format/soundfileapi.h"
#include "format/vorn.h"

namespace tovrin {
namespace {

constexpr std::size_t blockframes = 16384;
constexpr auto progressevery = std::chrono::milliseconds(250);

struct Failure {
    std::string reason;
};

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

class SoundOut {
public:
    ~SoundOut() { close(); }
    SNDFILE* get() const { return file_; }
    void open(const std::string& path, SF_INFO& info)
    {
        int fd = -1;
        errno = 0;
        // Removed at once if the process ends while it is written (a second
        // Ctrl+C, or one while a read or write does not return).
        tracked_.emplace(path, [&] {
#if defined(_WIN32)
            fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
            return fd >= 0;
        });
        if (fd < 0)
            throw Failure{"could not create a file in " + std::filesystem::path(path).parent_path().string() + ": " +
                          std::strerror(errno)};
        lockpartial(fd);  // held until closed: tells removeleftovers it is in use
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file_) {
#if defined(_WIN32)
            _close(fd);
#else
            ::close(fd);
#endif
            throw Failure{std::string("could not start the file: ") + sf_strerror(nullptr)};
        }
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
    std::optional<TrackedPartial> tracked_;
};

// The WAVE_FORMAT_EXTENSIBLE mask of a layout: front left/right 0x3, back 0x30, side 0x600.
unsigned channelmask(int channels)
{
    return channels == 2 ? 0x3u : channels == 4 ? 0x33u : channels == 6 ? 0x633u : 0u;
}

// FLAC has no layout of its own beyond defaults (which make 6 channels 5.1);
// readers take the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment instead. libsndfile
// writes no such comment, so it is added to the finished file.
bool addflacmask(const std::string& path, unsigned mask)
{
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (!chain) return false;
    bool ok = false;
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (it && FLAC__metadata_chain_read(chain, path.c_str())) {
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
        char value[16];
        std::snprintf(value, sizeof value, "0x%04X", mask);
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (comments && FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                            &entry, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", value)) {
            if (FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false)) {
                FLAC__metadata_chain_sort_padding(chain);
                ok = FLAC__metadata_chain_write(chain, true, false);
            } else {
                std::free(entry.entry);
            }
        }
    }
    if (it) FLAC__metadata_iterator_delete(it);
    FLAC__metadata_chain_delete(chain);
    return ok;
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

}  // namespace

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
    std::string temppath;
    std::string reason;
    try {
        const DecodedHeader read = decodeheader(job.input);
        if (!read.ok()) throw Failure{"cannot read " + job.input + ": " + read.error};
        if (!read.magic) console("Error. No b'vorn'. Possibly wrong file type. Attempting anyway.");
        const VornHeader& head = read.header;
        const int channels = static_cast<int>(head.channels);
        const int bytes = bytespersample(head.bitdepth);
        const int bits = job.bits == 0 ? static_cast<int>(head.bitdepth) : job.bits;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw Failure{"cannot write " + std::to_string(bits) + "-bit samples (16, 24 or 32f)"};
        if (channels > 1024) throw Failure{"cannot write " + std::to_string(channels) + " channels"};

        const std::uint64_t framebytes = static_cast<std::uint64_t>(bytes) * static_cast<std::uint64_t>(channels);
        std::error_code sizecode;
        const std::uint64_t filesize = std::filesystem::file_size(job.input, sizecode);
        if (sizecode) throw Failure{"could not read " + job.input + ": " + sizecode.message()};
        const std::uint64_t audio = filesize > head.headerlength ? filesize - head.headerlength : 0;
        const std::uint64_t frames = audio / framebytes;
        if (frames == 0) throw Failure{"no sample data in " + job.input};
        if (audio % framebytes != 0)
            console("The last " + std::to_string(audio % framebytes) + " bytes do not fill a frame; left out.");

        // The sound file library takes the rate as an int: a higher one would be written as another rate.
        if (!vornrateok(head.samplerate))
            throw Failure{std::string(exportformatname(job.format)) + " cannot hold a sample rate of " +
                          std::to_string(head.samplerate) + " Hz"};
        SF_INFO info{};
        info.samplerate = static_cast<int>(head.samplerate);
        info.channels = channels;
        info.format = majorformat(job.format, job.positions) | subformat(job.format, bits);
        // libsndfile writes FLAC's streamable subset: from 65536 Hz on only multiples
        // of 10, up to 655350 Hz (it fails only once the encoder starts, for a "decoder").
        const bool flacrate = head.samplerate <= 655350 && (head.samplerate < 65536 || head.samplerate % 10 == 0);
        if (!sf_format_check(&info) || (job.format == ExportFormat::flac && !flacrate)) {
            const std::string name(exportformatname(job.format));
            throw Failure{name + " cannot hold " + std::to_string(channels) + " channels of " + bitsname(bits) +
                          " samples at " + std::to_string(head.samplerate) + " Hz"};
        }

        // WAV and AIFF count their bytes in 32 bits: more audio would be written
        // with its sizes wrapped around, which every reader takes for a shorter
        // file. The room kept is for the header and the track info.
        const std::uint64_t outbytes = frames * static_cast<std::uint64_t>(channels) * (bits == 32 ? 4 : bits / 8);
        if ((job.format == ExportFormat::wav || job.format == ExportFormat::aiff) &&
            outbytes > 0xFFFFFFFFull - 65536)
            throw Failure{std::string(exportformatname(job.format)) + " cannot hold " + std::to_string(outbytes) +
                          " bytes of audio (4 GiB at most); W64, CAF and FLAC can"};

        std::string why;
        const InFile input(fopenregular(job.input, why));
        if (!input) throw Failure{"could not open " + job.input + ": " + why};
        std::FILE* in = input.get();
#if defined(_WIN32)
        const bool seeked = _fseeki64(in, static_cast<long long>(head.headerlength), SEEK_SET) == 0;
#else
        const bool seeked = fseeko(in, static_cast<off_t>(head.headerlength), SEEK_SET) == 0;
#endif
        if (!seeked) throw Failure{"could not read " + job.input + ": " + std::strerror(errno)};

        // The finished file is renamed onto OUT: a pipe or device there would be
        // replaced instead of written to, and the input itself would be lost.
        struct stat target {};
        if (::stat(job.output.c_str(), &target) == 0) {
            if (!S_ISREG(target.st_mode)) throw Failure{job.output + " is not a regular file; left as it is"};
            struct stat source {};
            if (::fstat(fileno(in), &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
                throw Failure{job.output + " is the file being exported"};
        }

        const std::filesystem::path outpath(job.output);
        const std::filesystem::path folder = outpath.has_parent_path() ? outpath.parent_path() : ".";
        removeleftovers(folder.string(), outpath.filename().string(), "an export");
        // FLAC's metadata is rewritten through "<partial name>.metadata_edit".
        const std::size_t spare = job.format == ExportFormat::flac ? std::string_view(flaceditsuffix).size() : 0;
        temppath = (folder / partialname(outpath.filename().string(), spare)).string();
        console("Exporting " + job.input + " to " + job.output + " (" + std::string(exportformatname(job.format)) +
                ", " + bitsname(bits) + ", " + std::to_string(channels) + " channels)");
        SoundOut out;
        out.open(temppath, info);
        ui().setprogress(0);
        // Full scale of the integers is full scale of the floats, not their raw value.
        if (bits == 32) sf_command(out.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);

        if (job.positions) {
            std::vector<int> map = channelmap(channels);
            if (map.empty()) {
                console("No speaker positions for " + std::to_string(channels) + " channels; none stored.");
            } else if (job.format != ExportFormat::flac && !sf_command(out.get(), SFC_SET_CHANNEL_MAP_INFO, map.data(),
                                                                       static_cast<int>(map.size() * sizeof(int)))) {
                console("Speaker positions are not stored in " + std::string(exportformatname(job.format)) + " files.");
            } else {
                std::string line = "Speaker positions:";
                for (int channel = 1; channel <= channels; ++channel)
                    line += (channel == 1 ? " " : ", ") + std::to_string(channel) + " " +
                            std::string(speakerposition(channel, channels));
                console(line);
            }
        }
        const std::pair<int, const char*> texts[] = {{SF_STR_TITLE, "trck"},
                                                     {SF_STR_ARTIST, "arti"},
                                                     {SF_STR_ALBUM, "albm"},
                                                     {SF_STR_DATE, "year"},
                                                     {SF_STR_TRACKNUMBER, "tnum"}};
        bool leftout = false;
        std::vector<std::pair<int, std::string>> given;  // the texts the library took
        for (const auto& [kind, id] : texts) {
            std::string text = tracktext(read, id);
            if (text.empty()) continue;
            if (sf_set_string(out.get(), kind, text.c_str()) != 0)
                leftout = true;
            else
                given.emplace_back(kind, std::move(text));
        }
        const auto sayleftout = [&] {
            console("Some track info has no place in " + std::string(exportformatname(job.format)) +
                    " files; left out.");
        };
        if (leftout) sayleftout();

        std::vector<std::uint8_t> raw(blockframes * framebytes);
        std::vector<int> wide(blockframes * static_cast<std::size_t>(channels));
        auto lastprogress = std::chrono::steady_clock::now();
        int shownpercent = 0;
        const auto stopifinterrupted = [&] {
            if (job.interrupted && job.interrupted->load()) throw Failure{"interrupted"};
        };
        for (std::uint64_t done = 0; done < frames;) {
            stopifinterrupted();
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockframes, frames - done));
            const std::size_t want = count * framebytes;
            if (readall(in, raw.data(), want) != want)
                throw Failure{"could not read " + job.input +
                              (std::ferror(in) ? ": " + std::string(std::strerror(errno)) : ": the file got shorter")};
            const std::size_t samples = count * static_cast<std::size_t>(channels);
            switch (bytes) {
            case 1: widen<1>(raw.data(), samples, wide.data()); break;
            case 2: widen<2>(raw.data(), samples, wide.data()); break;
            default: widen<3>(raw.data(), samples, wide.data()); break;
            }
            if (sf_writef_int(out.get(), wide.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
                throw Failure{"could not write " + job.output + ": " + sf_strerror(out.get())};
            done += count;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastprogress >= progressevery) {
                lastprogress = now;
                const int percent = static_cast<int>(done * 100 / frames);
                if (percent != shownpercent) ui().setprogress(shownpercent = percent);
            }
        }
        if (!out.close()) throw Failure{"could not finish " + job.output + ": " + out.error()};
        if (job.format == ExportFormat::flac && !flacfinished(temppath, frames))
            throw Failure{"could not finish " + job.output + ": the end of the file could not be written"};
        if (job.format == ExportFormat::aiff && !putaiffrate(temppath, head.samplerate))
            throw Failure{"could not write the sample rate into " + job.output};
        // The library takes texts that a format's writer then leaves out (an AIFF
        // keeps only the track name and the artist): what the file holds is read back.
        if (!leftout && !given.empty() && !textskept(temppath, given)) sayleftout();
        if (job.format == ExportFormat::flac && job.positions && channelmask(channels) != 0 &&
            !addflacmask(temppath, channelmask(channels)))
            throw Failure{"could not store the speaker positions in " + job.output};
        stopifinterrupted();
        if (const std::string failed = finishpartial(temppath, job.output); !failed.empty()) throw Failure{failed};
        temppath.clear();
        ui().setprogress(-1);
        console("File exported as " + job.output);
        return Exported{true, job.output, {}};
    } catch (const Failure& failure) {
        reason = failure.reason;
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown error";
    }
    if (!temppath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temppath, ignored);
    }
    ui().setprogress(-1);
    console("Exporting failed: " + reason);
    return Exported{false, {}, reason};
}

}  // namespace tovrin
