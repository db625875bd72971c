// What the desktop's sound mixer shows of our streams: every stream carries
// the application's name and icon and a role ("music" for songs, "test" for
// the speaker tests), and a song's stream is named after the song.
#pragma once

#include <string>

namespace tovrin {

inline constexpr const char* applicationname = "tovrin";
inline constexpr const char* applicationicon = "tovrin";  // the icon theme's name of our icon

// The name the next song's stream goes by (its track name, else its file
// name); empty: "playback". Any thread; a player sets it as it starts, the
// back end reads it as the stream opens.
void setsongname(std::string name);
std::string songname();

// The environment that ALSA's sound-server plugin (through which PortAudio's
// "default" and "pulse" devices play) reads for its client's properties: the
// application's name and icon and the role "music". A variable the user has
// set stays as it is. Call before any thread starts; the plugin names its streams
// itself, so those carry no song name.
void tagpluginstreams();

}  // namespace tovrin
