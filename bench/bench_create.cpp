// `vorn create` as a whole process, for every arrangement of WAV inputs (one,
// two or three stereo or mono stems, one 4- or 6-channel WAV) at 8, 16 and 24
// bits, each against `cat` writing the same number of bytes (the inputs, each
// mono stem twice since it fills both channels of its pair) and, for two and
// three stereo stems, against `sox -M` of them to big-endian raw audio;
// measured side by side in the same rounds, the order alternating. For three
// stereo 16-bit stems also the creation that replaces a file of its name (and
// syncs it) against cat, sync and mv doing the same.
//
//   bench_create [--vorn PATH] [--cores LIST] [minutes] [rounds] [only]
//       (defaults: the vorn of this build, every core, 3, 7, every arrangement)
//
// --cores LIST: every contender runs under `taskset -c LIST` (say 0,1).
// only: measure just the arrangements whose name contains it ("mono", "6-channel").
//
// Every contender is started the same way, `sh -c 'exec [taskset -c LIST] ...'`,
// with its console lines going to /dev/null (cat's output into its file).
// Wall time is what the target is about; CPU time (user + system) is printed
// beside it because it is steadier on a busy machine. The peak resident size
// is the contender's own. The WAVs (44.1 kHz) are generated in a scratch
// folder under /tmp and deleted at the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchrun.h"

namespace fs = std::filesystem;
using namespace tovrin::bench;

