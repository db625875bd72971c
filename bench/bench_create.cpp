// Creating .vorn files from every arrangement of WAV inputs (one, two or three
// stereo or mono stems, one 4- or 6-channel WAV) at 8, 16 and 24 bits, each
// against `cat` of the same input files into one file, measured side by side;
// for three stereo 16-bit stems also against `sox -M` of them to big-endian raw;
// and the creator's peak memory against an empty run.
//
//   bench_create [minutes] [rounds] [only]     (defaults: 3, 7, every arrangement)
//
// only: measure just the arrangements whose name contains it ("mono", "6-channel").
//
// Wall time is what the target is about; CPU time (user + system of the child)
// is printed beside it because it is steadier on a busy machine.
//
// Each measured run is a child process, so its peak resident size is its own.
// The WAVs (44.1 kHz) are generated in a scratch folder under /tmp and deleted
// at the end. Mono stems make twice their size of output; `cat` copies them
// once, so for them a second line gives the ratio against `cat` of each stem
// twice, which writes as much as the creator.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"

#include "benchrun.h"

namespace fs = std::filesystem;
using namespace tovrin;
using namespace tovrin::bench;

namespace {

void writewav(const fs::path& path, int channels, int bits, std::uint64_t frames, std::uint32_t seed)
{
    std::ofstream out(path, std::ios::binary);
    auto le = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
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

std::string quote(const std::vector<std::string>& paths)
{
    std::string out;
    for (const std::string& p : paths)
        out += (out.empty() ? "'" : " '") + p + "'";
    return out;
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

}  // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 3;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string only = argc > 3 ? argv[3] : "";
    if (minutes < 1 || rounds < 1) {
        std::fputs("usage: bench_create [minutes] [rounds] [only]\n", stderr);
        return 2;
    }
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        std::fputs("bench_create: sox is needed for the comparison\n", stderr);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("tovrin-bench-create-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * 44100;
    const fs::path catout = dir / "cat.out";
    std::printf("inputs: %d minutes at 44100 Hz each, %d rounds, medians; times are wall seconds\n", minutes, rounds);
    std::printf("%-16s %4s %7s %7s %9s %7s %6s %9s %7s %6s %9s\n", "arrangement", "bits", "in MB", "out MB", "create s",
                "cat s", "ratio", "create cpu", "cat cpu", "ratio", "peak MiB");

    auto run = [&](const std::vector<std::string>& wavs) {
        // Console lines off: the measurement is the writing.
        if (!std::freopen("/dev/null", "w", stdout))
            return 3;
        {
            std::scoped_lock hold(creatorlock());
            CreatorInputs& in = creatorinputs();
            in = CreatorInputs{};
            for (std::size_t slot = 0; slot < wavs.size(); ++slot) {
                (slot == 0 ? in.filewav1 : slot == 1 ? in.filewav2 : in.filewav3) = wavs[slot];
                (slot == 0 ? in.wavinfo1 : slot == 1 ? in.wavinfo2 : in.wavinfo3) = readwavinfo(wavs[slot]);
            }
        }
        customdir1() = dir.string();
        return createvorn(createjob("bench")).ok ? 0 : 1;
    };
    auto empty = [&] {
        if (!std::freopen("/dev/null", "w", stdout))
            return 3;
        customdir1() = dir.string();
        return 0;
    };
    long peakempty = 0;
    for (int r = 0; r < 3; ++r)
        peakempty = std::max(peakempty, child(empty).peakkib);

    double worst = 0, worstcpu = 0;
    std::string worstname;
    double soxratio = 0;
    for (int bits : {8, 16, 24}) {
        // This width's inputs: three stereo and three mono stems, one 4- and one 6-channel file.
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
            if (std::string(a.name).find(only) == std::string::npos)
                continue;
            std::vector<std::string> wavs;
            if (a.channels >= 4)
                wavs = {a.channels == 4 ? quad : hexa};
            else
                wavs.assign((a.channels == 2 ? stereo : mono).begin(), (a.channels == 2 ? stereo : mono).begin() + a.stems);
            const std::string files = quote(wavs);
            const int outchannels = a.channels >= 4 ? a.channels : 2 * a.stems;
            const fs::path vornout = dir / ("bench." + std::to_string(outchannels) + ".vorn");
            // Warm the page cache so both contenders read from memory.
            child([&] { return shell("cat " + files + " > /dev/null"); });
            std::vector<double> tcreate, tcat, ccreate, ccat, tdouble, cdouble;
            // Mono stems make twice their size of output: a second peer copies each of them twice.
            const std::string twice = a.channels == 1 ? quote([&] {
                std::vector<std::string> both;
                for (const std::string& w : wavs)
                    both.insert(both.end(), {w, w});
                return both;
            }()) : std::string();
            long peak = 0;
            double inbytes = 0;
            for (const std::string& w : wavs)
                inbytes += static_cast<double>(fs::file_size(w));
            double outbytes = 0;
            for (int r = 0; r < rounds; ++r) {
                const Run c = child([&] { return run(wavs); });
                if (fs::exists(vornout))
                    outbytes = static_cast<double>(fs::file_size(vornout));
                fs::remove(vornout);
                const Run k = child([&] { return shell("cat " + files + " > '" + catout.string() + "'"); });
                fs::remove(catout);
                if (c.status || k.status) {
                    std::fprintf(stderr, "bench_create: a run failed (create %d, cat %d)\n", c.status, k.status);
                    fs::remove_all(dir);
                    return 1;
                }
                tcreate.push_back(c.seconds);
                tcat.push_back(k.seconds);
                ccreate.push_back(c.cpu);
                ccat.push_back(k.cpu);
                if (!twice.empty()) {
                    const Run d = child([&] { return shell("cat " + twice + " > '" + catout.string() + "'"); });
                    fs::remove(catout);
                    tdouble.push_back(d.seconds);
                    cdouble.push_back(d.cpu);
                }
                peak = std::max(peak, c.peakkib);
            }
            const double mc = median(tcreate), mk = median(tcat);
            const double cc = median(ccreate), ck = median(ccat);
            std::printf("%-16s %4d %7.1f %7.1f %9.3f %7.3f %6.2f %9.3f %7.3f %6.2f %9.1f\n", a.name, bits, inbytes / 1e6,
                        outbytes / 1e6, mc, mk, mc / mk, cc, ck, cc / ck, static_cast<double>(peak - peakempty) / 1024.0);
            if (!twice.empty())
                std::printf("%-16s %4s %7s %7s %9s %7.3f %6.2f %9s %7.3f %6.2f   (cat of each stem twice)\n", "", "", "", "",
                            "", median(tdouble), mc / median(tdouble), "", median(cdouble), cc / median(cdouble));
            std::fflush(stdout);
            worstcpu = std::max(worstcpu, cc / ck);
            if (mc / mk > worst) {
                worst = mc / mk;
                worstname = std::string(a.name) + ", " + std::to_string(bits) + " bits";
            }

            if (bits == 16 && a.stems == 3 && a.channels == 2) {
                // The same three stems through sox -M, side by side with the creator.
                const fs::path soxout = dir / "sox.raw";
                std::vector<double> tc, ts;
                for (int r = 0; r < rounds; ++r) {
                    const Run c = child([&] { return run(wavs); });
                    fs::remove(vornout);
                    const Run s = child([&] {
                        return shell("sox -M " + files + " -t raw -e signed -b 16 -B '" + soxout.string() + "'");
                    });
                    fs::remove(soxout);
                    if (c.status || s.status) {
                        std::fprintf(stderr, "bench_create: a run failed (create %d, sox %d)\n", c.status, s.status);
                        fs::remove_all(dir);
                        return 1;
                    }
                    tc.push_back(c.seconds);
                    ts.push_back(s.seconds);
                }
                soxratio = median(tc) / median(ts);

                // Replacing a file of the same name: the creator syncs the new file
                // before the rename and the folder after it. The peer does the same
                // with the shell's tools: cat to a new file, sync it, mv it onto
                // the old one, sync the folder. The new-file runs beside them say
                // what the sync costs.
                const fs::path peerout = dir / "peer.out", peertmp = dir / "peer.tmp";
                std::vector<double> tr, tp, tn, cr, cp;
                for (int r = 0; r < rounds; ++r) {
                    std::ofstream(vornout) << "older file";
                    const Run c = child([&] { return run(wavs); });
                    fs::remove(vornout);
                    std::ofstream(peerout) << "older file";
                    const Run p = child([&] {
                        return shell("cat " + files + " > '" + peertmp.string() + "' && sync -d '" + peertmp.string() +
                                     "' && mv '" + peertmp.string() + "' '" + peerout.string() + "' && sync '" +
                                     dir.string() + "'");
                    });
                    fs::remove(peerout);
                    const Run n = child([&] { return run(wavs); });
                    fs::remove(vornout);
                    if (c.status || p.status || n.status) {
                        std::fprintf(stderr, "bench_create: a run failed (replace %d, peer %d, new %d)\n", c.status,
                                     p.status, n.status);
                        fs::remove_all(dir);
                        return 1;
                    }
                    tr.push_back(c.seconds);
                    tp.push_back(p.seconds);
                    tn.push_back(n.seconds);
                    cr.push_back(c.cpu);
                    cp.push_back(p.cpu);
                }
                std::printf("replacing a file, 3 stereo stems, 16 bits: create %.3f s, cat + sync + mv %.3f s, ratio "
                            "%.2f (cpu %.2f); a new file in the same rounds %.3f s\n",
                            median(tr), median(tp), median(tr) / median(tp), median(cr) / median(cp), median(tn));
                std::fflush(stdout);
            }
        }
        for (const std::string& w : stereo)
            fs::remove(w);
        for (const std::string& w : mono)
            fs::remove(w);
        fs::remove(quad);
        fs::remove(hexa);
    }
    fs::remove_all(dir);

    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average at the end: %.2f (cores: %ld)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("worst ratio create / cat: %.2f wall (%s; target at most 1.30), %.2f CPU\n", worst, worstname.c_str(),
                worstcpu);
    std::printf("ratio create / sox -M, 3 stereo stems, 16 bits: %.2f (target at most 0.50)\n", soxratio);
    std::printf("peak memory is over an empty run of %ld KiB (target at most 64 MiB)\n", peakempty);
    return 0;
}
