/*
 * Keeps one process-wide record of the playback in progress, as separate atomics that threads read
 * and write without a lock. Starting or loading fills in the length, rate and routing and hands
 * out a session number; progressgrow and progressend compare it, so that a call from an older
 * playback changes nothing. Seeks travel the other way: seekto and seekby leave a target frame in
 * a single slot, where a newer request replaces an older one, and takeseek empties it for the
 * player. The remaining functions turn frame counts into text or tenths of a second, and typed
 * text into seconds.
 */
#include "playback/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/meters.h"

namespace tovrin {

PlayProgress& playprogress()
{
    static PlayProgress progress;
    return progress;
}

namespace {

// The part both kinds of start share. Routing past maxchannels is dropped: ten entries store the
// first eight and a count of 8. The count is stored after the entries, so that a reader who sees
// it finds them filled in.
std::uint64_t describe(std::uint64_t length, std::uint32_t samplerate, const std::vector<int>& routing)
{
    PlayProgress& p = playprogress();
    p.length.store(length);
    p.samplerate.store(samplerate);
    const int count = std::min<int>(static_cast<int>(routing.size()), PlayProgress::maxchannels);
    for (int k = 0; k < count; ++k) p.routed[static_cast<std::size_t>(k)].store(routing[static_cast<std::size_t>(k)]);
    p.routedchannels.store(count);
    // A seek still pending counts frames of the previous file, which mean another time in this
    // one.
    p.seekrequest.store(-1);
    // What an earlier playback left (a last block after its Stop) is not this one's.
    outputmeters().silence();
    // fetch_add gives the value before the addition, hence the + 1. The first session is 1, which
    // leaves 0 free to mean "whichever runs now" in progressend.
    return p.session.fetch_add(1) + 1;
}

}  // namespace

std::uint64_t progressstart(std::uint64_t length, std::uint32_t samplerate, const std::vector<int>& routing,
                            std::uint64_t from)
{
    PlayProgress& p = playprogress();
    const std::uint64_t session = describe(length, samplerate, routing);
    p.position.store(std::min(from, length));
    p.loading.store(-1);
    p.playing.store(true);
    return session;
}

std::uint64_t loadstart(std::uint64_t length, std::uint32_t samplerate, const std::vector<int>& routing)
{
    PlayProgress& p = playprogress();
    // Cleared before the new length and rate go in, so that seekto ignores requests while the file
    // is still being decoded.
    p.playing.store(false);
    const std::uint64_t session = describe(length, samplerate, routing);
    p.loading.store(0);
    return session;
}

void loadprogress(int percent)
{
    PlayProgress& p = playprogress();
    if (p.loading.load() != percent) p.loading.store(percent);
}

void progressgrow(std::uint64_t session, std::uint64_t end)
{
    PlayProgress& p = playprogress();
    if (p.session.load() != session) return;
    std::uint64_t length = p.length.load();
    // The length only ever grows here: an end of 900 against a length of 1000 changes nothing. A
    // failed exchange reloads length, so the loop also stops once another thread has stored
    // enough.
    while (length < end && !p.length.compare_exchange_weak(length, end)) {
    }
}

// Reading and clearing are one step, so two players cannot both start from the same request.
std::uint64_t takestart() { return playprogress().startframe.exchange(0); }

void progressend(std::uint64_t session)
{
    PlayProgress& p = playprogress();
    // If session 3 ends after session 4 has begun, it returns here and leaves the newer playback's
    // state alone.
    if (session != 0 && p.session.load() != session) return;
    p.playing.store(false);
    p.position.store(0);
    p.seekrequest.store(-1);
    p.loading.store(-1);
    outputmeters().silence();
}

void seekto(double seconds)
{
    PlayProgress& p = playprogress();
    if (!p.playing.load()) return;
    const double rate = p.samplerate.load();
    // Anything before the start becomes frame 0; 1.5 seconds at 48000 is frame 72000.
    const double frame = std::max(0.0, seconds) * rate;
    // Compared as a double, converted only below it: a length near 2^63 (a
    // sparse one-channel file) is 2^63 as a double, which no int64 holds.
    const std::uint64_t cap = std::min<std::uint64_t>(p.length.load(), std::numeric_limits<std::int64_t>::max());
    const std::uint64_t to = frame < static_cast<double>(cap) ? static_cast<std::uint64_t>(frame) : cap;
    p.seekrequest.store(static_cast<std::int64_t>(to));
}

void seekby(double seconds)
{
    PlayProgress& p = playprogress();
    const std::uint32_t rate = p.samplerate.load();
    if (rate == 0) return;
    // From a seek still pending, so that quick presses add up.
    const std::int64_t pending = p.seekrequest.load();
    // At 48000 with the position at 480000 (10 s), two quick presses of +5 ask for 15 s and then
    // 20 s; counted from the position alone, both would ask for 15 s.
    const double from = pending >= 0 ? static_cast<double>(pending) : static_cast<double>(p.position.load());
    seekto(from / rate + seconds);
}

std::optional<std::uint64_t> takeseek()
{
    PlayProgress& p = playprogress();
    std::int64_t frame = p.seekrequest.load(std::memory_order_relaxed);
    while (frame >= 0) {
        // Clamped again, because the length may have changed since seekto stored the request.
        const std::uint64_t to = std::min<std::uint64_t>(static_cast<std::uint64_t>(frame), p.length.load());
        // The position moves before the request goes, so that a seekby at any
        // moment counts from one or the other, never from where the player
        // was before it has caught up with the seek.
        p.position.store(to);
        // The weak exchange may also fail with the request unchanged; the loop then simply repeats
        // with the same frame.
        if (p.seekrequest.compare_exchange_weak(frame, -1)) return to;
        // A newer request came meanwhile (frame now holds it): take that one.
    }
    return std::nullopt;
}

int seektenths(std::uint64_t frames, std::uint32_t samplerate)
{
    if (samplerate == 0) return 0;
    constexpr std::uint64_t most = 1u << 30;
    // Whole seconds first: frames x 10 overflows for a song of 2^60 frames.
    const std::uint64_t seconds = frames / samplerate;
    if (seconds >= most / 10) return static_cast<int>(most);
    // Below the limit above, this is at most 107374181 x 10 + 9, which fits an int. 72000 frames
    // at 48000 give 1 whole second and 24000 left over, so 10 + 5 = 15.
    return static_cast<int>(seconds * 10 + frames % samplerate * 10 / samplerate);
}

std::string timetext(std::uint64_t frames, std::uint32_t samplerate)
{
    // Part seconds are cut off, not rounded. 125 seconds read "2:05" and 3725 read "1:02:05".
    const std::uint64_t seconds = samplerate > 0 ? frames / samplerate : 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string positiontext()
{
    const PlayProgress& p = playprogress();
    const std::uint32_t rate = p.samplerate.load();
    // loadstart leaves the old position in place, so it must not be shown until playing is true.
    const std::uint64_t position = p.playing.load() ? p.position.load() : 0;
    return timetext(position, rate) + " / " + timetext(p.length.load(), rate);
}

std::optional<double> parsetime(std::string_view text)
{
    const auto number = [](std::string_view part) -> std::optional<double> {
        // from_chars accepts a leading minus by itself, so the sign is refused before it is
        // called.
        if (part.empty() || part.front() == '-' || part.front() == '+') return std::nullopt;
        double value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The whole part must be used up, which refuses "75x" and the second colon of "1:02:03".
        // from_chars also reads "inf" and "nan", hence the last test.
        if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    };
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return number(text);
    const std::string_view minutes = text.substr(0, colon);
    const std::string_view seconds = text.substr(colon + 1);
    if (minutes.find('.') != std::string_view::npos) return std::nullopt;
    const std::optional<double> m = number(minutes);
    const std::optional<double> s = number(seconds);
    // With a colon the seconds must stay below 60: "1:75" is refused, while a plain "75" has
    // already returned above.
    if (!m || !s || *s >= 60) return std::nullopt;
    return *m * 60 + *s;
}

}  // namespace tovrin
