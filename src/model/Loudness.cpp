/*
 * Measures integrated loudness offline. LoudnessMeter runs each channel through two K-weighting
 * biquad sections and sums the squares into 100 ms sub-block means. It forms the overlapping 400
 * ms blocks and applies the gates only when integrated() is asked. measureLoudness feeds it an
 * edited take, rendered piece by piece. measureMix feeds it a MixRenderer's output, also tracking
 * the peak and reporting progress. Each call builds its own meter and renderer, so measurements
 * share no state.
 */
#include "model/Loudness.h"

#include "model/EditRender.h"
#include "model/TapeCharacter.h"
#include "model/Take.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace wendloft
{
namespace
{
// Block loudness offset of the K-weighted mean square (BS.1770).
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = 10.0;

constexpr int editPieceFrames = 8192;
constexpr int mixPieceFrames = 4096;

double blockLoudness(double meanSquare)
{
    // A mean square of 0.01 gives -0.691 - 20 = -20.691 LUFS.
    return loudnessOffset + 10.0 * std::log10(meanSquare);
}

// The rate a scope renders at: the first track's take rate in the take scope.
double renderRateFor(const TapeState& tape, MixRenderer::Scope scope)
{
    // Without a first take the take scope renders silence, so the tape rate serves.
    if (scope == MixRenderer::Scope::take && !tape.tracks.empty() && tape.tracks.front().take != nullptr)
        return tape.tracks.front().take->sampleRate;
    return tape.rate;
}

// Frames by which the master chain delays the mix scope's output.
int64_t masterDelayFrames(MixRenderer::Scope scope, double renderRate)
{
    if (scope != MixRenderer::Scope::mix)
        return 0;
    // A fresh TapeCharacter prepared at the renderer's rate reports the delay its master stage
    // adds; the other scopes never run the master chain.
    TapeCharacter tapeCharacter;
    tapeCharacter.prepare(renderRate);
    return tapeCharacter.getCentreDelay();
}

// One sample through a section, staying in double precision between the two stages.
double filter(Biquad& s, double x) noexcept
{
    // Transposed direct form II; the coefficients are already divided by a0, so a0 is taken as 1.
    const double y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}
} // namespace

Biquad LoudnessMeter::shelfFor(double sampleRate)
{
    // pi * f0 / fs with f0 = 1681.974450955533 Hz
    const double k = std::tan(5284.078578647628 / sampleRate);
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double a0 = 1.0 + k / q + k * k;
    Biquad s;
    s.b0 = (vh + vb * k / q + k * k) / a0;
    s.b1 = 2.0 * (k * k - vh) / a0;
    s.b2 = (vh - vb * k / q + k * k) / a0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

Biquad LoudnessMeter::highPassFor(double sampleRate)
{
    // pi * f0 / fs with f0 = 38.13547087602444 Hz
    const double k = std::tan(119.8061151453059 / sampleRate);
    const double q = 0.5003270373238773;
    const double a0 = 1.0 + k / q + k * k;
    Biquad s;
    s.b0 = 1.0;
    s.b1 = -2.0;
    s.b2 = 1.0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

// Sub-blocks are lround(0.1 x rate) frames, 4800 at 48 kHz, and at least one frame so the count
// can always reach them.
LoudnessMeter::LoudnessMeter(double sampleRate)
    : shelfLeft(shelfFor(sampleRate)),
      shelfRight(shelfFor(sampleRate)),
      highPassLeft(highPassFor(sampleRate)),
      highPassRight(highPassFor(sampleRate)),
      subBlockFrames(std::max(1, static_cast<int>(std::lround(0.1 * sampleRate))))
{
}

void LoudnessMeter::process(const float* left, const float* right, int frames)
{
    if (left == nullptr || frames < 1)
        return;

    for (int i = 0; i < frames; ++i)
    {
        const double yl = filter(highPassLeft, filter(shelfLeft, left[i]));
        // Both channels add into one sum that is divided by the frame count only, so a stereo
        // sub-block's mean square is the sum of the two channels' means, and a one-channel source
        // counts once.
        subBlockSum += yl * yl;
        if (right != nullptr)
        {
            const double yr = filter(highPassRight, filter(shelfRight, right[i]));
            subBlockSum += yr * yr;
        }
        // A partial sub-block at the end stays in the sum and is never part of a measurement.
        if (++subBlockCount == subBlockFrames)
            endSubBlock();
    }
}

void LoudnessMeter::endSubBlock()
{
    subBlocks.push_back(subBlockSum / subBlockFrames);
    subBlockSum = 0.0;
    subBlockCount = 0;
}

double LoudnessMeter::integrated() const
{
    const size_t count = subBlocks.size();
    if (count < 4)
        return noMeasurement;

    // 400 ms gating blocks stepped by one 100 ms sub-block.
    std::vector<double> blocks;
    // Ten sub-blocks give seven gating blocks, each the mean of four consecutive sub-block means.
    blocks.reserve(count - 3);
    for (size_t j = 3; j < count; ++j)
        blocks.push_back((subBlocks[j - 3] + subBlocks[j - 2] + subBlocks[j - 1] + subBlocks[j]) * 0.25);

    const auto gatedMean = [&blocks](double gateLufs) {
        double sum = 0.0;
        size_t passed = 0;
        for (const double z : blocks)
        {
            // z > 0 keeps log10 off zero. The first call tests the absolute gate twice; the second
            // applies both gates.
            if (z > 0.0 && blockLoudness(z) > absoluteGateLufs && blockLoudness(z) > gateLufs)
            {
                sum += z;
                ++passed;
            }
        }
        return passed == 0 ? 0.0 : sum / static_cast<double>(passed);
    };

    const double absoluteMean = gatedMean(absoluteGateLufs);
    if (absoluteMean <= 0.0)
        return noMeasurement;

    // If the absolutely gated blocks average -20 LUFS, only blocks above -30 LUFS count in the
    // final mean.
    const double relativeGate = blockLoudness(absoluteMean) - relativeGateLu;
    const double mean = gatedMean(relativeGate);
    return mean <= 0.0 ? noMeasurement : blockLoudness(mean);
}

double measureLoudness(const Take& take, EditState edit)
{
    // edit is a copy, so zeroing its gain leaves the caller's edit unchanged.
    edit.gain = 0.0f;
    LoudnessMeter meter(take.sampleRate);
    std::vector<float> left(editPieceFrames), right(editPieceFrames);
    float* buffers[] = { left.data(), right.data() };
    // Renders the kept part, trimIn to trimOut, in pieces of at most 8192 frames; only the last
    // piece can be shorter.
    for (int64_t f = edit.trimIn; f < edit.trimOut;)
    {
        const auto n = static_cast<int>(std::min<int64_t>(editPieceFrames, edit.trimOut - f));
        renderEdit(take, edit, f, n, buffers, 2);
        meter.process(left.data(), right.data(), n);
        f += n;
    }
    return meter.integrated();
}

MixLoudness measureMix(const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::Range<int64_t> range,
                       const std::function<bool(double)>& progress)
{
    MixLoudness result;
    const int64_t length = range.getLength();
    if (length <= 0)
        return result;

    // Large: kept off the job thread's stack.
    auto renderer = std::make_unique<MixRenderer>();
    // Prepared for 4096-frame blocks, so no render call below is clamped to fewer frames.
    renderer->prepare(renderRateFor(tape, scope), mixPieceFrames);
    renderer->fitShifters(tape, scope, trackId);
    const double rate = renderer->getSampleRate();
    LoudnessMeter meter(rate);
    std::vector<float> left(mixPieceFrames), right(mixPieceFrames);

    const int64_t delay = masterDelayFrames(scope, rate);
    // These frames are rendered and thrown away. With a 100-frame delay and a range starting at
    // 1000, this loop renders 1000 to 1099, and the loop below starts at 1100, whose output is the
    // audio from 1000 on.
    for (int64_t skipped = 0; skipped < delay;)
    {
        const auto n = static_cast<int>(std::min<int64_t>(mixPieceFrames, delay - skipped));
        renderer->render(tape, scope, trackId, range.getStart() + skipped, n, left.data(), right.data());
        skipped += n;
    }

    for (int64_t offset = 0; offset < length;)
    {
        const auto m = static_cast<int>(std::min<int64_t>(mixPieceFrames, length - offset));
        renderer->render(tape, scope, trackId, range.getStart() + delay + offset, m, left.data(), right.data());
        meter.process(left.data(), right.data(), m);
        for (int i = 0; i < m; ++i)
            result.peak = std::max({ result.peak, std::abs(left[static_cast<size_t>(i)]), std::abs(right[static_cast<size_t>(i)]) });
        offset += m;
        // With a length of 8192, the callback sees 0.5 and then 1.0; on false, the result keeps
        // its peak and noMeasurement.
        if (progress && !progress(static_cast<double>(offset) / static_cast<double>(length)))
        {
            result.cancelled = true;
            return result;
        }
    }
    result.lufs = meter.integrated();
    return result;
}
} // namespace wendloft
