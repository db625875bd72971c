/*
 * Puts speaker names to output numbers and works out when a 6.0 file misses the side speakers.
 * Positions are asked of the active back end, either on the caller's thread or on a detached one,
 * and the newest answer is kept for views that cannot wait. Each asking draws a ticket from a
 * shared counter, which decides whether its answer may still be stored. The text functions and
 * sixnote work only on the positions they are handed, and noteonce remembers the last note
 * written.
 */
#include "audio/positions.h"

#include <pulse/channelmap.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "audio/channelmaps.h"
#include "audio/serversink.h"
#include "core/ui.h"

namespace tovrin {
namespace {

std::mutex knownlock;
std::vector<int> known;  // under knownlock

std::mutex notelock;
std::string lastnote;  // under notelock

// The position of 0-based output o, or PA_CHANNEL_POSITION_INVALID.
int positionof(const std::vector<int>& positions, int o)
{
    // An output out of range, or an empty list, gives the invalid position, which positionname
    // turns into "" so that the number stands alone.
    return o >= 0 && o < static_cast<int>(positions.size()) ? positions[static_cast<std::size_t>(o)]
                                                            : PA_CHANNEL_POSITION_INVALID;
}

// The 0-based output standing at a position; -1 when none does.
int outputat(const std::vector<int>& positions, int position)
{
    const auto found = std::find(positions.begin(), positions.end(), position);
    return found == positions.end() ? -1 : static_cast<int>(found - positions.begin());
}

// "[1,2,3,4,7,8]" -> {1, 2, 3, 4, 7, 8}.
std::vector<int> entryoutputs(std::string_view entry)
{
    std::vector<int> outputs;
    int number = -1;
    for (const char c : entry) {
        // -1 means no number is being read, and a number is stored at the first character after
        // it. In "[7,10]" the comma stores 7, then 1 becomes 1 * 10 + 0 and the bracket stores 10;
        // without a closing bracket the last number would be lost. The results stay 1-based.
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number * 10) + (c - '0');
        } else if (number >= 0) {
            outputs.push_back(number);
            number = -1;
        }
    }
    return outputs;
}

// The server sink behind a primary back end's device: its positions, or none
// for a card opened directly.
std::vector<int> primarypositions(int device)
{
    const std::optional<SinkInfo> sink = serversinkof(device);
    return sink ? sink->positions : std::vector<int>{};
}

// The positions of the output target, asked of the back end now.
std::vector<int> askpositions()
{
    std::vector<int> positions;
    try {
        if (activebackend() == BackendKind::alternative) {
            if (const std::optional<SinkInfo> sink = alternativetarget()) positions = sink->positions;
        } else if (const std::optional<int> device = primarytarget()) {
            positions = primarypositions(*device);
        }
    } catch (const std::exception&) {
        // Not known: the numbers stand alone, and playing names the problem.
    }
    return positions;
}

// Counts the askings; an answer is kept only when no later asking has begun
// (or been answered) meanwhile, so that a slow answer for a device the user
// has left does not overwrite the newer one.
std::atomic<std::uint64_t> askings{0};

void keepif(std::uint64_t ticket, const std::vector<int>& positions)
{
    // The check and the store share one lock, so setknownpositions cannot slip in between. With
    // tickets 4 and 5 drawn, an answer to 4 is dropped, while 5 is stored even when it is empty.
    std::lock_guard hold(knownlock);
    if (askings.load() == ticket) known = positions;
}

std::string advice(PlayMode mode, bool custommapping, NoteFor where, std::string_view entry)
{
    if (where == NoteFor::tool) {
        // Strips the brackets for the command line: "[1,2,3,4,7,8]" becomes "1,2,3,4,7,8". The
        // entry must hold at least the two brackets, or the length would wrap round.
        std::string map(entry.substr(1, entry.size() - 2));
        return std::string("play with --map ") + map + (mode == PlayMode::streamprimary ? " --prebuffer." : ".");
    }
    const std::string choose = "choose it for 6.0 channels and press \"Save settings\".";
    switch (mode) {
    case PlayMode::streamprimary:
        return "tick \"Pre-Buffer entire song before playback\", and on the Settings tab tick \"Custom channel "
               "mapping\", " +
               choose;
    case PlayMode::prebufferprimary:
        if (!custommapping) return "on the Settings tab tick \"Custom channel mapping\", " + choose;
        break;
    case PlayMode::prebufferalternative:
    case PlayMode::streamalternative: break;
    }
    // Reached by both alternative modes, and by the prebuffered primary one when custom mapping is
    // already on, as only the map is then left to choose.
    return "on the Settings tab " + choose;
}

}  // namespace

std::string positionname(int position)
{
    switch (position) {
    case PA_CHANNEL_POSITION_MONO: return "mono";
    case PA_CHANNEL_POSITION_FRONT_LEFT: return "front left";
    case PA_CHANNEL_POSITION_FRONT_RIGHT: return "front right";
    case PA_CHANNEL_POSITION_FRONT_CENTER: return "front center";
    case PA_CHANNEL_POSITION_REAR_CENTER: return "rear center";
    case PA_CHANNEL_POSITION_REAR_LEFT: return "rear left";
    case PA_CHANNEL_POSITION_REAR_RIGHT: return "rear right";
    case PA_CHANNEL_POSITION_LFE: return "LFE";
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return "front left of center";
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return "front right of center";
    case PA_CHANNEL_POSITION_SIDE_LEFT: return "side left";
    case PA_CHANNEL_POSITION_SIDE_RIGHT: return "side right";
    case PA_CHANNEL_POSITION_TOP_CENTER: return "top center";
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT: return "top front left";
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT: return "top front right";
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER: return "top front center";
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT: return "top rear left";
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT: return "top rear right";
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER: return "top rear center";
    default: break;
    }
    if (position >= PA_CHANNEL_POSITION_AUX0 && position <= PA_CHANNEL_POSITION_AUX31)
        return "aux " + std::to_string(position - PA_CHANNEL_POSITION_AUX0);
    return {};
}

