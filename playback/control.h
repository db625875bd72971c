// The transport: Play, Pause/Resume, Stop and the volume, as the Player tab and
// the key bindings call them (GUI thread unless noted).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui.h"

namespace tovrin {

struct PlayFile;

// The pre-buffer check box on the Player tab. Owner: the GUI thread (the check
// box; in `vorn play`, its option) writes it; playvorn reads it once per Play
// on the Play worker to pick the player. One atomic value, no lock.
extern std::atomic<bool> buffervar;

// The Play button: starts playback when idle, pauses when streaming, resumes when paused.
void playclick();
// The face the Play button shows now (any thread).
PlayButton playbuttonface();
// Ctrl+P: as the Play button in its idle state. Takes the selected file's fields
// now and starts a worker that plays them (playvorn).
void startplay();
// The selected file from its start, whatever plays now: Stop, then Play, on
// one worker, with the selected file's fields taken now.
void replay();
// The Stop button and Ctrl+S: runs endvorn on a new worker thread.
void stopclick();
// The volume menu; takes the entry text ("100%" ... "0%").
void volumechange(std::string_view entry);

// The source of the files that follow a file played to its end (see NextFile
// in players.h); empty (the start) for none. Set on any thread (the window's
// queue, `vorn play`); each Play takes the source in force when it starts.
void setnextfile(std::function<std::optional<PlayFile>()> source);

// Play of a file, on the calling (worker) thread. Refuses while a player is
// active or without a file; otherwise runs the player of the pre-buffer box and
// the active back end.
void playvorn(const PlayFile& file);
// As above with the selected file's fields and this file name (getvorninfo(filename, Doer::play)).
void playvorn(const std::string& filename);

// pausetime's argument.
enum class Pause : int {
    resume = 0,
    pause = 1,
};

// Pauses or resumes a streaming player (the Play button in its two playing faces).
void pausetime(Pause num);
// Stop, on any thread (the argument is not used).
void endvorn(int samplerate = 0);

}  // namespace tovrin
