#include "creator/wavprobe.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/ui.h"
#include "creator/soundfileinput.h"

namespace tovrin {
namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

int le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

bool isid(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Four printable characters, as every chunk id is.
bool looksid(const std::uint8_t* p)
{
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// The sub-format of an extensible WAV holding integer PCM.
constexpr std::uint8_t pcmsubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads n bytes at offset; whatever lies past the end of the file reads as 0.
// A read that fails reads as 0 too, and is kept in error() for the probe to
// refuse the file with: its zeros are not the file's fields.
class Reader {
public:
    Reader(std::FILE* in, std::uint64_t size) : in_(in), size_(size) {}
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n)
    {
        std::fill(out, out + n, 0);
        if (offset >= size_) return;
        const std::uint64_t have = std::min<std::uint64_t>(n, size_ - offset);
        if (!seekfile(in_, offset)) {
            fail();
            return;
        }
        const std::size_t got = readall(in_, out, static_cast<std::size_t>(have));
        if (got < have && std::ferror(in_)) {
            fail();
            std::fill(out, out + n, 0);
        }
    }
    const std::string& error() const { return error_; }

private:
    void fail()
    {
        if (error_.empty()) error_ = std::strerror(errno);
        std::clearerr(in_);
    }

    std::FILE* in_;
    std::uint64_t size_;
    std::string error_;
};

std::string flag(bool value) { return value ? "True" : "False"; }

// Where the walk of the chunks found "fmt " and "data".
struct Chunks {
    std::uint64_t fmtpos = 12;  // where "fmt " should be; read from there when it is nowhere
    std::uint64_t datapos = 0;
    std::uint32_t datasize = 0;
    std::uint64_t ds64size = 0;  // the 64-bit data size of an RF64/BW64 file's "ds64" chunk; 0 = none
};

// Opens path (a regular file only, never waiting on a pipe) and measures it;
// false (with info.error) when it cannot be read.
bool openwav(InFile& in, WavInfo& info)
{
    std::string reason;
    in.reset(fopenregular(info.path, reason));
    if (!in) {
        info.error = "Could not open " + info.path + ": " + reason;
        return false;
    }
    struct stat status {};
    if (fstat(fileno(in.get()), &status) == 0)
        info.filesize = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    info.opened = true;
    return true;
}

// Walks the chunks after "WAVE" up to the data chunk.
Chunks walkchunks(Reader& reader, WavInfo& info)
{
    Chunks found;
    // Real files have a handful of chunks; a broken one could have millions.
    constexpr int chunklimit = 10000;
    int walked = 0;
    for (std::uint64_t pos = 12; pos + 8 <= info.filesize && walked < chunklimit; ++walked) {
        std::uint8_t chunk[8];
        reader.read(pos, chunk, sizeof chunk);
        const std::uint32_t size = le32(chunk + 4);
        if (isid(chunk, "fmt ") && !info.fmtfound) {
            info.fmtfound = true;
            info.fmtfirst = pos == 12;
            found.fmtpos = pos;
        } else if (isid(chunk, "ds64") && size >= 16) {
            std::uint8_t sizes[16];  // the RIFF size, then the data size
            reader.read(pos + 8, sizes, sizeof sizes);
            found.ds64size = std::uint64_t{le32(sizes + 8)} | (std::uint64_t{le32(sizes + 12)} << 32);
        } else if (isid(chunk, "data")) {
            info.datafound = true;
            found.datapos = pos;
            found.datasize = size;
            break;
        }
        pos += 8 + std::uint64_t{size} + (size & 1);
        if (size & 1) {
            // Some writers leave out the pad byte after an odd-sized chunk. Then
            // the next id starts one byte early: take it there when no id starts
            // after the pad (a real pad byte is zero, so never starts an id).
            std::uint8_t padded[4], unpadded[5];
            reader.read(pos - 1, unpadded, sizeof unpadded);
            std::copy(unpadded + 1, unpadded + 5, padded);
            if (looksid(unpadded) && (!looksid(padded) || isid(unpadded, "data") || isid(unpadded, "fmt "))) --pos;
        }
    }
    return found;
}

// id, size, then the WAVEFORMATEX fields and the extensible ones.
void readformat(Reader& reader, std::uint64_t fmtpos, WavInfo& info)
{
    std::uint8_t fmt[48];
    reader.read(fmtpos, fmt, sizeof fmt);
    info.fmtsize = le32(fmt + 4);
    info.formattag = le16(fmt + 8);
    info.channels = le16(fmt + 10);
    info.samplerate = le32(fmt + 12);
    info.blockalign = le16(fmt + 20);
    info.bitdepth = le16(fmt + 22);
    const bool extensiblepcm =
        info.formattag == 0xFFFE && info.fmtsize >= 40 && std::memcmp(fmt + 32, pcmsubformat, sizeof pcmsubformat) == 0;
    info.pcm = info.formattag == 1 || extensiblepcm;
}

// Where the samples start and end.
void placedata(const Chunks& found, WavInfo& info)
{
    const std::int64_t extra = static_cast<std::int64_t>(info.fmtsize) - 16;
    if (info.datafound) {
        info.headsize = found.datapos + 8;
        info.datadirect = info.fmtfirst && found.datapos == found.fmtpos + 8 + info.fmtsize + (info.fmtsize & 1);
    } else {
        info.headsize = static_cast<std::uint64_t>(std::max<std::int64_t>(44 + extra, 0));
    }
    // RF64 and BW64 files give the size in their "ds64" chunk and all ones here.
    const bool from64 = found.datasize == 0xFFFFFFFFu && found.ds64size != 0;
    const std::uint64_t datasize = from64 ? found.ds64size : found.datasize;
    const bool plausible = info.datafound && datasize != 0 && datasize != 0xFFFFFFFFu && datasize <= info.filesize &&
                           info.headsize <= info.filesize - datasize;
    info.dataend = plausible ? info.headsize + datasize : info.filesize;
    // Audio of 4 GiB or more does not fit the 32-bit size, and writers that do
    // not switch to RF64 keep only its low 32 bits: the data then ends a whole
    // number of 4 GiB further on, never 4 GiB before the end of the file.
    constexpr std::uint64_t wrap = std::uint64_t{1} << 32;
    while (plausible && !from64 && info.filesize - info.dataend >= wrap) info.dataend += wrap;
}

}  // namespace

WavInfo readwavinfo(const std::string& path)
{
    WavInfo info;
    info.path = path;
    InFile in;
    if (!openwav(in, info)) return info;
    Reader reader(in.get(), info.filesize);

    std::uint8_t riff[12];
    reader.read(0, riff, sizeof riff);
    info.riffsize = le32(riff + 4);

    const Chunks found = walkchunks(reader, info);
    readformat(reader, found.fmtpos, info);
    placedata(found, info);
    if (!reader.error().empty()) {
        info.opened = false;
        info.error = "Could not read " + path + ": " + reader.error();
    }
    return info;
}

WavSpan wavspan(const WavInfo& info, int manualheader)
{
    WavSpan span{info.headsize, info.dataend};
    if (manualheader > 0 && !info.soundfile) {
        span.begin = static_cast<std::uint64_t>(manualheader);
        // An override is for headers the probe got wrong; then the data chunk's
        // end is no better, unless it still lies beyond the override.
        if (span.end <= span.begin) span.end = info.filesize;
    }
    return span;
}

CreatorInputs& creatorinputs()
{
    static CreatorInputs inputs;
    return inputs;
}

std::mutex& creatorlock()
{
    static std::mutex lock;
    return lock;
}

CreatorInputs creatorsnapshot()
{
    std::scoped_lock hold(creatorlock());
    return creatorinputs();
}

void wavnotchosen() { console("No file selected"); }

namespace {

// Says under Create why a file was not imported; for a file probed in a group,
// adds it to the group's refusals instead.
void notimported(const std::string& text, std::vector<std::string>* refusals)
{
    if (refusals)
        refusals->push_back(text);
    else
        ui().setlabel(Label::labelcreatormessage, text, Tone::warning);
}

// Writes what the probe found; false (after saying why) when the file is refused.
bool acceptwav(const std::string& path, const WavInfo& info, std::vector<std::string>* refusals)
{
    if (!info.soundfile) console(std::to_string(info.riffsize) + " sizechunk");
    if (!info.fmtfirst) {
        console("Problem with your wave file header. Attempting anyway");
        ui().infobox("Error", "Problem with your wav file. Attempting anyway");
    }
    if (!info.soundfile) console(std::to_string(info.fmtsize) + " fmtsize");
    console("Number of channels: " + std::to_string(info.channels));
    const int channels = info.channels;
    if (channels != 1 && channels != 2 && channels != 4 && channels != 6) {
        console("Cannot import wav with more than 4 channels.");
        // The slot keeps its file: without a word on the tab the choice would
        // seem to have gone unnoticed.
        notimported("Not imported: " + std::filesystem::path(path).filename().string() + " has " +
                        std::to_string(channels) + " channels.\nUse files of 1, 2, 4 or 6 channels.",
                    refusals);
        return false;
    }
    console("Sample rate: " + std::to_string(info.samplerate));
    console(std::to_string(info.blockalign) + " block align");
    console("Bit depth: " + std::to_string(info.bitdepth));
    if (const std::string refusal = soundfilerefusal(info); !refusal.empty()) {
        const std::string name = std::filesystem::path(path).filename().string();
        console("Cannot import " + name + ": " + refusal + ". Convert it to 8, 16 or 24 bit PCM first.");
        notimported("Not imported: " + name + ": " + refusal + ".\nConvert it to 8, 16 or 24 bit PCM first.", refusals);
        return false;
    }
    if (!info.pcm) {
        // Float, mu-law or compressed samples would be re-coded into noise.
        char tag[8];
        std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(info.formattag));
        const std::string name = std::filesystem::path(path).filename().string();
        console("Cannot import " + name + ": its samples are not integer PCM (format tag " + tag +
                "). Convert it to 8, 16 or 24 bit PCM first.");
        notimported("Not imported: " + name + " is not integer PCM.\nConvert it to 8, 16 or 24 bit PCM first.",
                    refusals);
        return false;
    }
    if (info.datafound && !info.datadirect) console("Header length is: " + std::to_string(info.headsize));
    if (!info.datafound)
        ui().infobox("Alert",
                     "Could not determine the header length of your wav file.\n"
                     "Attempting to read as 44 byte header depending on fmt length");
    if (!info.soundfile) console(std::to_string(info.headsize) + " byte header detected");
    return true;
}

// What the slot's label and the closing lines show, as stored.
struct Stored {
    bool quadro = false;
    bool hexa = false;
    int shown = 0;  // the header length in use
};

// Puts an accepted file into slot chooser and the shared set, and shows it in
// the slot's label, under the lock: of two probes for one slot the label shows
// the one stored last. nullopt, with nothing stored, when a later choice for the
// slot holds a newer ticket.
std::optional<Stored> storewav(int chooser, const std::string& path, const WavInfo& info, unsigned ticket)
{
    const int channels = info.channels;
    std::scoped_lock hold(creatorlock());
    CreatorInputs& inputs = creatorinputs();
    if (inputs.probetickets[chooser - 1] != ticket) return std::nullopt;
    inputs.quadro = channels == 4;
    inputs.hexa = channels == 6;
    const bool mono = channels == 1;
    (chooser == 1 ? inputs.file1mono : chooser == 2 ? inputs.file2mono : inputs.file3mono) = mono;
    (chooser == 1 ? inputs.filewav1 : chooser == 2 ? inputs.filewav2 : inputs.filewav3) = path;
    (chooser == 1 ? inputs.wavinfo1 : chooser == 2 ? inputs.wavinfo2 : inputs.wavinfo3) = info;
    inputs.sampleratewav1 = static_cast<int>(info.samplerate);
    inputs.bitdepthwav1 = info.bitdepth;
    inputs.headsizewav1 = static_cast<int>(std::min<std::uint64_t>(info.headsize, 0x7FFFFFFF));
    if (inputs.manualheader > 0 && !info.soundfile)
        console("However, using custom header length of: " + std::to_string(inputs.manualheader));
    const Stored stored{inputs.quadro, inputs.hexa,
                        inputs.manualheader > 0 ? inputs.manualheader : inputs.headsizewav1};
    const Label label = chooser == 1 ? Label::labelwav11 : chooser == 2 ? Label::labelwav22 : Label::labelwav32;
    ui().setlabel(label, "Selected wav file:\n" + std::filesystem::path(path).filename().string() +
                             "\nNumber of Chan: " + std::to_string(info.channels) + "\n" +
                             std::to_string(info.samplerate) + ", " + std::to_string(info.bitdepth) +
                             "bits\nHeader length: " + (info.soundfile ? "n/a" : std::to_string(stored.shown)) + "\n");
    return stored;
}

}  // namespace

