#include "audio/channelmaps.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <initializer_list>

#include "core/ui.h"

namespace tovrin {
namespace {

const std::vector<std::string_view> menu20{"[1,2]", "[3,4]", "[5,6]", "[7,8]"};
const std::vector<std::string_view> menu40{"[1,2,3,4]", "[1,2,5,6]", "[1,2,7,8]", "[3,4,5,6]"};
const std::vector<std::string_view> menu60{"[1,2,3,4,5,6]", "[1,2,3,4,7,8]", "[1,2,5,6,7,8]", "[3,4,5,6,7,8]"};
const std::vector<std::string_view> nomenu;

// The saved maps, 1-based, four bits per output channel (file channel 1 in
// the lowest bits); the 0-based forms are derived on reading. Written by the
// apply step on the GUI thread and read by workers, each map a single atomic.
constexpr int maxoutput = 15;

constexpr std::uint32_t pack(std::initializer_list<int> map)
{
    std::uint32_t packed = 0;
    int shift = 0;
    for (int c : map) {
        packed |= static_cast<std::uint32_t>(c) << shift;
        shift += 4;
    }
    return packed;
}

constexpr std::uint32_t initial20 = pack({1, 2});
constexpr std::uint32_t initial40 = pack({1, 2, 3, 4});
constexpr std::uint32_t initial60 = pack({1, 2, 3, 4, 5, 6});

// The saved maps, 1-based and packed one output per byte (see pack), and the
// custom mapping switch. Written by the apply step on the GUI thread, read by
// the players' workers; each an atomic value, no lock.
std::atomic<std::uint32_t> channelset1sd{initial20};  // 2.0 map
std::atomic<std::uint32_t> channelsetsd{initial40};   // 4.0 map
std::atomic<std::uint32_t> channelset3sd{initial60};  // 6.0 map
std::atomic<bool> custommapsactive{false};            // what chanmapper2() answers

std::atomic<std::uint32_t>* savedmap(int channels)
{
    switch (channels) {
    case 2: return &channelset1sd;
    case 4: return &channelsetsd;
    case 6: return &channelset3sd;
    default: return nullptr;
    }
}

// "[3,4,5,6]" -> {3, 4, 5, 6}; blanks are allowed. Empty when the entry is not
// such a list of the given length.
std::vector<int> parseentry(std::string_view entry, std::size_t length)
{
    std::vector<int> out;
    std::size_t i = 0;
    auto skipblanks = [&] {
        while (i < entry.size() && entry[i] == ' ') ++i;
    };
    skipblanks();
    if (i >= entry.size() || entry[i] != '[') return {};
    ++i;
    for (;;) {
        skipblanks();
        int value = 0;
        const auto [end, error] = std::from_chars(entry.data() + i, entry.data() + entry.size(), value);
        if (error != std::errc() || value < 1 || value > maxoutput) return {};
        out.push_back(value);
        i = static_cast<std::size_t>(end - entry.data());
        skipblanks();
        if (i < entry.size() && entry[i] == ',') {
            ++i;
            continue;
        }
        if (i < entry.size() && entry[i] == ']') break;
        return {};
    }
    if (out.size() != length) return {};
    return out;
}

void applyentry(int channels, std::string_view entry)
{
    std::vector<int> parsed = parseentry(entry, static_cast<std::size_t>(channels));
    if (parsed.empty()) {
        console("Ignoring channel map " + std::string(entry) + " for " + std::to_string(channels) + " channels");
        return;
    }
    std::uint32_t packed = 0;
    for (std::size_t k = 0; k < parsed.size(); ++k) packed |= static_cast<std::uint32_t>(parsed[k]) << (4 * k);
    savedmap(channels)->store(packed);
}

}  // namespace

const std::vector<std::string_view>& channelmenu(int channels)
{
    switch (channels) {
    case 2: return menu20;
    case 4: return menu40;
    case 6: return menu60;
    default: return nomenu;
    }
}

std::vector<int> channelmap1(int channels)
{
    const std::atomic<std::uint32_t>* saved = savedmap(channels);
    if (!saved) return {};
    const std::uint32_t packed = saved->load();
    std::vector<int> map;
    for (int k = 0; k < channels; ++k) map.push_back(static_cast<int>((packed >> (4 * k)) & 0xf));
    return map;
}

std::vector<int> channelmap0(int channels)
{
    std::vector<int> map = channelmap1(channels);
    for (int& c : map) --c;
    return map;
}

bool chanmapper2() { return custommapsactive.load(); }

void applychannelmaps(bool custom, std::string_view entry20, std::string_view entry40, std::string_view entry60)
{
    custommapsactive.store(custom);
    console(custom ? "Custom channel mappings active" : "Custom channel mappings inactive");
    applyentry(2, entry20);
    applyentry(4, entry40);
    applyentry(6, entry60);
}

void resetchannelmaps()
{
    channelset1sd.store(initial20);
    channelsetsd.store(initial40);
    channelset3sd.store(initial60);
    custommapsactive.store(false);
}

}  // namespace tovrin
