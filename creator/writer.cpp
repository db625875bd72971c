#include "creator/writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "core/ui.h"
#include "creator/trackinfo.h"
#include "format/vorn.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(_WIN32)
#include <process.h>
#define tovrin_getpid _getpid
#else
#include <unistd.h>
#define tovrin_getpid getpid
#endif

namespace tovrin {
namespace {

constexpr std::size_t blockbytes = std::size_t{512} << 10;  // output written per step
constexpr auto progressevery = std::chrono::milliseconds(250);

// A failure after the checks: the temporary file goes, labelcreated2 says why.
struct Failure {
    std::string reason;
};

std::string oserror(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno ? errno : EIO);
}

// A refusal: nothing has been created yet.
Created refuse(const std::string& line, const std::string& shown)
{
    console(line);
    ui().setlabel(Label::labelcreatormessage, shown, Tone::warning);
    return Created{false, {}, line};
}

std::string basename(const std::string& path) { return std::filesystem::path(path).filename().string(); }

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }
    bool open(const std::string& path, const char* mode)
    {
        file_ = std::fopen(path.c_str(), mode);
        if (file_)
            std::setvbuf(file_, nullptr, _IONBF, 0);  // every transfer is a large block already
        return file_ != nullptr;
    }
    std::FILE* get() const { return file_; }
    // fclose's result: false when buffered data could not be written.
    bool close()
    {
        if (!file_)
            return true;
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_ = nullptr;
};

