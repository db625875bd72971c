// The desktop's media controls: tovrin on the session bus as a media player
// (org.mpris.MediaPlayer2.tovrin, with the root and Player interfaces), and
// the media keys while the window has the focus.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tovrin {

// What the bus side needs from the window; every hook runs on the GUI thread.
struct MediaHooks {
    std::function<void(const std::string&)> openandplay;  // OpenUri: open this .vorn file and play it
    std::function<void(const std::string&)> setvolume;    // a volume menu entry ("80%"), as if chosen
    std::function<void()> raise;                          // bring the window to the front
    std::function<void()> quit;                           // as the window's close button
    std::function<void()> next, previous;                 // the queue's neighbours; may be empty
    std::function<bool()> hasnext, hasprevious;           // whether they exist now; may be empty
};

// Takes the bus name and starts following the transport. Without a session
// bus (none running, or none named in the environment) it does nothing: the
// window works as before. Returns whether the name was taken. GUI thread, once.
bool startmediaplayer(QWidget* window, MediaHooks hooks);

// The media keys (play, pause, play/pause, stop, next, previous) as shortcuts
// of the window.
void addmediakeys(QWidget* window, const MediaHooks& hooks);

}  // namespace tovrin
