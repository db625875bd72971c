// Interchange with other sound files, each against its peer in the same run:
//
//   export: `vorn export` of a 6-channel 24-bit 48 kHz .vorn file to WAV, W64,
//           AIFF, CAF and FLAC, each against `cat` of the .vorn file (the copy
//           floor; target at most 1.3 x for all but FLAC), to WAV also against
//           sox and to FLAC against `flac` at the same level (target at most
//           1.05 x), from the same samples as raw audio.
//   stems:  creating a 6.0 file from three stereo 16-bit 44.1 kHz FLAC stems,
//           against `flac -d` of the three plus creating from the decoded WAVs
//           (target: at most 1.2 x the two together).
//
//   bench_interchange [--vorn PATH] [--cores LIST] [--only FORMAT] [export|stems|both] [minutes] [rounds]
//       (defaults: the vorn of this build, every core, every format, both, 10, 3)
//
// --cores LIST: the export's contenders run under `taskset -c LIST` (say 0,1).
//
// Every measured run is a child process. The inputs are generated in a scratch
// folder under /tmp (about 2 GB for 10 minutes) and deleted at the end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchrun.h"
#include "core/ui.h"
#include "creator/soundfileinput.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "format/vorn.h"

namespace fs = std::filesystem;
using namespace tovrin;
using namespace tovrin::bench;

namespace {

// A stereo 16-bit 44.1 kHz WAV of music-like content: two tones and a little
// noise, so that FLAC compresses it as it would a recording.
void writestem(const fs::path& path, std::uint64_t frames, int seed)
{
    std::ofstream out(path, std::ios::binary);
    stereowavheader(out, frames);
    std::vector<std::int16_t> block(2 * 65536);
    std::uint32_t state = 777u + static_cast<std::uint32_t>(seed);
    const double a = 2 * M_PI * (220.0 + 55 * seed) / 44100, b = 2 * M_PI * (331.0 + 40 * seed) / 44100;
    for (std::uint64_t f = 0; f < frames;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - f, block.size() / 2));
        for (std::size_t i = 0; i < n; ++i, ++f) {
            state = state * 1664525u + 1013904223u;
            const double tone =
                9000 * std::sin(a * static_cast<double>(f)) + 5000 * std::sin(b * static_cast<double>(f));
            const int jitter = static_cast<int>(state >> 24) - 128;
            block[2 * i] = static_cast<std::int16_t>(tone + jitter);
            block[2 * i + 1] = static_cast<std::int16_t>(tone * 0.8 - jitter);
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 4));
    }
}

bool quiet() { return std::freopen("/dev/null", "w", stdout) != nullptr; }

// Probes the inputs into the Creator's slots and creates "<name>.6.vorn" in dir.
int createfrom(const std::vector<std::string>& inputs, const fs::path& dir, const std::string& name)
{
    if (!quiet()) return 3;
    for (std::size_t slot = 0; slot < inputs.size(); ++slot)
        if (!wavprobe(static_cast<int>(slot + 1), inputs[slot])) return 1;
    customdir1() = dir.string();
    return createvorn(createjob(name)).ok ? 0 : 1;
}

void loadline()
{
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average: %.2f (cores: %ld)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
}

// A 6-channel 24-bit big-endian tone with a little noise in every channel, so
// that FLAC compresses it as it would a recording.
void writesong(std::ofstream& out, std::uint64_t frames)
{
    std::vector<std::uint8_t> block(18 * 16384);
    std::uint32_t state = 4242u;
    for (std::uint64_t f = 0; f < frames;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - f, 16384));
        std::uint8_t* at = block.data();
        for (std::size_t i = 0; i < n; ++i, ++f) {
            for (int c = 0; c < 6; ++c, at += 3) {
                state = state * 1664525u + 1013904223u;
                const double tone = 2.0e6 * std::sin(2 * M_PI * (110.0 + 37 * c) * static_cast<double>(f) / 48000);
                const auto v =
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(tone) + static_cast<int>(state >> 20) - 2048);
                at[0] = static_cast<std::uint8_t>(v >> 16), at[1] = static_cast<std::uint8_t>(v >> 8),
                at[2] = static_cast<std::uint8_t>(v);
            }
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 18));
    }
}

