// What plays now, as a desktop media controller sees it, and the transport
// actions it asks for. The session-bus side (app/mpris_gui.cpp) polls
// nowplaying() on the GUI thread and tells the desktop what changed; its
// method calls land in the actions below. Nothing here knows the bus.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

enum class PlayStatus { stopped, playing, paused };

// "Playing", "Paused" or "Stopped", as the media-player interface spells them.
const char* playstatusname(PlayStatus status);

// A snapshot of the transport and the selected file. GUI thread (it reads the
// selected file, which that thread owns).
struct NowPlaying {
    PlayStatus status = PlayStatus::stopped;
    std::string filename;  // the selected file, as opened; "" when none
    std::string title, artist, album;
    int tracknumber = 0;          // the track number record when it is a plain number, else 0
    std::int64_t lengthus = 0;    // the song's length in microseconds; 0 unknown
    std::int64_t positionus = 0;  // where the song in progress is, in microseconds; 0 when idle
    double volume = 1.0;          // the volume factor, on the menu's steps
    bool canplay = false;         // a file is selected
    bool canpause = false;        // a streaming player plays or is paused (a pre-buffered song cannot pause)
    bool canseek = false;         // a song is in progress

    // The fields a controller shows about the song (not the position).
    bool sametrack(const NowPlaying& other) const;
};

NowPlaying nowplaying();

// The volume menu's entry nearest a factor: "100%", "80%", ... "0%".
std::string volumeentry(double factor);

// The controller's buttons. Each does what the Player tab's controls would do
// now, and nothing where they would not: Play resumes a paused song or starts
// the selected file when idle, Pause pauses a streaming song, PlayPause is the
// Play button, Stop is the Stop button.
void remoteplay();
void remotepause();
void remoteplaypause();
void remotestop();

}  // namespace tovrin