bool seekto(std::FILE* file, std::uint64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Re-codes frames of one input into its channels of the output frame.
// B bytes per sample, C channels in the input (1 = mono, fed to both of its pair).
template <int B, int C>
void recodeslot(const std::uint8_t* in, std::size_t frames, std::uint8_t* out, std::size_t outstride)
{
    constexpr int outchannels = C == 1 ? 2 : C;
    if constexpr (B == 2 && C <= 2) {
        // The common case, 16 bits: swap the bytes of each half of a 32-bit word,
        // which is the same on hosts of either byte order.
        for (std::size_t f = 0; f < frames; ++f, in += 2 * C, out += outstride) {
            if constexpr (C == 2) {
                std::uint32_t word;
                std::memcpy(&word, in, 4);
                word = ((word & 0x00FF00FFu) << 8) | ((word >> 8) & 0x00FF00FFu);
                std::memcpy(out, &word, 4);
            } else {
                std::uint16_t sample;
                std::memcpy(&sample, in, 2);
                sample = static_cast<std::uint16_t>((sample << 8) | (sample >> 8));
                std::memcpy(out, &sample, 2);
                std::memcpy(out + 2, &sample, 2);
            }
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f, in += B * C, out += outstride) {
        for (int k = 0; k < outchannels; ++k) {
            const std::uint8_t* s = in + (C == 1 ? 0 : k) * B;
            std::uint8_t* d = out + k * B;
            if constexpr (B == 1) {
                d[0] = static_cast<std::uint8_t>(s[0] ^ 0x80);  // unsigned, 128 = zero -> signed
            } else if constexpr (B == 2) {
                d[0] = s[1];
                d[1] = s[0];
            } else {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
    }
}

std::uint64_t swap16x4(std::uint64_t word)
{
    return ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
}

#if defined(__SSE2__)
// Swaps the two bytes of each of the eight 16-bit lanes.
__m128i swaplanes(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store16(std::uint8_t* p, __m128 x) { _mm_storeu_ps(reinterpret_cast<float*>(p), x); }
__m128 pairs(__m128i x) { return _mm_castsi128_ps(x); }  // four 32-bit lanes, one stereo frame each
#endif

// Swaps the two bytes of every 16-bit sample of a run, sixteen or eight bytes
// at a time (the same on hosts of either byte order).
void swap16(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), swaplanes(load16(in + i)));
#endif
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = swap16x4(word);
        std::memcpy(out + i, &word, 8);
    }
    for (; i + 2 <= size; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
}

// N stereo 16-bit inputs (N = 2 or 3) into frames of N pairs, in one pass over
// the output. On little-endian hosts two frames at a time: each input gives one
// 64-bit word of two pairs, and the words are regrouped into output words.
template <int N>
void interleave16(const std::uint8_t* const* in, std::size_t frames, std::uint8_t* out)
{
    static_assert(N == 2 || N == 3);
    std::size_t f = 0;
#if defined(__SSE2__)
    // Four frames at a time; A, B, C are the inputs, each lane one stereo frame.
    for (; f + 4 <= frames; f += 4, out += 16 * N) {
        const __m128i a = swaplanes(load16(in[0] + 4 * f));
        const __m128i b = swaplanes(load16(in[1] + 4 * f));
        if constexpr (N == 2) {
            store16(out, pairs(_mm_unpacklo_epi32(a, b)));       // A0 B0 A1 B1
            store16(out + 16, pairs(_mm_unpackhi_epi32(a, b)));  // A2 B2 A3 B3
        } else {
            const __m128i c = swaplanes(load16(in[2] + 4 * f));
            const __m128 ablo = pairs(_mm_unpacklo_epi32(a, b));  // A0 B0 A1 B1
            const __m128 abhi = pairs(_mm_unpackhi_epi32(a, b));  // A2 B2 A3 B3
            const __m128 calo = pairs(_mm_unpacklo_epi32(c, a));  // C0 A0 C1 A1
            const __m128 cahi = pairs(_mm_unpackhi_epi32(c, a));  // C2 A2 C3 A3
            const __m128 bclo = pairs(_mm_unpacklo_epi32(b, c));  // B0 C0 B1 C1
            const __m128 bchi = pairs(_mm_unpackhi_epi32(b, c));  // B2 C2 B3 C3
            store16(out, _mm_shuffle_ps(ablo, calo, _MM_SHUFFLE(3, 0, 1, 0)));       // A0 B0 C0 A1
            store16(out + 16, _mm_shuffle_ps(bclo, abhi, _MM_SHUFFLE(1, 0, 3, 2)));  // B1 C1 A2 B2
            store16(out + 32, _mm_shuffle_ps(cahi, bchi, _MM_SHUFFLE(3, 2, 3, 0)));  // C2 A3 B3 C3
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low = 0x00000000FFFFFFFFull;
        constexpr std::uint64_t high = 0xFFFFFFFF00000000ull;
        for (; f + 2 <= frames; f += 2, out += 8 * N) {
            std::uint64_t w[N];
            for (int i = 0; i < N; ++i) {
                std::memcpy(&w[i], in[i] + 4 * f, 8);
                w[i] = swap16x4(w[i]);  // low half: frame f, high half: frame f + 1
            }
            if constexpr (N == 2) {
                const std::uint64_t o[2] = {(w[0] & low) | (w[1] << 32), (w[0] >> 32) | (w[1] & high)};
                std::memcpy(out, o, sizeof o);
            } else {
                const std::uint64_t o[3] = {(w[0] & low) | (w[1] << 32), (w[2] & low) | (w[0] & high),
                                            (w[1] >> 32) | (w[2] & high)};
                std::memcpy(out, o, sizeof o);
            }
        }
    }
    for (; f < frames; ++f, out += 4 * N) {
        for (int i = 0; i < N; ++i) {
            std::uint32_t word;
            std::memcpy(&word, in[i] + 4 * f, 4);
            word = ((word & 0x00FF00FFu) << 8) | ((word >> 8) & 0x00FF00FFu);
            std::memcpy(out + 4 * i, &word, 4);
        }
    }
}

using Recoder = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

template <int B>
Recoder recoderfor(int channels)
{
    switch (channels) {
    case 1: return recodeslot<B, 1>;
    case 2: return recodeslot<B, 2>;
    case 4: return recodeslot<B, 4>;
    default: return recodeslot<B, 6>;
    }
}

Recoder recoderfor(int bytes, int channels)
{
    switch (bytes) {
    case 1: return recoderfor<1>(channels);
    case 2: return recoderfor<2>(channels);
    default: return recoderfor<3>(channels);
    }
}

struct Input {
    std::string path;
    WavInfo info;
    WavSpan span;
    int channels = 0;
    std::uint64_t framebytes = 0;
    std::uint64_t frames = 0;
    File file;
    std::uint64_t left = 0;  // audio bytes not yet read
    std::vector<std::uint8_t> buffer;
    Recoder recode = nullptr;
};

std::string cuttext(const std::string& text)
{
    std::string out = striptrailing(text);
    if (out.size() > vorntextmax)
        out.resize(vorntextmax);
    return out;
}

// The inputs in channel order: the first slot feeds channels 1-2, the second
// 3-4, the third 5-6; each with its probe.
std::vector<Input> arrangeinputs(const CreateJob& job)
{
    std::vector<std::pair<const std::string*, const WavInfo*>> order;
    const bool has1 = !job.wav1.empty(), has2 = !job.wav2.empty(), has3 = !job.wav3.empty();
    if (has2 && has3 && !has1) {
        order = {{&job.wav3, &job.info3}, {&job.wav2, &job.info2}};
    } else {
        if (has1) order.push_back({&job.wav1, &job.info1});
        if (has2) order.push_back({&job.wav2, &job.info2});
        if (has3) order.push_back({&job.wav3, &job.info3});
    }
    std::vector<Input> inputs(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        Input& input = inputs[i];
        input.path = *order[i].first;
        // The probe of the slot, unless the slot now names another file.
        input.info = order[i].second->path == input.path ? *order[i].second : readwavinfo(input.path);
        input.channels = input.info.channels;
    }
    return inputs;
}

// Inputs that cannot be combined, refused before anything is created: the
// refusal, or nullopt when they can. Throws Failure for an input that cannot be read.
std::optional<Created> refuseinputs(const std::vector<Input>& inputs)
{
    for (const Input& input : inputs) {
        if (!input.info.opened)
            throw Failure{input.info.error};
        const std::string name = basename(input.path);
        if (input.channels != 1 && input.channels != 2 && input.channels != 4 && input.channels != 6)
            return refuse("Cannot create from " + name + ": it has " + std::to_string(input.channels) +
                              " channels. Nothing written.",
                          "Not created: " + name + " has " + std::to_string(input.channels) + " channels.");
        if (!input.info.pcm)
            return refuse("Cannot create from " + name + ": its samples are not integer PCM. Nothing written.",
                          "Not created: " + name + " is not integer PCM.");
    }
    if (inputs.size() > 1) {
        for (const Input& input : inputs) {
            if (input.channels == 4 || input.channels == 6) {
                const std::string n = std::to_string(input.channels);
                console("NUMCHAN SETTING ISSUE");
                return refuse("Can only convert " + n + " channel wav into " + n + " channel .vorn. Not add any more wavs.",
                              "Not created: a " + n + " channel wav cannot be combined\nwith other wav files.");
            }
        }
    }
    for (const Input& input : inputs) {
        const WavInfo& first = inputs.front().info;
        if (input.info.samplerate != first.samplerate)
            return refuse("Cannot combine wav files with different sample rates (" +
                              std::to_string(first.samplerate) + " and " + std::to_string(input.info.samplerate) +
                              " Hz). Nothing written.",
                          "Not created: the wav files have different sample rates\n(" +
                              std::to_string(first.samplerate) + " and " + std::to_string(input.info.samplerate) + " Hz).");
        if (input.info.bitdepth != first.bitdepth)
            return refuse("Cannot combine wav files with different bit depths (" + std::to_string(first.bitdepth) +
                              " and " + std::to_string(input.info.bitdepth) + " bits). Nothing written.",
                          "Not created: the wav files have different bit depths\n(" +
                              std::to_string(first.bitdepth) + " and " + std::to_string(input.info.bitdepth) + " bits).");
    }
    const int bitdepth = inputs.front().info.bitdepth;
    if (bytespersample(bitdepth) == 0)
        return refuse("Cannot create a .vorn file with a bit depth of " + std::to_string(bitdepth) +
                          ". Use 8, 16 or 24 bit wav files. Nothing written.",
                      "Not created: a bit depth of " + std::to_string(bitdepth) + " is not supported\n(8, 16 or 24).");
    return std::nullopt;
}

// Where each input's audio is and how many frames it holds; the frames of
// the output (the first input's), with a console line when the lengths differ.
std::uint64_t measureinputs(std::vector<Input>& inputs, int bytes, int manualheader)
{
    for (Input& input : inputs) {
        input.span = wavspan(input.info, manualheader);
        if (input.span.begin > input.span.end)
            throw Failure{"the header length " + std::to_string(input.span.begin) + " is longer than " +
                          basename(input.path)};
        input.framebytes = static_cast<std::uint64_t>(bytes) * static_cast<std::uint64_t>(input.channels);
        input.left = input.span.end - input.span.begin;
        input.frames = (input.left + input.framebytes - 1) / input.framebytes;
        input.recode = recoderfor(bytes, input.channels);
    }
    const std::uint64_t frames = inputs.front().frames;
    if (inputs.size() == 2 && inputs[0].frames != inputs[1].frames)
        console("Error. Your two stereo wav files are of different lengths. Trying to parse anyway.");
    if (inputs.size() == 3 && (inputs[0].frames != inputs[1].frames || inputs[0].frames != inputs[2].frames))
        console("Error. Your stereo wav files are of different lengths. Trying to parse anyway.");
    return frames;
}

// Writes the output file's bytes and reports what it fails to write.
struct OutputFile {
    File& file;
    const std::string& name;

    void write(const std::uint8_t* data, std::size_t size)
    {
        errno = 0;
        if (size != 0 && std::fwrite(data, 1, size, file.get()) != size)
            throw Failure{oserror("could not write", name)};
    }
};

// Copies every frame of the inputs into out, block by block, recoded to
// big-endian and interleaved, with progress a few times a second.
void copyframes(std::vector<Input>& inputs, OutputFile& out, std::uint64_t frames, int bytes, std::size_t outframebytes)
{
    const std::size_t blockframes = std::max<std::size_t>(1, blockbytes / outframebytes);
    std::vector<std::uint8_t> output(blockframes * outframebytes);
    std::uint8_t* const block = output.data();
    const std::uint8_t silence = bytes == 1 ? 0x80 : 0x00;  // a WAV zero
    for (Input& input : inputs)
        input.buffer.resize(blockframes * input.framebytes);

    // 16 bits, the usual case: one input is a plain byte swap, stereo inputs interleave word by word.
    const bool wholeswap = bytes == 2 && inputs.size() == 1 && inputs[0].channels != 1;
    const bool stereo16 = bytes == 2 && inputs.size() > 1 &&
                          std::all_of(inputs.begin(), inputs.end(), [](const Input& i) { return i.channels == 2; });
    auto lastprogress = std::chrono::steady_clock::now();
    int shownpercent = 0;
    for (std::uint64_t done = 0; done < frames;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockframes, frames - done));
        for (Input& input : inputs) {
            const std::size_t want = count * input.framebytes;
            const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(want, input.left));
            errno = 0;
            const std::size_t got = ask == 0 ? 0 : std::fread(input.buffer.data(), 1, ask, input.file.get());
            if (got < ask && std::ferror(input.file.get()))
                throw Failure{oserror("could not read", input.path)};
            input.left -= got;
            if (got < ask)
                input.left = 0;  // the file got shorter since it was probed
            // A shorter input, and the last partial frame, play silence.
            std::fill(input.buffer.begin() + got, input.buffer.begin() + want, silence);
        }
        if (wholeswap) {
            swap16(inputs[0].buffer.data(), count * outframebytes, block);
        } else if (stereo16) {
            const std::uint8_t* from[3] = {};
            for (std::size_t i = 0; i < inputs.size(); ++i)
                from[i] = inputs[i].buffer.data();
            (inputs.size() == 2 ? interleave16<2> : interleave16<3>)(from, count, block);
        } else {
            std::size_t offset = 0;
            for (Input& input : inputs) {
                input.recode(input.buffer.data(), count, block + offset, outframebytes);
                offset += static_cast<std::size_t>(bytes) * (input.channels == 1 ? 2 : input.channels);
            }
        }
        out.write(block, count * outframebytes);
        done += count;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastprogress >= progressevery) {
            lastprogress = now;
            const int percent = static_cast<int>(done * 100 / frames);
            if (percent != shownpercent) {
                shownpercent = percent;
                ui().setprogress(percent);
            }
        }
    }
}

}  // namespace

