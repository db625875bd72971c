// Interchange with other sound files, each against its peer in the same run:
//
//   export: `vorn export` of a 6-channel 24-bit 48 kHz .vorn file to WAV, against
//           sox converting the same samples from big-endian raw to a 24-bit WAV
//           (target: at most 1.5 x sox).
//   stems:  creating a 6.0 file from three stereo 16-bit 44.1 kHz FLAC stems,
//           against `flac -d` of the three plus creating from the decoded WAVs
//           (target: at most 1.2 x the two together).
//
//   bench_interchange [export|stems|both] [minutes] [rounds]   (defaults: both, 10, 3)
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
#include "format/export.h"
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

int benchexport(const fs::path& dir, int minutes, int rounds)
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
        std::ofstream vorn(vornpath, std::ios::binary);
        vorn.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        noise(vorn, size, 4242);
        std::ofstream raw(rawpath, std::ios::binary);
        noise(raw, size, 4242);
    }
    std::printf("export: %d minutes, 6 channels, 24 bit, 48000 Hz (%.0f MB), %d rounds\n", minutes,
                static_cast<double>(size) / 1e6, rounds);
    const fs::path ours = dir / "ours.wav", theirs = dir / "sox.wav";
    child([&] { return shell("cat '" + vornpath.string() + "' '" + rawpath.string() + "' > /dev/null"); });
    std::vector<double> tours, tsox;
    for (int r = 0; r < rounds; ++r) {
        const Run e = child([&] {
            if (!quiet()) return 3;
            return exportvorn(ExportJob{vornpath.string(), ours.string(), ExportFormat::wav, 0, true}).ok ? 0 : 1;
        });
        fs::remove(ours);
        const Run s = child([&] {
            return shell("sox -t raw -r 48000 -e signed -b 24 -B -c 6 '" + rawpath.string() + "' -t wav -b 24 '" +
                         theirs.string() + "'");
        });
        fs::remove(theirs);
        if (e.status || s.status) {
            std::fprintf(stderr, "bench_interchange: a run failed (export %d, sox %d)\n", e.status, s.status);
            return 1;
        }
        tours.push_back(e.seconds);
        tsox.push_back(s.seconds);
        std::printf("round %d: vorn export %.3f s (cpu %.3f), sox %.3f s (cpu %.3f)\n", r + 1, e.seconds, e.cpu,
                    s.seconds, s.cpu);
    }
    fs::remove(vornpath);
    fs::remove(rawpath);
    loadline();
    const double mo = median(tours), ms = median(tsox);
    std::printf("median: vorn export %.3f s, sox %.3f s\n", mo, ms);
    std::printf("ratio vorn export / sox: %.2f (target at most 1.50)\n\n", mo / ms);
    return 0;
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
    const std::string which = argc > 1 ? argv[1] : "both";
    const int minutes = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if ((which != "export" && which != "stems" && which != "both") || minutes < 1 || rounds < 1) {
        std::fputs("usage: bench_interchange [export|stems|both] [minutes] [rounds]\n", stderr);
        return 2;
    }
    for (const char* tool : {"sox", "flac"}) {
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "bench_interchange: %s is needed for the comparison\n", tool);
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("tovrin-bench-interchange-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int status = 0;
    if (which != "stems") status |= benchexport(dir, minutes, rounds);
    if (which != "export" && status == 0) status |= benchstems(dir, minutes, rounds);
    fs::remove_all(dir);
    return status;
}