// `vorn export` to each format against the copy floor (`cat` of the .vorn
// file), and to WAV against sox and to FLAC against the flac command at the
// level libsndfile encodes with (5), both from the same samples as raw audio.
// Every contender is a whole process started the same way, pinned when asked.
int benchexport(const fs::path& dir, int minutes, int rounds, const std::string& vorn, const std::string& pin,
                const std::string& only)
{
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * 48000;
    const std::uint64_t size = frames * 6 * 3;
    const fs::path vornpath = dir / "song.6.vorn", rawpath = dir / "song.raw";
    {
        VornHeader header;
        header.channels = 6;
        header.bitdepth = 24;
        header.samplerate = 48000;
        header.datasize = size;
        const std::vector<std::uint8_t> head = encodeheader(header);
        std::ofstream song(vornpath, std::ios::binary);
        song.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        writesong(song, frames);
    }
    {
        std::ifstream from(vornpath, std::ios::binary);
        from.seekg(static_cast<std::streamoff>(fs::file_size(vornpath) - size));
        std::ofstream raw(rawpath, std::ios::binary);
        raw << from.rdbuf();
    }
    std::printf("export: %d minutes, 6 channels, 24 bit, 48000 Hz (%.0f MB), %d rounds, %s\n", minutes,
                static_cast<double>(size) / 1e6, rounds, pin.empty() ? "every core" : pin.c_str());
    const auto start = [&](const std::string& command) {
        return child([&] { return shell("exec " + pin + command); });
    };
    const std::string raw = " -r 48000 -e signed -b 24 -B -c 6 '" + rawpath.string() + "'";
    struct Peer {
        std::string name, command;
    };
    struct Case {
        std::string format;
        std::vector<Peer> peers;
    };
    const fs::path out = dir / "out";
    const std::string cat = "cat '" + vornpath.string() + "' > '" + out.string() + "'";
    const std::vector<Case> cases = {
        {"wav", {{"cat", cat}, {"sox", "sox -t raw" + raw + " -t wav -b 24 '" + out.string() + ".wav'"}}},
        {"w64", {{"cat", cat}}},
        {"aiff", {{"cat", cat}}},
        {"caf", {{"cat", cat}}},
        {"flac",
         {{"cat", cat},
          {"flac -5",
           "flac -s -f -5 --force-raw-format --endian=big --sign=signed --channels=6 --bps=24 "
           "--sample-rate=48000 -o '" +
               out.string() + ".flac' '" + rawpath.string() + "'"}}},
    };
    child([&] { return shell("cat '" + vornpath.string() + "' '" + rawpath.string() + "' > /dev/null"); });
    int status = 0;
    for (const Case& c : cases) {
        if (c.format.find(only) == std::string::npos) continue;
        const std::string ours =
            "'" + vorn + "' export '" + vornpath.string() + "' '" + out.string() + "." + c.format + "' >/dev/null 2>&1";
        std::vector<std::vector<double>> wall(1 + c.peers.size()), cpu(1 + c.peers.size());
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t turn = 0; turn < wall.size(); ++turn) {
                const std::size_t who = (turn + static_cast<std::size_t>(r)) % wall.size();
                const Run run = start(who == 0 ? ours : c.peers[who - 1].command);
                fs::remove(out);
                fs::remove(out.string() + "." + c.format);
                if (run.status) {
                    std::fprintf(stderr, "bench_interchange: %s failed (%d)\n",
                                 who == 0 ? "vorn export" : c.peers[who - 1].name.c_str(), run.status);
                    return 1;
                }
                wall[who].push_back(run.seconds);
                cpu[who].push_back(run.cpu);
            }
        }
        std::printf("%-5s vorn export %.3f s (cpu %.3f)", c.format.c_str(), median(wall[0]), median(cpu[0]));
        for (std::size_t p = 0; p < c.peers.size(); ++p)
            std::printf(", %s %.3f s (cpu %.3f): ratio %.2f", c.peers[p].name.c_str(), median(wall[p + 1]),
                        median(cpu[p + 1]), median(wall[0]) / median(wall[p + 1]));
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove(vornpath);
    fs::remove(rawpath);
    loadline();
    std::printf("targets: wav, w64, aiff and caf at most 1.30 x cat; flac at most 1.05 x flac -5\n\n");
    return status;
}

