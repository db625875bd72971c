#include "settings/restart.h"

#include <cstdio>

#include "audio/backend.h"
#include "core/files.h"
#include "core/platform.h"
#include "core/ui.h"
#include "playback/control.h"
#include "playback/state.h"

namespace tovrin {

std::string replaceprocess(const std::string& executable, const std::vector<std::string>& args)
{
    if (executable.empty()) return "the running executable cannot be found";
    // Checked before anything is torn down, so that the usual failures (the
    // file was removed or lost its execute bit) leave playback and audio alone.
    if (const std::string why = platform::cannotrun(executable); !why.empty()) return executable + ": " + why;

    const PlaybackState& state = playbackstate();
    if (state.currentplay.load() != 0 || state.streamer.load() != PlayerKind::none) endvorn(0);
    if (!closeprimary()) console("An output stream is still open; it closes with this process");
    platform::keepstandardfilesonly();
    // A creation in progress ends with this process; so does its partial file.
    removepartials();

    std::fflush(nullptr);
    const std::string why = platform::replaceimage(executable, args);
    allowpartials();  // this process goes on after all
    return executable + ": " + why;
}

void restartnow(const std::vector<std::string>& args)
{
    const std::string why = replaceprocess(platform::runningexecutable(), args);
    console("Restart failed: " + why);
    ui().setlabel(Label::labelsaved, "  Restart failed: " + why, Tone::warning);
}

}  // namespace tovrin