std::string& customdir1()
{
    static std::string folder;
    return folder;
}

std::string vornoutputname(const std::string& vornname, int channels)
{
    std::string name = striptrailing(vornname);
    const auto dot = name.find('.');
    if (dot != std::string::npos) {
        const auto next = name.find('.', dot + 1);
        if (name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1) == "vorn")
            name = name.substr(0, dot);
    }
    return vornfilename(name, channels);
}

CreateJob createjob(const std::string& vornname)
{
    const CreatorInputs inputs = creatorsnapshot();
    const TrackInfo& texts = trackinfo();
    CreateJob job;
    job.vornname = vornname;
    job.wav1 = inputs.filewav1;
    job.wav2 = inputs.filewav2;
    job.wav3 = inputs.filewav3;
    job.samplerate = inputs.sampleratewav1;
    job.bitdepth = inputs.bitdepthwav1;
    job.headsizewav = inputs.headsizewav1;
    job.track = texts.tracknamec;
    job.artist = texts.artistnamec;
    job.album = texts.albumnamec;
    job.trnum = texts.tracknumc;
    job.year = texts.yearnumc;
    job.info1 = inputs.wavinfo1;
    job.info2 = inputs.wavinfo2;
    job.info3 = inputs.wavinfo3;
    job.manualheader = inputs.manualheader;
    job.outdir = customdir1();
    return job;
}

