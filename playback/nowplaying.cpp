/*
 * Builds a snapshot of the song and transport for a media controller, and turns the controller's
 * buttons into the Player tab's own actions. nowplaying() joins the texts and sizes in LoadedFile
 * with the live progress record, the Play button's face and the volume. The remote actions look at
 * that same face first, so a request that does not fit the current state does nothing.
 */
#include "playback/nowplaying.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/ui.h"
#include "format/vorn.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/progress.h"
#include "playback/state.h"

namespace tovrin {

namespace {

constexpr const char* volumeentries[] = {"0%", "20%", "40%", "60%", "80%", "100%"};

// Whole seconds and the remainder are scaled apart so that a large frame count does not overflow:
// 66150 frames at 44100 Hz give 1000000 + 22050 * 1000000 / 44100 = 1500000. A rate of 0 gives 0.
std::int64_t microseconds(std::uint64_t frames, std::uint32_t rate)
{
    if (rate == 0) return 0;
    return static_cast<std::int64_t>(frames / rate * 1000000 + frames % rate * 1000000 / rate);
}

// The whole text must be a number: "07" gives 7, while "3/12", "-2", an empty text and a value too
// large for int give 0.
int plainnumber(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return 0;
    return value;
}

}  // namespace

const char* playstatusname(PlayStatus status)
{
    switch (status) {
    case PlayStatus::playing: return "Playing";
    case PlayStatus::paused: return "Paused";
    case PlayStatus::stopped: break;
    }
    return "Stopped";
}

// The length counts too, so a song that grows while it plays is no longer the same track.
bool NowPlaying::sametrack(const NowPlaying& other) const
{
    return filename == other.filename && title == other.title && artist == other.artist && album == other.album &&
           tracknumber == other.tracknumber && lengthus == other.lengthus;
}

NowPlaying nowplaying()
{
    NowPlaying now;
    const LoadedFile& loaded = loadedfile();
    now.filename = loaded.filename0;
    now.title = loaded.trackname;
    now.artist = loaded.artistname;
    now.album = loaded.albumname;
    now.tracknumber = plainnumber(loaded.tracknum);
    const int bytes = bytespersample(static_cast<int>(loaded.bitdepth00));
    // Guards the division below. With 2 bytes per sample and 2 channels, 1764000 bytes are 441000
    // frames, or 10000000 microseconds at 44100 Hz.
    if (bytes > 0 && loaded.numchan00 > 0)
        now.lengthus =
            microseconds(loaded.datasize / (static_cast<std::uint64_t>(bytes) * loaded.numchan00), loaded.samplerate00);

    const PlayProgress& progress = playprogress();
    const PlayButton face = playbuttonface();
    const bool inprogress = progress.playing.load();
    // The paused face goes first, since a paused song may still be marked as in progress.
    if (face == PlayButton::paused)
        now.status = PlayStatus::paused;
    else if (inprogress)
        now.status = PlayStatus::playing;
    if (inprogress) {
        const std::uint32_t rate = progress.samplerate.load();
        now.positionus = microseconds(progress.position.load(), rate);
        // The song in progress may have grown since its header was read.
        now.lengthus = std::max(now.lengthus, microseconds(progress.length.load(), rate));
    }
    now.volume = playbackstate().volumevar.load();
    now.canplay = !now.filename.empty();
    // False only when a song is in progress under an idle button, as with the pre-buffer players,
    // which never show the streaming face.
    now.canpause = face != PlayButton::idle || !inprogress;
    now.canseek = inprogress;
    return now;
}

std::string volumeentry(double factor)
{
    // The clamp keeps the index within 0 to 5. Halves round up: 0.5 gives 2.5, then step 3, "60%".
    const long step = std::lround(std::clamp(factor, 0.0, 1.0) * 5.0);
    return volumeentries[step];
}

void remoteplay()
{
    switch (playbuttonface()) {
    case PlayButton::paused: pausetime(Pause::resume); break;
    case PlayButton::idle:
        if (!playprogress().playing.load() && playbackstate().currentplay.load() == 0) startplay();
        break;
    case PlayButton::streaming: break;
    }
}

void remotepause()
{
    if (playbuttonface() == PlayButton::streaming) pausetime(Pause::pause);
}

void remoteplaypause()
{
    if (playbuttonface() == PlayButton::idle)
        remoteplay();
    else
        playclick();
}

void remotestop() { stopclick(); }

}  // namespace tovrin