int benchstems(const fs::path& dir, int minutes, int rounds)
{
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * 44100;
    std::vector<std::string> flacs, wavs;
    std::string flaclist;
    for (int i = 0; i < 3; ++i) {
        const fs::path wav = dir / ("stem" + std::to_string(i + 1) + ".wav");
        writestem(wav, frames, i);
        wavs.push_back(wav.string());
        flacs.push_back((dir / ("stem" + std::to_string(i + 1) + ".flac")).string());
        flaclist += " '" + flacs.back() + "'";
    }
    if (child([&] {
            return shell("flac -s -f" + std::string(" '") + wavs[0] + "' '" + wavs[1] + "' '" + wavs[2] + "'");
        }).status) {
        std::fputs("bench_interchange: flac could not encode the stems\n", stderr);
        return 1;
    }
    for (const std::string& wav : wavs) fs::remove(wav);
    std::printf("stems: 3 x %d minutes, stereo, 16 bit, 44100 Hz, FLAC %.1f MB each, %d rounds\n", minutes,
                static_cast<double>(fs::file_size(flacs[0])) / 1e6, rounds);
    child([&] { return shell("cat" + flaclist + " > /dev/null"); });
    std::vector<double> tours, tpeer;
    for (int r = 0; r < rounds; ++r) {
        const Run c = child([&] { return createfrom(flacs, dir, "fromflac"); });
        fs::remove(dir / "fromflac.6.vorn");
        const Run d = child([&] { return shell("flac -d -s -f" + flaclist); });
        const Run w = child([&] { return createfrom(wavs, dir, "fromwav"); });
        fs::remove(dir / "fromwav.6.vorn");
        for (const std::string& wav : wavs) fs::remove(wav);
        if (c.status || d.status || w.status) {
            std::fprintf(stderr, "bench_interchange: a run failed (create %d, flac -d %d, create from WAV %d)\n",
                         c.status, d.status, w.status);
            return 1;
        }
        tours.push_back(c.seconds);
        tpeer.push_back(d.seconds + w.seconds);
        std::printf(
            "round %d: create from FLAC %.3f s (cpu %.3f); flac -d %.3f s (cpu %.3f) + create from WAV "
            "%.3f s (cpu %.3f)\n",
            r + 1, c.seconds, c.cpu, d.seconds, d.cpu, w.seconds, w.cpu);
    }
    for (const std::string& flac : flacs) fs::remove(flac);
    loadline();
    const double mo = median(tours), mp = median(tpeer);
    std::printf("median: create from FLAC %.3f s, flac -d + create from WAV %.3f s\n", mo, mp);
    std::printf("ratio create from FLAC / (flac -d + create): %.2f (target at most 1.20)\n\n", mo / mp);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vorn = TOVRIN_VORN, cores, only;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--vorn" || arg == "--cores" || arg == "--only") && i + 1 < argc)
            (arg == "--vorn" ? vorn : arg == "--cores" ? cores : only) = argv[++i];
        else
            rest.push_back(arg);
    }
    const std::string which = rest.size() > 0 ? rest[0] : "both";
    const int minutes = rest.size() > 1 ? std::atoi(rest[1].c_str()) : 10;
    const int rounds = rest.size() > 2 ? std::atoi(rest[2].c_str()) : 3;
    if ((which != "export" && which != "stems" && which != "both") || minutes < 1 || rounds < 1 || rest.size() > 3) {
        std::fputs(
            "usage: bench_interchange [--vorn PATH] [--cores LIST] [--only FORMAT] [export|stems|both] [minutes] "
            "[rounds]\n",
            stderr);
        return 2;
    }
    for (const char* tool : {"sox", "flac", "taskset"}) {
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "bench_interchange: %s is needed for the comparison\n", tool);
            return 2;
        }
    }
    const std::string pin = cores.empty() ? "" : "taskset -c " + cores + " ";
    const fs::path dir = fs::temp_directory_path() / ("tovrin-bench-interchange-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int status = 0;
    if (which != "stems") status |= benchexport(dir, minutes, rounds, vorn, pin, only);
    if (which != "export" && status == 0) status |= benchstems(dir, minutes, rounds);
    fs::remove_all(dir);
    return status;
}