std::string outputtext(int output, const std::vector<int>& positions)
{
    // Outputs are 1-based and the list is 0-based; output 0 becomes -1, which counts as not known.
    const std::string name = positionname(positionof(positions, output - 1));
    return std::to_string(output) + (name.empty() ? std::string() : " (" + name + ")");
}

std::string pairtext(int first, int second, const std::vector<int>& positions)
{
    const std::string a = positionname(positionof(positions, first - 1));
    const std::string b = positionname(positionof(positions, second - 1));
    const std::string numbers = std::to_string(first) + "-" + std::to_string(second);
    // One unknown position drops both names, so a pair never shows only half of its speakers.
    return a.empty() || b.empty() ? numbers : numbers + " (" + a + ", " + b + ")";
}

std::string metername(int output, const std::vector<int>& positions) { return "Out " + outputtext(output, positions); }

std::vector<int> targetpositions()
{
    // The ticket is the counter's value after this step, 5 when it stood at 4, and is drawn before
    // the asking so that a later one outdates it. The caller gets its own answer even when keepif
    // does not store it.
    const std::uint64_t ticket = askings.fetch_add(1) + 1;
    std::vector<int> positions = askpositions();
    keepif(ticket, positions);
    return positions;
}

void refreshpositions()
{
    // Drawn on the calling thread, so that refreshes rank by the order of the calls and not by
    // when their threads happen to start.
    const std::uint64_t ticket = askings.fetch_add(1) + 1;
    std::thread([ticket] { keepif(ticket, askpositions()); }).detach();
}

std::vector<int> knownpositions()
{
    std::lock_guard hold(knownlock);
    return known;
}

void setknownpositions(const std::vector<int>& positions)
{
    std::lock_guard hold(knownlock);
    // Advancing the counter under the lock makes the tickets already drawn stale, so their answers
    // cannot replace these positions.
    askings.fetch_add(1);  // answers still on their way are older than these
    known = positions;
}

std::string sixnote(const std::vector<int>& outputs, const std::vector<int>& positions, PlayMode mode,
                    bool custommapping, NoteFor where)
{
    if (outputs.size() != 6) return {};
    // outputs is 0-based by channel, so channels 5 and 6 are entries 4 and 5. Front center and LFE
    // count in either order.
    const int fifth = positionof(positions, outputs[4]);
    const int sixth = positionof(positions, outputs[5]);
    const bool centreandlfe = (fifth == PA_CHANNEL_POSITION_FRONT_CENTER && sixth == PA_CHANNEL_POSITION_LFE) ||
                              (fifth == PA_CHANNEL_POSITION_LFE && sixth == PA_CHANNEL_POSITION_FRONT_CENTER);
    const int left = outputat(positions, PA_CHANNEL_POSITION_SIDE_LEFT);
    const int right = outputat(positions, PA_CHANNEL_POSITION_SIDE_RIGHT);
    if (!centreandlfe || left < 0 || right < 0) return {};
    // If one of the side outputs is already in use, there is nothing to point out.
    if (std::find(outputs.begin(), outputs.end(), left) != outputs.end() ||
        std::find(outputs.begin(), outputs.end(), right) != outputs.end())
        return {};

    // The entry that reaches the sides, keeping channels 1-4 where they are if one does.
    std::string_view entry;
    // entry is only a view into the menu's text, which must therefore outlive this loop.
    for (const std::string_view candidate : channelmenu(6)) {
        const std::vector<int> to = entryoutputs(candidate);
        // Menu entries are 1-based: with the sides at indexes 6 and 7, only an entry whose last
        // two numbers are 7 and 8, in that order, will do.
        if (to.size() != 6 || to[4] != left + 1 || to[5] != right + 1) continue;
        const bool same =
            std::equal(to.begin(), to.begin() + 4, outputs.begin(), [](int a, int b) { return a == b + 1; });
        // The first entry that reaches the sides is the fallback; one that also leaves channels
        // 1-4 in place replaces it and ends the search.
        if (entry.empty() || same) entry = candidate;
        if (same) break;
    }
    std::string note = "Channels 5-6 of this 6.0 file play on outputs " +
                       pairtext(outputs[4] + 1, outputs[5] + 1, positions) + "; the side speakers are on outputs " +
                       pairtext(left + 1, right + 1, positions);
    // Returning here also keeps an empty entry away from advice, which cuts off its brackets.
    if (entry.empty()) return note + ", which no 6.0 map reaches.";
    return note + ". The 6.0 map \"" + std::string(entry) +
           "\" reaches them: " + advice(mode, custommapping, where, entry);
}

void noteonce(const std::string& note)
{
    {
        std::lock_guard hold(notelock);
        // An empty note does not clear the last one, so A, "", A is written once, whereas A, B, A
        // is written three times.
        if (note.empty() || note == lastnote) return;
        lastnote = note;
    }
    // Written after the lock is released, so a slow console does not hold up other callers.
    console(note);
}

void resetpositions()
{
    // This also outdates answers still on their way. Its lock is released before notelock is
    // taken, so the two are not held together.
    setknownpositions({});
    std::lock_guard hold(notelock);
    lastnote.clear();
}

}  // namespace tovrin
