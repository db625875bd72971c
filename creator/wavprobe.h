// The WAV inputs of the Creator tab: what each chosen file holds and where its
// samples are.
//
// A WAV file is a RIFF container: "RIFF", size, "WAVE", then chunks of
// id (4 bytes), size (4 bytes, little-endian) and body, each body padded to an
// even length. The probe walks those chunks for "fmt " and "data"; it never
// scans for the letters "data", which may as well sit in a comment.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tovrin {

// What one file's header says. Filled by readwavinfo, which has no side effects.
struct WavInfo {
    std::string path;     // "" = no file
    bool opened = false;  // false: error says why
    std::string error;
    std::uint64_t filesize = 0;
    std::uint32_t riffsize = 0;  // the size after "RIFF", shown only
    bool fmtfirst = false;       // "fmt " is the first chunk after "WAVE"
    bool fmtfound = false;       // a "fmt " chunk was found anywhere
    std::uint32_t fmtsize = 16;  // as read (from offset 16 when no "fmt " was found)
    int formattag = 0;           // 1 PCM, 3 float, 0xFFFE extensible, ...
    bool pcm = false;            // integer PCM: tag 1, or extensible with the PCM sub-format
    int channels = 0;
    std::uint32_t samplerate = 0;
    int blockalign = 0;
    int bitdepth = 0;
    bool datafound = false;       // a "data" chunk was found by the walk
    bool datadirect = false;      // ... right after the "fmt " chunk at the start
    std::uint64_t headsize = 46;  // offset of the first sample
    std::uint64_t dataend = 0;    // offset just past the last byte of audio
    // Not a WAV: read through libsndfile (creator/soundfileinput.h), its format there.
    bool soundfile = false;
    int soundformat = 0;
};

// Reads the header of one WAV file. Fields beyond the end of a short file read
// as 0. Without a data chunk the header length is 44 + (fmt size - 16), as if
// the data followed the fmt chunk. The audio ends where the data chunk says when
// its size is plausible (not 0, not 0xFFFFFFFF, inside the file), else at the end
// of the file.
WavInfo readwavinfo(const std::string& path);

// Where one input's samples are, after the manual header override (0 = none).
// begin may lie past end for a broken file; the writer refuses that.
struct WavSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};
WavSpan wavspan(const WavInfo& info, int manualheader);

// The inputs of the Creator tab. One instance, shared by the probe workers, the
// GUI thread (Create, Save settings) and the command-line tool: read and write
// it only with creatorlock() held, or through creatorsnapshot().
struct CreatorInputs {
    std::string filewav1, filewav2, filewav3;  // "" = empty slot
    bool file1mono = false, file2mono = false, file3mono = false;
    // The shared set, overwritten by every successful probe whatever the slot.
    bool quadro = false;       // the last probed file has 4 channels
    bool hexa = false;         // the last probed file has 6 channels
    int sampleratewav1 = 0;    // sample rate of the last probed file
    int bitdepthwav1 = 0;      // bit depth of the last probed file
    int headsizewav1 = 46;     // where the last probed file's samples start
    std::string wavdir = ".";  // where the WAV chooser starts
    int manualheader = 0;      // bytes to skip in every input instead of its header; 0 = none
    // Each slot's own probe result; the writer reads every input from its own data start.
    WavInfo wavinfo1, wavinfo2, wavinfo3;
    // The last ticket taken for each slot (probeticket).
    unsigned probetickets[3] = {0, 0, 0};
};

// The endings of the file names a slot takes by name (the Sound files filter
// of the chooser, and drops), in lower case: WAV first, then the containers
// read through libsndfile. What a file holds is decided by its content.
const std::vector<std::string>& stemextensions();

CreatorInputs& creatorinputs();
std::mutex& creatorlock();
CreatorInputs creatorsnapshot();

// The logic side of "Open .wav file <chooser>" once a file is chosen: probes path
// for slot chooser (1, 2 or 3), writes the console lines and the slot's label and
// fills CreatorInputs. Returns false when the file was refused (the slot keeps its
// previous file): unreadable, a channel count other than 1, 2, 4 or 6, or not
// integer PCM.
bool wavprobe(int chooser, const std::string& path);

// Each choice of a file for a slot takes a ticket when it is made, and its probe
// stores the file only while no later choice for that slot was made: a slow
// probe (a FLAC file without a length, a slow disk) of an earlier choice never
// replaces a later one. The form above takes its ticket when it starts.
unsigned probeticket(int chooser);
bool wavprobe(int chooser, const std::string& path, unsigned ticket);

// The files of one drop, probed one after another in the order given, each
// (slot, path) with the ticket taken for it when it was dropped. A file refused
// is said under Create together with the others refused, so that a file taken
// after it does not clear what was said about it; when none is refused, that
// message is cleared.
void wavprobegroup(const std::vector<std::pair<int, std::string>>& inputs, const std::vector<unsigned>& tickets);

// The chooser was cancelled.
void wavnotchosen();

}  // namespace tovrin
