// Replacing the running process with a fresh run of the same executable, for
// the back-end switch. POSIX only.
#pragma once

#include <string>
#include <vector>

namespace tovrin {

// The running executable's own path (not looked up on PATH); "" when unknown.
// When the file was replaced after the process started, the path of the file
// there now; ends in " (deleted)" when it was removed and nothing took its place.
std::string runningexecutable();

// Milliseconds between Save and the replacement.
constexpr int restartdelayms = 1500;

// Ends playback, closes the audio library and replaces the process image with
// `executable` run with args (argv[0] is the executable). Every descriptor
// above standard error is made close-on-exec first. Returns only on failure,
// with the reason; the process then goes on as before (playback stays ended,
// the audio library opens again on its next use).
std::string replaceprocess(const std::string& executable, const std::vector<std::string>& args);

// The whole restart after the wait: replaceprocess with the running
// executable; on failure the reason goes to the console and, as a warning, to
// labelsaved.
void restartnow(const std::vector<std::string>& args);

}  // namespace tovrin
