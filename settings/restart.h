// Replacing the running process with a fresh run of the same executable, for
// the back-end switch.
#pragma once

#include <string>
#include <vector>

namespace tovrin {

// Milliseconds between Save and the replacement.
constexpr int restartdelayms = 1500;

// Ends playback, closes the audio library and replaces the process image with
// `executable` run with args (argv[0] is the executable), which starts with
// standard input, output and error only (platform::keepstandardfilesonly). Returns only on failure,
// with the reason; the process then goes on as before (playback stays ended,
// the audio library opens again on its next use).
std::string replaceprocess(const std::string& executable, const std::vector<std::string>& args);

// The whole restart after the wait: replaceprocess with the running
// executable; on failure the reason goes to the console and, as a warning, to
// labelsaved.
void restartnow(const std::vector<std::string>& args);

}  // namespace tovrin