unsigned probeticket(int chooser)
{
    if (chooser < 1 || chooser > 3) return 0;
    std::scoped_lock hold(creatorlock());
    return ++creatorinputs().probetickets[chooser - 1];
}

namespace {

// One probe. Alone (refusals null) it says under Create why a file is refused,
// and clears that message when a file is taken; in a group it only gathers
// its refusal, the group showing them all when it is done.
bool probeone(int chooser, const std::string& path, unsigned ticket, std::vector<std::string>* refusals)
{
    try {
        if (chooser < 1 || chooser > 3) return false;
        const WavInfo info = readinputinfo(path);
        if (!info.opened) {
            console(info.error);
            notimported("Not imported: " + info.error, refusals);
            return false;
        }
        if (!acceptwav(path, info, refusals)) return false;
        const std::optional<Stored> stored = storewav(chooser, path, info, ticket);
        if (!stored) {
            console(std::filesystem::path(path).filename().string() + " not put in slot " + std::to_string(chooser) +
                    ": another file was chosen for it since");
            return false;
        }
        if (!refusals) ui().setlabel(Label::labelcreatormessage, "");
        console("Quadro = " + flag(stored->quadro));
        console("Hexa = " + flag(stored->hexa));
        return true;
    } catch (const std::exception& error) {
        console(std::string("Could not read the wav file: ") + error.what());
    } catch (...) {
        console("Could not read the wav file.");
    }
    return false;
}

}  // namespace

const std::vector<std::string>& stemextensions()
{
    static const std::vector<std::string> extensions{".wav", ".flac", ".aif", ".aiff", ".aifc",
                                                     ".w64", ".caf",  ".ogg", ".oga",  ".opus"};
    return extensions;
}

bool wavprobe(int chooser, const std::string& path) { return wavprobe(chooser, path, probeticket(chooser)); }

bool wavprobe(int chooser, const std::string& path, unsigned ticket)
{
    return probeone(chooser, path, ticket, nullptr);
}

void wavprobegroup(const std::vector<std::pair<int, std::string>>& inputs, const std::vector<unsigned>& tickets)
{
    std::vector<std::string> refusals;
    for (std::size_t i = 0; i < inputs.size() && i < tickets.size(); ++i)
        probeone(inputs[i].first, inputs[i].second, tickets[i], &refusals);
    std::string text;
    for (const std::string& refusal : refusals) text += (text.empty() ? "" : "\n") + refusal;
    ui().setlabel(Label::labelcreatormessage, text, refusals.empty() ? Tone::normal : Tone::warning);
}

}  // namespace tovrin
