/*
 * Shifts a stereo stream's pitch while keeping its length: the Rubber Band engine stretches time
 * by the factor, and a windowed-sinc interpolator reads the stretched frames back factor times
 * faster, so output trails input by a fixed `latency`. `configure` builds the engine and every
 * buffer for one rate; `process` feeds input in chunks of at most maxChunk, drains the engine into
 * a power-of-two ring, and interpolates output from that ring. `processAhead` and `takeAhead` keep
 * processed frames in a queue to be handed out later. `reset` readies a new stream, which the next
 * `process` call starts.
 */
#include "platform/PitchStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wendloft::platform
{
namespace
{
using Engine = RubberBand::RubberBandStretcher;

// Bounds each retrieve from the engine and enters the ring size.
constexpr int scratchFrames = 4096;

Engine::Options engineOptions()
{
    // Real time (ratios may change without a new engine), one thread (the caller's), the
    // finer engine with its short window (less latency and cost), stereo kept together.
    return Engine::OptionProcessRealTime | Engine::OptionThreadingNever | Engine::OptionEngineFiner
        | Engine::OptionWindowShort | Engine::OptionChannelsTogether | Engine::OptionPitchHighSpeed;
}

// The ring size must be a power of two so a frame index can be masked instead of divided.
int64_t nextPowerOfTwo(int64_t value)
{
    int64_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

// Blackman window over u in -1..1; zero outside it, which limits the kernel to its taps.
double blackman(double u)
{
    if (std::abs(u) >= 1.0)
        return 0.0;
    return 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2.0 * std::numbers::pi * u);
}

// Near zero the limit 1 is returned to avoid 0/0.
double sinc(double x)
{
    if (std::abs(x) < 1e-12)
        return 1.0;
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}
} // namespace

PitchStretcher::PitchStretcher() = default;
PitchStretcher::~PitchStretcher() = default;
PitchStretcher::PitchStretcher(PitchStretcher&&) noexcept = default;
PitchStretcher& PitchStretcher::operator=(PitchStretcher&&) noexcept = default;

void PitchStretcher::configure(double rate)
{
    release();
    // A non-positive, NaN, infinite or over 10 MHz rate leaves no engine, and process then outputs
    // silence.
    if (!(rate > 0.0) || !std::isfinite(rate) || rate > 10'000'000.0)
        return;

    auto made = std::make_unique<Engine>(static_cast<size_t>(std::lround(rate)), 2, engineOptions(), 1.0, 1.0);
    made->setMaxProcessSize(maxChunk);
    startPad = static_cast<int>(made->getPreferredStartPad());
    // The engine's output trails its input by at most three start pads (measured over the
    // whole factor range and every chunk size up to maxChunk); the interpolator looks
    // halfTaps stretched frames ahead, which is at most 2 x halfTaps input frames.
    latency = 3 * startPad + 2 * halfTaps + 64;

    // Twice latency plus one scratch block, rounded up: a latency of 2000 gives 2 x 6096 = 12192,
    // so a ring of 16384.
    const auto ringSize = nextPowerOfTwo(2 * (static_cast<int64_t>(latency) + scratchFrames));
    ringLeft.assign(static_cast<size_t>(ringSize), 0.0f);
    ringRight.assign(static_cast<size_t>(ringSize), 0.0f);
    ringMask = ringSize - 1;
    scratchLeft.assign(scratchFrames, 0.0f);
    scratchRight.assign(scratchFrames, 0.0f);
    silence.assign(maxChunk, 0.0f);
    // phases + 1 rows so the blend in interpolate can always read row q + 1.
    kernel.assign(static_cast<size_t>((phases + 1) * 2 * halfTaps), 0.0f);
    aheadLeft.assign(aheadCapacity, 0.0f);
    aheadRight.assign(aheadCapacity, 0.0f);
    // Zeroed so the buildKernel reached through setTransposeFactor fills the fresh kernel storage
    // even when the cutoff is unchanged.
    kernelCutoff = 0.0;
    sampleRate = rate;
    engine = std::move(made);
    underruns = 0;
    // Reapplies the stored factor to build the kernel; the stream has not started, so the ratio is
    // left to startStream.
    setTransposeFactor(factor);
    reset();
}

void PitchStretcher::release()
{
    engine.reset();
    sampleRate = 0.0;
    latency = 0;
    startPad = 0;
    ringLeft = {};
    ringRight = {};
    ringMask = 0;
    scratchLeft = {};
    scratchRight = {};
    silence = {};
    kernel = {};
    aheadLeft = {};
    aheadRight = {};
    aheadFrames = 0;
    kernelCutoff = 0.0;
}

void PitchStretcher::reset()
{
    if (engine == nullptr)
        return;
    // The engine keeps some of its ratio's working state through a reset, so a stream would
    // depend on the ratios the engine ran at before. Each stream therefore starts from the
    // same state: reset at ratio 1, the factor applied when the stream starts.
    engine->setTimeRatio(1.0);
    engine->reset();
    std::fill(ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill(ringRight.begin(), ringRight.end(), 0.0f);
    // The next process call starts the stream afresh with the current factor.
    streamStarted = false;
    aheadFrames = 0;
    toDiscard = 0;
    written = 0;
    produced = 0;
}

void PitchStretcher::setTransposeFactor(double newFactor)
{
    // NaN becomes 1 (no shift), and the factor is clamped to minFactor..maxFactor.
    if (std::isnan(newFactor))
        newFactor = 1.0;
    factor = std::clamp(newFactor, minFactor, maxFactor);
    if (engine == nullptr)
        return;
    // Stretching time by the factor and reading the result back that much faster leaves
    // the length as it was and moves every frequency by the factor.
    if (streamStarted)
        engine->setTimeRatio(factor);
    buildKernel();
}

void PitchStretcher::buildKernel()
{
    // Reading faster than one frame per frame needs the band limited to what the output
    // rate can carry; reading slower keeps the full band.
    const double cutoff = std::min(1.0, 1.0 / factor);
    // Rebuilding is skipped when the cutoff is the same; every factor of 1 or below shares cutoff
    // 1.
    if (cutoff == kernelCutoff)
        return;
    kernelCutoff = cutoff;
    const int taps = 2 * halfTaps;
    for (int q = 0; q <= phases; ++q)
    {
        // Rows span fractional offsets 0..1 in steps of 1 / phases; the last row is offset 1 for
        // blending.
        const double phase = static_cast<double>(q) / phases;
        float* row = kernel.data() + static_cast<size_t>(q * taps);
        double sum = 0.0;
        for (int t = 0; t < taps; ++t)
        {
            // Tap t reads frame base + t - halfTaps + 1, so its distance from the wanted position
            // is the fraction minus that offset.
            const double distance = phase - (t - halfTaps + 1);
            const double value = cutoff * sinc(cutoff * distance) * blackman(distance / halfTaps);
            row[t] = static_cast<float>(value);
            sum += value;
        }
        // Each row is scaled to sum 1 so a constant signal passes at unchanged level.
        for (int t = 0; t < taps; ++t)
            row[t] = static_cast<float>(row[t] / sum);
    }
}

void PitchStretcher::startStream()
{
    streamStarted = true;
    engine->setTimeRatio(factor);
    // The engine's reported start delay is thrown away before any frame reaches the ring.
    toDiscard = static_cast<int64_t>(engine->getStartDelay());
    const float* pad[2] = { silence.data(), silence.data() };
    // startPad frames of silence are fed first, in chunks of at most maxChunk, draining after
    // each.
    for (int left = startPad; left > 0;)
    {
        const int chunk = std::min(left, maxChunk);
        engine->process(pad, static_cast<size_t>(chunk), false);
        left -= chunk;
        drainEngine();
    }
}

void PitchStretcher::retrieveInto(int frames, bool keep)
{
    float* into[2] = { scratchLeft.data(), scratchRight.data() };
    const auto got = static_cast<int64_t>(engine->retrieve(into, static_cast<size_t>(frames)));
    // Discarded frames are only counted off toDiscard; they never reach the ring.
    if (!keep)
    {
        toDiscard -= got;
        return;
    }
    for (int64_t k = 0; k < got; ++k)
    {
        // Ring slots are indexed by the stretched frame count, masked to the ring size.
        const auto slot = static_cast<size_t>((written + k) & ringMask);
        ringLeft[slot] = scratchLeft[static_cast<size_t>(k)];
        ringRight[slot] = scratchRight[static_cast<size_t>(k)];
    }
    written += got;
}

void PitchStretcher::drainEngine()
{
    for (;;)
    {
        const int available = engine->available();
        if (available <= 0)
            return;
        if (toDiscard > 0)
        {
            retrieveInto(static_cast<int>(std::min<int64_t>({ available, toDiscard, scratchFrames })), false);
            continue;
        }
        // Keep every stretched frame the next output frame still reads.
        const int64_t nextOutput = std::max<int64_t>(0, produced - latency);
        const int64_t oldestNeeded = static_cast<int64_t>(std::floor(static_cast<double>(nextOutput) * factor)) - halfTaps + 1;
        // Writing may reach one ring length past the oldest needed frame and no further, so needed
        // frames are never overwritten.
        const int64_t room = std::max<int64_t>(oldestNeeded, 0) + ringMask + 1 - written;
        const auto frames = static_cast<int>(std::min<int64_t>({ available, room, scratchFrames }));
        // A full ring leaves the rest in the engine for a later drain.
        if (frames <= 0)
            return;
        retrieveInto(frames, true);
    }
}

float PitchStretcher::tapAt(const std::vector<float>& ring, int64_t frame) const
{
    // Frames before the stream's start read as silence.
    return frame < 0 ? 0.0f : ring[static_cast<size_t>(frame & ringMask)];
}

void PitchStretcher::interpolate(float* left, float* right, int frames)
{
    const int taps = 2 * halfTaps;
    for (int k = 0; k < frames; ++k, ++produced)
    {
        // The first latency output frames are silence while the ring fills.
        if (produced < latency)
        {
            left[k] = right[k] = 0.0f;
            continue;
        }
        const double position = static_cast<double>(produced - latency) * factor;
        const double whole = std::floor(position);
        const auto base = static_cast<int64_t>(whole);
        // The last tap reads base + halfTaps; if that is not yet written the frame is silence and
        // counted as an underrun.
        if (base + halfTaps >= written)
        {
            left[k] = right[k] = 0.0f;
            ++underruns;
            continue;
        }
        const double where = (position - whole) * phases;
        // Picks the kernel row below the fraction and blends linearly toward the next row; q is
        // clamped so q + 1 stays within phases.
        const int q = std::min(static_cast<int>(where), phases - 1);
        const auto blend = static_cast<float>(where - q);
        const float* lower = kernel.data() + static_cast<size_t>(q * taps);
        const float* upper = lower + taps;
        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        const int64_t first = base - halfTaps + 1;
        for (int t = 0; t < taps; ++t)
        {
            const float weight = lower[t] + blend * (upper[t] - lower[t]);
            sumLeft += weight * tapAt(ringLeft, first + t);
            sumRight += weight * tapAt(ringRight, first + t);
        }
        left[k] = sumLeft;
        right[k] = sumRight;
    }
}

void PitchStretcher::process(const float* const* input, float* const* output, int frames)
{
    if (frames <= 0)
        return;
    if (engine == nullptr)
    {
        std::fill(output[0], output[0] + frames, 0.0f);
        std::fill(output[1], output[1] + frames, 0.0f);
        return;
    }
    if (!streamStarted)
        startStream();
    for (int done = 0; done < frames;)
    {
        // Chunks never exceed maxChunk, the size the engine was told to expect.
        const int chunk = std::min(frames - done, maxChunk);
        const float* in[2] = { input[0] + done, input[1] + done };
        engine->process(in, static_cast<size_t>(chunk), false);
        drainEngine();
        interpolate(output[0] + done, output[1] + done, chunk);
        done += chunk;
    }
}

void PitchStretcher::processAhead(const float* const* input, int frames)
{
    // Only as many frames as fit in the ahead buffer are processed; the rest of the input is not.
    frames = std::min(frames, static_cast<int>(aheadLeft.size()) - aheadFrames);
    if (frames <= 0)
        return;
    float* into[2] = { aheadLeft.data() + aheadFrames, aheadRight.data() + aheadFrames };
    process(input, into, frames);
    aheadFrames += frames;
}

void PitchStretcher::takeAhead(float* const* output, int frames)
{
    if (frames <= 0)
        return;
    // A shortfall is filled with silence, and the frames left are moved to the front of the queue.
    const int taken = std::min(frames, aheadFrames);
    std::copy_n(aheadLeft.begin(), taken, output[0]);
    std::copy_n(aheadRight.begin(), taken, output[1]);
    std::fill(output[0] + taken, output[0] + frames, 0.0f);
    std::fill(output[1] + taken, output[1] + frames, 0.0f);
    aheadFrames -= taken;
    std::copy_n(aheadLeft.begin() + taken, aheadFrames, aheadLeft.begin());
    std::copy_n(aheadRight.begin() + taken, aheadFrames, aheadRight.begin());
}
} // namespace wendloft::platform