namespace {

// What one creation writes, settled before any file is opened.
struct Plan {
    std::string prefix;  // the output folder with its slash; "" = the working directory
    std::string filename, outpath;
    int bitdepth = 0, bytes = 0, outchannels = 0;
    std::uint32_t samplerate = 0;
    std::uint64_t frames = 0;
    std::size_t outframebytes = 0;
};

// The output's format, name and length from the accepted inputs.
Plan planoutput(const CreateJob& job, std::vector<Input>& inputs, const std::string& prefix)
{
    Plan plan;
    plan.prefix = prefix;
    plan.bitdepth = inputs.front().info.bitdepth;
    plan.samplerate = inputs.front().info.samplerate;
    plan.bytes = bytespersample(plan.bitdepth);
    plan.outchannels = inputs.size() == 1 ? (inputs[0].channels >= 4 ? inputs[0].channels : 2)
                                          : 2 * static_cast<int>(inputs.size());

    const std::string trimmed = striptrailing(job.vornname);
    if (trimmed.empty()) {
        console("You did not specify a name for your .vorn file.");
        console("Exporting as blank." + std::to_string(plan.outchannels) + ".vorn.");
    }
    plan.filename = vornoutputname(trimmed, plan.outchannels);
    plan.outpath = prefix + plan.filename;
    console(plan.outpath);

    plan.frames = measureinputs(inputs, plan.bytes, job.manualheader);
    plan.outframebytes = static_cast<std::size_t>(plan.bytes) * plan.outchannels;
    return plan;
}

// The header of the planned file, with the five texts when any is set.
VornHeader planheader(const Plan& plan, const std::array<std::string, 5>& texts, bool meta)
{
    VornHeader header;
    header.channels = static_cast<std::uint32_t>(plan.outchannels);
    header.bitdepth = static_cast<std::uint16_t>(plan.bitdepth);
    header.samplerate = plan.samplerate;
    header.datasize = plan.frames * plan.outframebytes;
    if (meta) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            header.tags.push_back(VornTag{std::string(vornknownids[i]), texts[i]});
            console(texts[i]);
        }
    }
    return header;
}

