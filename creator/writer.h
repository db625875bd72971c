// Turns one to three WAV inputs into a .vorn file.
//
// Inputs fill pairs of output channels: the first input channels 1-2, the second
// 3-4, the third 5-6; a mono input feeds both channels of its pair, a single 4- or
// 6-channel input is copied channel for channel. Samples are re-coded from
// little-endian WAV to big-endian .vorn of the same width (8-bit WAV is unsigned
// with 128 as zero) with no resampling or mixing.
#pragma once

#include <atomic>
#include <string>

#include "creator/wavprobe.h"

namespace tovrin {

// The output folder for created files; "" = the working directory. Set by Save
// settings and read when Create is clicked, both on the GUI thread.
std::string& customdir1();

// Everything one creation needs, taken at the moment of the click.
struct CreateJob {
    std::string vornname;
    std::string wav1, wav2, wav3;  // "" = empty slot
    // The shared set of the last probe, as the Create button passes it. The writer
    // itself goes by each input's own probe below, which the refusals keep consistent.
    int samplerate = 0, bitdepth = 0, headsizewav = 46;
    std::string track, artist, album, trnum, year;
    // Each slot's own probe. The inputs are probed again when writing begins; one
    // that no longer holds the same audio there fails the creation.
    WavInfo info1, info2, info3;
    int manualheader = 0;
    std::string outdir;  // customdir1
    // Raised by another thread to stop the writing: the temporary file goes,
    // nothing is written and the reason is "interrupted". nullptr: never.
    const std::atomic<bool>* interrupted = nullptr;
};

// Gathers CreatorInputs, TrackInfo, the manual header override and customdir1.
CreateJob createjob(const std::string& vornname);

struct Created {
    bool ok = false;
    std::string path;    // the file written
    std::string reason;  // why nothing was written
};

// Writes "<name>.<channels>.vorn" into the output folder, through a temporary
// file renamed into place only when complete. Inputs that cannot be combined are
// refused before anything is created (console line and labelcreatormessage);
// a failure later on (unreadable input, full disk, unwritable folder, an
// interruption) removes the temporary file, leaves any existing file alone and
// says why in labelcreated2.
// Progress goes to ui().setprogress a few times a second. Never throws.
Created createvorn(const CreateJob& job);

// "<name>.<channels>.vorn" from a name as typed: trailing blanks dropped, a
// trailing ".vorn" not doubled, "blank" when empty.
std::string vornoutputname(const std::string& vornname, int channels);

}  // namespace tovrin
