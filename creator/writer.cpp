#include "creator/writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "core/files.h"
#include "core/outputfile.h"
#include "core/ui.h"
#include "creator/soundfileinput.h"
#include "creator/trackinfo.h"
#include "format/recode.h"
#include "format/vorn.h"

namespace tovrin {
namespace {

constexpr std::size_t blockbytes = std::size_t{256} << 10;  // output written per step
constexpr std::size_t maxfilename = 255;                    // bytes in a folder entry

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
    // An input: a regular file, opened without waiting on a pipe or device.
    bool openinput(const std::string& path, std::string& reason)
    {
        file_ = fopenregular(path, reason);
        return file_ != nullptr;
    }
    std::FILE* get() const { return file_; }
    // fclose's result: false when buffered data could not be written.
    bool close()
    {
        if (!file_) return true;
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_ = nullptr;
};

struct Input {
    std::string path;
    WavInfo info;
    WavSpan span;
    int channels = 0;
    std::uint64_t framebytes = 0;
    std::uint64_t frames = 0;
    File file;
    std::unique_ptr<SoundFileReader> decoder;  // inputs that are not WAV
    std::uint64_t left = 0;                    // audio bytes not yet read
    std::vector<std::uint8_t> buffer;
};

std::string cuttext(const std::string& text)
{
    std::string out = striptrailing(text);
    if (out.size() > vorntextmax) out.resize(vorntextmax);
    return out;
}

// Whether two probes of a file find the same audio in the same place: a slot
// shows what its file held when it was chosen, and only that is written.
bool sameaudio(const WavInfo& a, const WavInfo& b)
{
    return a.channels == b.channels && a.samplerate == b.samplerate && a.bitdepth == b.bitdepth && a.pcm == b.pcm &&
           a.formattag == b.formattag && a.headsize == b.headsize && a.dataend == b.dataend &&
           a.soundfile == b.soundfile && a.soundformat == b.soundformat;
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
        // Read again now: the file may have been written over since it was chosen.
        input.info = readinputinfo(input.path);
        const WavInfo& chosen = *order[i].second;
        if (chosen.path == input.path && chosen.opened && input.info.opened && !sameaudio(chosen, input.info))
            throw JobFailure{basename(input.path) + " changed since it was chosen. Open it again."};
        input.channels = input.info.channels;
    }
    return inputs;
}

// Inputs that cannot be combined, refused before anything is created: the
// refusal, or nullopt when they can. Throws JobFailure for an input that cannot be read.
std::optional<Created> refuseinputs(const std::vector<Input>& inputs)
{
    for (const Input& input : inputs) {
        if (!input.info.opened) throw JobFailure{input.info.error};
        const std::string name = basename(input.path);
        if (input.channels != 1 && input.channels != 2 && input.channels != 4 && input.channels != 6)
            return refuse("Cannot create from " + name + ": it has " + std::to_string(input.channels) +
                              " channels. Nothing written.",
                          "Not created: " + name + " has " + std::to_string(input.channels) + " channels.");
        if (!input.info.pcm)
            return refuse("Cannot create from " + name + ": its samples are not integer PCM. Nothing written.",
                          "Not created: " + name + " is not integer PCM.");
        // What no player or export could take is not made at all.
        if (!vornrateok(input.info.samplerate))
            return refuse(
                "Cannot create from " + name + ": " + unsupportedrate(input.info.samplerate) + ". Nothing written.",
                "Not created: " + name + " has an " + unsupportedrate(input.info.samplerate) + ".");
    }
    if (inputs.size() > 1) {
        for (const Input& input : inputs) {
            if (input.channels == 4 || input.channels == 6) {
                const std::string n = std::to_string(input.channels);
                console("NUMCHAN SETTING ISSUE");
                return refuse(
                    "Can only convert " + n + " channel wav into " + n + " channel .vorn. Not add any more wavs.",
                    "Not created: a " + n + " channel wav cannot be combined\nwith other wav files.");
            }
        }
    }
    for (const Input& input : inputs) {
        const WavInfo& first = inputs.front().info;
        if (input.info.samplerate != first.samplerate)
            return refuse("Cannot combine wav files with different sample rates (" + std::to_string(first.samplerate) +
                              " and " + std::to_string(input.info.samplerate) + " Hz). Nothing written.",
                          "Not created: the wav files have different sample rates\n(" +
                              std::to_string(first.samplerate) + " and " + std::to_string(input.info.samplerate) +
                              " Hz).");
        if (input.info.bitdepth != first.bitdepth)
            return refuse("Cannot combine wav files with different bit depths (" + std::to_string(first.bitdepth) +
                              " and " + std::to_string(input.info.bitdepth) + " bits). Nothing written.",
                          "Not created: the wav files have different bit depths\n(" + std::to_string(first.bitdepth) +
                              " and " + std::to_string(input.info.bitdepth) + " bits).");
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
            throw JobFailure{"the header length " + std::to_string(input.span.begin) + " is longer than " +
                             basename(input.path)};
        input.framebytes = static_cast<std::uint64_t>(bytes) * static_cast<std::uint64_t>(input.channels);
        input.left = input.span.end - input.span.begin;
        input.frames = (input.left + input.framebytes - 1) / input.framebytes;
    }
    const std::uint64_t frames = inputs.front().frames;
    if (inputs.size() == 2 && inputs[0].frames != inputs[1].frames)
        console("Error. Your two stereo wav files are of different lengths. Trying to parse anyway.");
    if (inputs.size() == 3 && (inputs[0].frames != inputs[1].frames || inputs[0].frames != inputs[2].frames))
        console("Error. Your stereo wav files are of different lengths. Trying to parse anyway.");
    return frames;
}

// Copies every frame of the inputs into out, block by block, recoded to
// big-endian and interleaved, with progress a few times a second. Returns the
// frames written: fewer than frames when the first input is decoded and its
// audio ends before the length its header gave.
std::uint64_t copyframes(std::vector<Input>& inputs, OutputFile& out, ProgressTicker& progress, std::uint64_t frames,
                         int bytes, std::size_t outframebytes, const std::atomic<bool>* interrupted)
{
    const std::size_t blockframes = std::max<std::size_t>(1, blockbytes / outframebytes);
    std::vector<std::uint8_t> output(blockframes * outframebytes);
    std::uint8_t* const block = output.data();
    const std::uint8_t silence = bytes == 1 ? 0x80 : 0x00;  // a WAV zero
    for (Input& input : inputs) input.buffer.resize(blockframes * input.framebytes);

    std::vector<int> channels;
    const std::uint8_t* from[3] = {};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        channels.push_back(inputs[i].channels);
        from[i] = inputs[i].buffer.data();
    }
    const Recoder recoder(bytes, channels);
    for (std::uint64_t done = 0; done < frames;) {
        stopifinterrupted(interrupted);
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockframes, frames - done));
        bool ended = false;  // the first input's audio ended in this block
        for (Input& input : inputs) {
            const std::size_t want = count * input.framebytes;
            const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(want, input.left));
            errno = 0;
            std::size_t got = 0;
            bool read = true;
            if (ask > 0 && input.decoder)
                got = input.decoder->read(input.buffer.data(), ask);
            else if (ask > 0)
                read = readfd(fileno(input.file.get()), input.buffer.data(), ask, got);
            if (got < ask && input.decoder && input.decoder->failed())
                throw JobFailure{"could not read " + input.path + ": " + input.decoder->error()};
            if (!read) throw JobFailure{oserror("could not read", input.path)};
            // The span was measured on the file when it was chosen: less now
            // means it was cut short since, and its silence would pass for music.
            if (got < ask && !input.decoder)
                throw JobFailure{"could not read " + input.path + ": the file got shorter"};
            input.left -= got;
            if (got < ask) {
                input.left = 0;  // a decoder found fewer frames than its container said
                // The output is as long as the first input: padding it with
                // silence up to a length the header only claimed (for an
                // unfinished or damaged file, up to terabytes) would pass for music.
                if (&input == &inputs.front()) {
                    count = got / input.framebytes;
                    ended = true;
                }
            }
            // A shorter input, and the last partial frame, play silence.
            std::fill(input.buffer.begin() + got, input.buffer.begin() + want, silence);
        }
        recoder.run(from, count, block);
        out.write(block, count * outframebytes);
        done += count;
        if (ended) return done;
        progress.at(done);
    }
    return frames;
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
    plan.outchannels =
        inputs.size() == 1 ? (inputs[0].channels >= 4 ? inputs[0].channels : 2) : 2 * static_cast<int>(inputs.size());

    const std::string trimmed = striptrailing(job.vornname);
    if (trimmed.empty()) {
        console("You did not specify a name for your .vorn file.");
        console("Exporting as blank." + std::to_string(plan.outchannels) + ".vorn.");
    }
    plan.filename = vornoutputname(trimmed, plan.outchannels);
    plan.outpath = prefix + plan.filename;
    console(plan.outpath);
    // Said as what it is: creating the partial file would fail with the
    // system's "File name too long" for the folder.
    if (plan.filename.size() > maxfilename)
        throw JobFailure{"the file name would be " + std::to_string(plan.filename.size()) +
                         " bytes long, more than the " + std::to_string(maxfilename) +
                         " a file name may have; choose a shorter name"};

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
        if (input.info.soundfile) {
            input.decoder = std::make_unique<SoundFileReader>();
            if (!input.decoder->open(input.info)) throw JobFailure{input.decoder->error()};
            continue;
        }
        std::string why;
        if (!input.file.openinput(input.path, why)) throw JobFailure{"could not open " + input.path + ": " + why};
        // Read from the descriptor in whole blocks, not through the stream.
        if (::lseek(fileno(input.file.get()), static_cast<off_t>(input.span.begin), SEEK_SET) < 0)
            throw JobFailure{oserror("could not read", input.path)};
    }
}