// Opens every input at its first sample, before the first byte is written.
void openinputs(std::vector<Input>& inputs)
{
    for (Input& input : inputs) {
        errno = 0;
        if (!input.file.open(input.path, "rb"))
            throw Failure{oserror("could not open", input.path)};
        if (!seekto(input.file.get(), input.span.begin))
            throw Failure{oserror("could not read", input.path)};
    }
}

// Writes the file under a hidden temporary name and renames it when whole.
// temppath names the partial file while one exists, for the caller to remove.
void writeoutput(std::vector<Input>& inputs, const Plan& plan, const std::vector<std::uint8_t>& head,
                 const std::string& outdir, std::string& temppath)
{
    static std::atomic<unsigned> serial{0};
    temppath = plan.prefix + "." + plan.filename + "." + std::to_string(tovrin_getpid()) + "-" +
               std::to_string(serial.fetch_add(1)) + ".part";
    File out;
    errno = 0;
    if (!out.open(temppath, "wbx"))
        throw Failure{oserror("could not create a file in", outdir.empty() ? std::string(".") : outdir)};
    ui().setlabel(Label::labelcreated2, "Creating, please wait.");
    ui().setprogress(0);

    OutputFile output{out, plan.filename};
    output.write(head.data(), head.size());

    copyframes(inputs, output, plan.frames, plan.bytes, plan.outframebytes);
    for (Input& input : inputs)
        input.file.close();
    errno = 0;
    if (!out.close())
        throw Failure{oserror("could not write", plan.filename)};
    std::error_code code;
    std::filesystem::rename(temppath, plan.outpath, code);
    if (code)
        throw Failure{"could not rename the finished file to " + plan.outpath + ": " + code.message()};
    temppath.clear();
}

