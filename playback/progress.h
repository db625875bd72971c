// Where the playback in progress stands, and the seeks asked of it: what the
// Player tab and `vorn play` show (position, length, loading, routing) and the
// one way they move playback. All fields are single atomics; the players write
// them, the window and the tool read them, and a seek is a request the player
// takes up at its next step (no lock, nothing waits for the other side).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

struct PlayProgress {
    static constexpr int maxchannels = 8;

    // The file being played: its length in frames and its sample rate. 0 when none.
    std::atomic<std::uint64_t> length{0};
    std::atomic<std::uint32_t> samplerate{0};
    // The frame being handed to the output now, counted from the file's first frame.
    std::atomic<std::uint64_t> position{0};
    // True from the moment a player has sound to hand over until it ends.
    std::atomic<bool> playing{false};
    // A seek asked for and not yet taken up: the target frame, or -1.
    std::atomic<std::int64_t> seekrequest{-1};
    // Where the next player starts, in frames (vorn play --start); taken by the player.
    std::atomic<std::uint64_t> startframe{0};
    // Percent of a pre-buffer decode done, or -1 while no decode runs.
    std::atomic<int> loading{-1};
    // Counts the playbacks started, so that an old player's end does not end a newer one's.
    std::atomic<std::uint64_t> session{0};
    // The 0-based output of each file channel of the playback in progress.
    std::atomic<int> routedchannels{0};
    std::array<std::atomic<int>, maxchannels> routed{};
};

PlayProgress& playprogress();

// A player starts handing over sound: sets the length, the rate and the
// routing, the position (from), and playing. Returns the playback's session
// for progressend.
std::uint64_t progressstart(std::uint64_t length, std::uint32_t samplerate, const std::vector<int>& routing,
                            std::uint64_t from = 0);
// A pre-buffer player starts decoding: its session, for loadprogress and progressend.
std::uint64_t loadstart(std::uint64_t length, std::uint32_t samplerate, const std::vector<int>& routing);
// Percent of the decode done.
void loadprogress(int percent);
// A streaming player has read past the end of a file that has grown since it
// started, which now ends at frame end: the length of its session (if still
// the one in progress) is at least that, so that the time shown and the seeks
// reach the new frames.
void progressgrow(std::uint64_t session, std::uint64_t end);
// The playback of a session (0: whichever runs now) has ended or was stopped:
// not playing, position 0, meters silent, no loading, no seek pending.
void progressend(std::uint64_t session = 0);
// The start frame asked for (vorn play --start), once; 0 when none.
std::uint64_t takestart();

// Asks the player in progress to move to a time (seconds from the start; before
// the start is the start). Ignored while nothing plays.
void seekto(double seconds);
// Asks the player to move by a number of seconds from where it is now.
void seekby(double seconds);
// The player's side: the frame asked for, clamped to [0, length], if a seek is
// pending. The position is that frame from then on, until the player moves it.
std::optional<std::uint64_t> takeseek();

// Frames as the seek bar counts them, in tenths of a second: at most 2^30
// (some three years), 0 without a rate.
int seektenths(std::uint64_t frames, std::uint32_t samplerate);

// "m:ss", or "h:mm:ss" from an hour on.
std::string timetext(std::uint64_t frames, std::uint32_t samplerate);
// "position / length" of the playback in progress; "0:00 / <length>" when idle
// with a known length.
std::string positiontext();

// A time as given on the command line: seconds ("75", "75.5") or minutes and
// seconds ("1:15", "1:15.5"); nullopt when malformed or negative.
std::optional<double> parsetime(std::string_view text);

}  // namespace tovrin
