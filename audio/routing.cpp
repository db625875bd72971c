/*
 * Picks the player for a back end and works out which output each file channel goes to. The play
 * mode decides between the saved map and straight order; the shorter routing overload fetches the
 * saved settings for the longer one, and outputof looks up a single channel in that result.
 * Outputs stay 0-based until routingtext adds 1 for display.
 */
#include "audio/routing.h"

#include "audio/channelmaps.h"
#include "audio/positions.h"

namespace tovrin {

PlayMode playmode(BackendKind backend, bool prebuffer)
{
    if (backend == BackendKind::primary) return prebuffer ? PlayMode::prebufferprimary : PlayMode::streamprimary;
    return prebuffer ? PlayMode::prebufferalternative : PlayMode::streamalternative;
}

bool usesmap(PlayMode kind, bool custommapping)
{
    switch (kind) {
    case PlayMode::streamprimary: return false;
    case PlayMode::prebufferprimary: return custommapping;
    case PlayMode::prebufferalternative:
    case PlayMode::streamalternative: return true;
    }
    // Reached only by a value outside the four enumerators.
    return false;
}

std::vector<int> routing(PlayMode kind, int numchan, const std::vector<int>& map0, bool custommapping)
{
    // Must come before the cast below, which would turn a negative count into a huge size.
    if (numchan < 1) return {};
    if (usesmap(kind, custommapping)) {
        // A map of the wrong length is refused whole: 4 entries for 6 channels give an empty
        // routing, so a result has numchan entries or none.
        if (static_cast<int>(map0.size()) != numchan) return {};
        return map0;
    }
    std::vector<int> straight(static_cast<std::size_t>(numchan));
    for (int k = 0; k < numchan; ++k) straight[static_cast<std::size_t>(k)] = k;
    return straight;
}

std::vector<int> routing(PlayMode kind, int numchan)
{
    return routing(kind, numchan, channelmap0(numchan), chanmapper2());
}

int outputof(PlayMode kind, int numchan, int k)
{
    const std::vector<int> outputs = routing(kind, numchan);
    // An empty routing fails the upper bound for every k, so it gives -1 too.
    return k >= 0 && k < static_cast<int>(outputs.size()) ? outputs[static_cast<std::size_t>(k)] : -1;
}

std::string routingtext(const std::vector<int>& outputs, const std::vector<int>& positions)
{
    std::string text;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(k + 1) + " \u2192 " + outputtext(outputs[k] + 1, positions);
    }
    return text;
}

std::string routingline(const std::vector<int>& outputs, const std::vector<int>& positions)
{
    return "Channels to outputs: " + routingtext(outputs, positions);
}

}  // namespace tovrin