Created reportcreated(const Plan& plan)
{
    console("File exported as " + plan.filename + " with " + std::to_string(plan.outchannels) + " channels");
    ui().setprogress(-1);
    ui().setlabel(Label::labelcreated1, ".vorn file exported as:\n\n" + plan.filename + "\n" +
                                            std::to_string(plan.samplerate) + ", " + std::to_string(plan.bitdepth) +
                                            "bits\nNumber of channels: " + std::to_string(plan.outchannels) + ".0");
    ui().setlabel(Label::labelcreated2, "");
    return Created{true, plan.outpath, {}};
}

// Every file is closed by now; no partial file stays behind.
Created reportfailure(const std::string& temppath, const std::string& reason)
{
    if (!temppath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temppath, ignored);
    }
    console("Creating the .vorn file failed: " + reason);
    ui().setprogress(-1);
    ui().setlabel(Label::labelcreated2, "Failed: " + reason, Tone::warning);
    return Created{false, {}, reason};
}

}  // namespace

Created createvorn(const CreateJob& job)
{
    std::string temppath;
    std::string reason;
    try {
        // Track info: five texts, or none at all.
        const std::array<std::string, 5> texts = {cuttext(job.track), cuttext(job.artist), cuttext(job.album),
                                                  cuttext(job.year), cuttext(job.trnum)};
        const bool meta = std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); });
        console(meta ? "meta true" : "meta false");

        console(job.outdir + "customdir");
        const std::string prefix = job.outdir.empty() ? std::string() : job.outdir + "/";
        console(prefix + " cdirtime");

        if (job.wav1.empty() && job.wav2.empty() && job.wav3.empty()) {
            console("Error. Please select 1 to 3 .wav files to create your .vorn file.");
            console("They should each be the same exact size");
            ui().setlabel(Label::labelcreatormessage, "Please select 1 to 3 .wav files first.", Tone::warning);
            return Created{false, {}, "no wav files selected"};
        }

        std::vector<Input> inputs = arrangeinputs(job);
        if (const std::optional<Created> refused = refuseinputs(inputs))
            return *refused;
        const Plan plan = planoutput(job, inputs, prefix);
        const std::vector<std::uint8_t> head = encodeheader(planheader(plan, texts, meta));
        openinputs(inputs);
        writeoutput(inputs, plan, head, job.outdir, temppath);
        return reportcreated(plan);
    } catch (const Failure& failure) {
        reason = failure.reason;
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown error";
    }
    return reportfailure(temppath, reason);
}

}  // namespace tovrin
