/*
 * Converts interleaved float audio between sample rates through soxr, appending the result to a
 * vector the caller owns. Input goes through push in pieces of whatever size, then finish draws
 * out the tail the converter still holds; both share one loop in run. The one-shot resample
 * follows that same order over a whole block, and rescale does the matching frame arithmetic in
 * integers.
 */
#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/soxrapi.h"

namespace tovrin {

Resampler::Resampler(int from, int to, int channels)
    : channels_(channels), ratio_(static_cast<double>(to) / static_cast<double>(from))
{
    if (from <= 0 || to <= 0 || channels <= 0)
        throw AudioError("cannot resample from " + std::to_string(from) + " Hz to " + std::to_string(to) + " Hz");
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
    if (error || !soxr_) {
        // The destructor does not run when a constructor throws, so a handle made despite an error
        // is freed here.
        if (soxr_) soxr_delete(soxr_);
        throw AudioError(std::string("cannot set up the resampler: ") + (error ? error : "no reason given"));
    }
}

Resampler::~Resampler() { soxr_delete(soxr_); }

void Resampler::push(const float* in, std::size_t frames, std::vector<float>& out)
{
    // An empty piece may come with a null pointer, which run would take as the end of the stream.
    if (frames > 0) run(in, frames, out);
}

void Resampler::finish(std::vector<float>& out) { run(nullptr, 0, out); }

void Resampler::clear() { soxr_clear(soxr_); }

// With no input (the end), the converter gives what it holds until it has nothing left.
void Resampler::run(const float* in, std::size_t frames, std::vector<float>& out)
{
    const auto channels = static_cast<std::size_t>(channels_);
    // Room is in frames per pass: 1000 frames from 44100 to 48000 give 1089 + 64 = 1153, while a
    // finish, with 0 frames, gets 256.
    const std::size_t room = std::max<std::size_t>(256, static_cast<std::size_t>(std::ceil(frames * ratio_)) + 64);
    while (true) {
        const std::size_t at = out.size();
        out.resize(at + room * channels);
        std::size_t taken = 0, made = 0;
        const soxr_error_t error = soxr_process(soxr_, in, frames, &taken, out.data() + at, room, &made);
        // Trimmed before the error check, so out never keeps unwritten padding, even when this
        // throws.
        out.resize(at + made * channels);
        if (error) throw AudioError(std::string("resampling failed: ") + error);
        if (!in) {
            if (made == 0) return;
            continue;
        }
        in += taken * channels;
        frames -= taken;
        // Output may still be inside the converter here; it comes with a later push or finish.
        if (frames == 0) return;
        // Without progress on either side the loop would spin forever.
        if (taken == 0 && made == 0) throw AudioError("resampling failed: the converter takes no input");
    }
}

Block resample(const Block& block, int from, int to)
{
    Resampler resampler(from, to, block.channels);
    Block result;
    result.channels = block.channels;
    const auto channels = static_cast<std::size_t>(block.channels);
    result.samples.reserve((static_cast<std::size_t>(rescale(block.frames, from, to)) + 256) * channels);
    constexpr std::size_t piece = 65536;
    for (std::size_t done = 0; done < block.frames; done += piece)
        resampler.push(block.row(done), std::min(piece, block.frames - done), result.samples);
    resampler.finish(result.samples);
    // Counted from what really came out, since the reserve above is only an estimate.
    result.frames = result.samples.size() / channels;
    return result;
}

std::uint64_t rescale(std::uint64_t frames, int from, int to)
{
    if (from == to || from <= 0 || to <= 0) return frames;
    // The 128-bit product cannot overflow, and adding half of from rounds to nearest: 3 frames
    // from 48000 to 44100 give 156300 / 48000 = 3.
    const auto f = static_cast<unsigned __int128>(frames) * static_cast<unsigned>(to) + static_cast<unsigned>(from) / 2;
    return static_cast<std::uint64_t>(f / static_cast<unsigned>(from));
}

std::string resamplingtext(int from, int to)
{
    return "Resampling from " + std::to_string(from) + " Hz to " + std::to_string(to) +
           " Hz: the device does not take the file's rate.";
}

}  // namespace tovrin
