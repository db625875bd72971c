// Writing the audio of a .vorn file to a standard sound file (WAV, FLAC, W64,
// AIFF, CAF) through libsndfile, with speaker positions and track info.
//
// Speaker positions of the file channels, as the players route them:
//   1 front left, 2 front right                 (2.0)
//   3 back left, 4 back right                   (4.0 and 6.0)
//   5 side left, 6 side right                   (6.0)
// A WAV carries them as the WAVE_FORMAT_EXTENSIBLE channel mask (0x3, 0x33,
// 0x633), FLAC as the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, AIFF and CAF
// as a channel layout chunk for 2.0 and 4.0 (libsndfile knows no layout tag for
// this 6.0); W64 as libsndfile writes it carries none.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

enum class ExportFormat { wav, flac, w64, aiff, caf };

// "wav", "flac", "w64", "aiff", "caf"; nullopt for anything else.
std::optional<ExportFormat> exportformatnamed(std::string_view name);
// From a file name's extension (.wav, .flac, .w64, .aif/.aiff/.aifc, .caf; any case).
std::optional<ExportFormat> exportformatfor(const std::string& path);
std::string_view exportformatname(ExportFormat format);

// The position of file channel (1-based) in a file of channels channels ("" when
// the layout has none: channel counts other than 2, 4 and 6).
std::string_view speakerposition(int channel, int channels);

struct ExportJob {
    std::string input;   // the .vorn file
    std::string output;  // the file to write; an existing one is replaced only on success
    ExportFormat format = ExportFormat::wav;
    int bits = 0;           // 0 = the file's own; 16, 24, or 32 for 32-bit float
    bool positions = true;  // store the speaker positions
    // Raised by another thread to stop the writing: the temporary file goes and
    // the reason is "interrupted". nullptr: never.
    const std::atomic<bool>* interrupted = nullptr;
    // >= 0: the file goes to this descriptor as it is written (a pipe: never
    // sought back), not to output; see unstreamable.
    int stream = -1;
};

struct Exported {
    bool ok = false;
    std::string path;
    std::string reason;  // why nothing was written
};

// Writes the samples from the header length to the end of the file (whole frames,
// as the players play them) into a temporary file in the output's folder and
// renames it into place when complete; on failure the temporary file goes and an
// existing output stays as it was. 8-bit audio goes into WAV and W64 as unsigned
// bytes. Progress goes to ui().setprogress. Never throws.
//
// With job.stream, no file is made: WAV, W64 and CAF are the bytes the same
// export to a file holds (the library runs twice over the samples, the first
// time for the finished header); FLAC goes through libFLAC's encoder with the
// frame count up front, its MD5 sum and frame sizes left zero.
Exported exportvorn(const ExportJob& job);

// Why the format cannot be written to a stream; nullopt when it can.
std::optional<std::string> unstreamable(ExportFormat format);

}  // namespace tovrin