namespace {

void writewav(const fs::path& path, int channels, int bits, std::uint64_t frames, std::uint32_t seed)
{
    std::ofstream out(path, std::ios::binary);
    auto le = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
    const std::uint32_t bytes = static_cast<std::uint32_t>(frames * align);
    out.write("RIFF", 4);
    le(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4), le(1, 2), le(static_cast<std::uint32_t>(channels), 2), le(44100, 4), le(44100 * align, 4), le(align, 2),
        le(static_cast<std::uint32_t>(bits), 2);
    out.write("data", 4);
    le(bytes, 4);
    noise(out, bytes, seed);
}

struct Arrangement {
    const char* name;
    int stems;     // WAV files
    int channels;  // of each
};

const Arrangement arrangements[] = {
    {"1 stereo stem", 1, 2}, {"2 stereo stems", 2, 2}, {"3 stereo stems", 3, 2}, {"1 mono stem", 1, 1},
    {"2 mono stems", 2, 1},  {"3 mono stems", 3, 1},   {"one 4-channel", 1, 4},  {"one 6-channel", 1, 6},
};

struct Figures {
    std::vector<double> wall, cpu;
    long peakkib = 0;
    void add(const Run& run)
    {
        wall.push_back(run.seconds);
        cpu.push_back(run.cpu);
        peakkib = std::max(peakkib, run.peakkib);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::string vorn = TOVRIN_VORN, cores;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--vorn" || arg == "--cores") && i + 1 < argc)
            (arg == "--vorn" ? vorn : cores) = argv[++i];
        else
            rest.push_back(arg);
    }
    const int minutes = rest.size() > 0 ? std::atoi(rest[0].c_str()) : 3;
    const int rounds = rest.size() > 1 ? std::atoi(rest[1].c_str()) : 7;
    const std::string only = rest.size() > 2 ? rest[2] : "";
    if (minutes < 1 || rounds < 1 || rest.size() > 3) {
        std::fputs("usage: bench_create [--vorn PATH] [--cores LIST] [minutes] [rounds] [only]\n", stderr);
        return 2;
    }
    for (const char* tool : {"sox", "taskset"}) {
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "bench_create: %s is needed\n", tool);
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("tovrin-bench-create-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * 44100;
    const fs::path catout = dir / "cat.out", soxout = dir / "sox.raw";
    const std::string pin = cores.empty() ? "" : "taskset -c " + cores + " ";
    // Every contender: one shell that replaces itself by the program.
    const auto start = [&](const std::string& command) {
        return child([&] { return shell("exec " + pin + command); });
    };

    std::printf("%s\ninputs: %d minutes at 44100 Hz each, %d rounds, medians; %s\n", vorn.c_str(), minutes, rounds,
                cores.empty() ? "every core" : ("pinned to cores " + cores).c_str());
    std::printf("%-15s %4s %7s %8s %7s %6s %8s %7s %6s %7s %6s %8s %8s\n", "arrangement", "bits", "out MB", "create s",
                "cat s", "ratio", "cr. cpu", "cat cpu", "ratio", "sox s", "ratio", "peak KiB", "cat KiB");

    double worst = 0, worstsox = 0;
    std::string worstname;
    for (int bits : {8, 16, 24}) {
        std::vector<std::string> stereo, mono;
        for (int i = 0; i < 3; ++i) {
            stereo.push_back((dir / ("s" + std::to_string(i + 1) + ".wav")).string());
            writewav(stereo.back(), 2, bits, frames, 12345u + static_cast<std::uint32_t>(i));
            mono.push_back((dir / ("m" + std::to_string(i + 1) + ".wav")).string());
            writewav(mono.back(), 1, bits, frames, 23456u + static_cast<std::uint32_t>(i));
        }
        const std::string quad = (dir / "quad.wav").string(), hexa = (dir / "hexa.wav").string();
        writewav(quad, 4, bits, frames, 345u);
        writewav(hexa, 6, bits, frames, 456u);

        for (const Arrangement& a : arrangements) {
            if (std::string(a.name).find(only) == std::string::npos) continue;
            std::vector<std::string> wavs;
            if (a.channels >= 4)
                wavs = {a.channels == 4 ? quad : hexa};
            else
                wavs.assign((a.channels == 2 ? stereo : mono).begin(),
                            (a.channels == 2 ? stereo : mono).begin() + a.stems);
            std::string files, catfiles;
            for (const std::string& w : wavs) {
                files += " '" + w + "'";
                catfiles += " '" + w + "'";
                if (a.channels == 1) catfiles += " '" + w + "'";  // a mono stem fills two channels
            }
            const int outchannels = a.channels >= 4 ? a.channels : 2 * a.stems;
            const fs::path vornout = dir / ("bench." + std::to_string(outchannels) + ".vorn");
            const std::string create =
                "'" + vorn + "' create --dir '" + dir.string() + "' bench" + files + " >/dev/null 2>&1";
            const std::string cat = "cat" + catfiles + " > '" + catout.string() + "'";
            const bool withsox = a.channels == 2 && a.stems >= 2;
            const std::string sox =
                "sox -M" + files + " -t raw -e signed -b " + std::to_string(bits) + " -B '" + soxout.string() + "'";
            // Warm the page cache so that every contender reads from memory.
            child([&] { return shell("cat" + files + " > /dev/null"); });
            struct Contender {
                const char* name;
                std::string command;
                fs::path out;
                Figures figures;
            };
            std::vector<Contender> contenders = {{"vorn create", create, vornout, {}}, {"cat", cat, catout, {}}};
            if (withsox) contenders.push_back({"sox", sox, soxout, {}});
            double outbytes = 0;
            for (int r = 0; r < rounds; ++r) {
                // Alternating who goes first, so that none always finds another's
                // output just written back.
                for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                    Contender& c = contenders[(turn + static_cast<std::size_t>(r)) % contenders.size()];
                    const Run run = start(c.command);
                    if (&c == &contenders[0] && fs::exists(c.out)) outbytes = static_cast<double>(fs::file_size(c.out));
                    fs::remove(c.out);
                    if (run.status) {
                        std::fprintf(stderr, "bench_create: %s failed (%d)\n", c.name, run.status);
                        fs::remove_all(dir);
                        return 1;
                    }
                    c.figures.add(run);
                }
            }
            const Figures &fcreate = contenders[0].figures, &fcat = contenders[1].figures;
            const double mc = median(fcreate.wall), mk = median(fcat.wall);
            const double cc = median(fcreate.cpu), ck = median(fcat.cpu);
            char soxcells[32] = "      -      -";
            if (withsox) {
                const double ms = median(contenders[2].figures.wall);
                std::snprintf(soxcells, sizeof soxcells, "%7.3f %6.2f", ms, mc / ms);
                worstsox = std::max(worstsox, mc / ms);
            }
            std::printf("%-15s %4d %7.1f %8.3f %7.3f %6.2f %8.3f %7.3f %6.2f %s %8ld %8ld\n", a.name, bits,
                        outbytes / 1e6, mc, mk, mc / mk, cc, ck, cc / ck, soxcells, fcreate.peakkib, fcat.peakkib);
            std::fflush(stdout);
            if (mc / mk > worst) {
                worst = mc / mk;
                worstname = std::string(a.name) + ", " + std::to_string(bits) + " bits";
            }

            if (bits == 16 && a.stems == 3 && a.channels == 2) {
                // Replacing a file of the same name, which vorn create syncs before
                // the rename (and the folder after it), against the same with the
                // shell's tools: cat to a new file, sync it, mv it onto the old
                // one, sync the folder. A new file's creation in the same rounds
                // says what the sync costs.
                const fs::path peerout = dir / "peer.out", peertmp = dir / "peer.tmp";
                const std::string peer = "sh -c \"cat" + files + " > '" + peertmp.string() + "' && sync -d '" +
                                         peertmp.string() + "' && mv '" + peertmp.string() + "' '" + peerout.string() +
                                         "' && sync '" + dir.string() + "'\"";
                struct Replacer {
                    std::string command;
                    fs::path out;
                    bool older;  // a file of that name is there first
                    Figures figures;
                };
                std::vector<Replacer> runs = {
                    {create, vornout, true, {}}, {peer, peerout, true, {}}, {create, vornout, false, {}}};
                for (int r = 0; r < rounds; ++r) {
                    for (std::size_t turn = 0; turn < runs.size(); ++turn) {
                        Replacer& c = runs[(turn + static_cast<std::size_t>(r)) % runs.size()];
                        if (c.older) std::ofstream(c.out) << "older file";
                        const Run run = start(c.command);
                        fs::remove(c.out);
                        if (run.status) {
                            std::fprintf(stderr, "bench_create: %s failed (%d)\n", c.command.c_str(), run.status);
                            fs::remove_all(dir);
                            return 1;
                        }
                        c.figures.add(run);
                    }
                }
                const double rc = median(runs[0].figures.wall), rp = median(runs[1].figures.wall);
                std::printf(
                    "replacing a file, %s, %d bits: vorn create %.3f s, cat + sync + mv %.3f s, ratio %.2f "
                    "(cpu %.2f); a new file in the same rounds %.3f s\n",
                    a.name, bits, rc, rp, rc / rp, median(runs[0].figures.cpu) / median(runs[1].figures.cpu),
                    median(runs[2].figures.wall));
                std::fflush(stdout);
            }
        }
        for (const std::string& w : stereo) fs::remove(w);
        for (const std::string& w : mono) fs::remove(w);
        fs::remove(quad);
        fs::remove(hexa);
    }
    fs::remove_all(dir);

    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average at the end: %.2f (cores: %ld)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("worst ratio vorn create / cat: %.2f wall (%s; target at most 1.30)\n", worst, worstname.c_str());
    if (worstsox > 0) std::printf("worst ratio vorn create / sox -M: %.2f wall\n", worstsox);
    return 0;
}