// The finished file is renamed onto the output path: an input there (a WAV
// that happens to bear the output's name, or a link to it) would be lost.
void refuseinputasoutput(const std::vector<Input>& inputs, const Plan& plan)
{
    for (const Input& input : inputs) {
        std::error_code code;
        if (std::filesystem::equivalent(input.path, plan.outpath, code))
            throw JobFailure{plan.outpath + " is one of the input files; choose another name"};
    }
}

// Writes the file under a hidden temporary name and renames it when whole.
void writeoutput(std::vector<Input>& inputs, const Plan& plan, const std::vector<std::uint8_t>& head,
                 const std::atomic<bool>* interrupted)
{
    OutputFile out(plan.outpath, "a creation", plan.filename);
    out.create();
    ui().setlabel(Label::labelcreated2, "Creating, please wait.");
    ProgressTicker progress(plan.frames);
    out.write(head.data(), head.size());

    const std::uint64_t written =
        copyframes(inputs, out, progress, plan.frames, plan.bytes, plan.outframebytes, interrupted);
    if (written != plan.frames) {
        console(basename(inputs.front().path) + " ends after " + std::to_string(written) +
                " frames, before the length its header gives; the .vorn file ends there too.");
        // The data size in the header written first.
        std::uint8_t size[10];
        putbe10(size, written * plan.outframebytes);
        out.writeat(vorndatasizeoffset, size, sizeof size);
    }
    for (Input& input : inputs) {
        input.file.close();
        input.decoder.reset();
    }
    out.commit(interrupted);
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
Created reportfailure(const std::string& reason)
{
    console("Creating the .vorn file failed: " + reason);
    ui().setprogress(-1);
    ui().setlabel(Label::labelcreated2, "Failed: " + reason, Tone::warning);
    return Created{false, {}, reason};
}

}  // namespace

Created createvorn(const CreateJob& job)
{
    std::optional<Created> done;
    const std::optional<std::string> failed = runjob([&] {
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
            done = Created{false, {}, "no wav files selected"};
            return;
        }

        std::vector<Input> inputs = arrangeinputs(job);
        if ((done = refuseinputs(inputs))) return;
        const Plan plan = planoutput(job, inputs, prefix);
        const std::vector<std::uint8_t> head = encodeheader(planheader(plan, texts, meta));
        refuseinputasoutput(inputs, plan);
        openinputs(inputs);
        writeoutput(inputs, plan, head, job.interrupted);
        done = reportcreated(plan);
    });
    return failed ? reportfailure(*failed) : *done;
}

}  // namespace tovrin
