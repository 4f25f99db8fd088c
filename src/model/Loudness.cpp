#include "model/Loudness.h"

#include <cmath>

namespace wendloft
{
namespace
{
// Block loudness offset of the K-weighted mean square (BS.1770).
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = 10.0;

double blockLoudness(double meanSquare)
{
    return loudnessOffset + 10.0 * std::log10(meanSquare);
}
} // namespace

LoudnessMeter::Section LoudnessMeter::shelfFor(double sampleRate)
{
    // pi * f0 / fs with f0 = 1681.974450955533 Hz
    const double k = std::tan(5284.078578647628 / sampleRate);
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double a0 = 1.0 + k / q + k * k;
    Section s;
    s.b0 = (vh + vb * k / q + k * k) / a0;
    s.b1 = 2.0 * (k * k - vh) / a0;
    s.b2 = (vh - vb * k / q + k * k) / a0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

LoudnessMeter::Section LoudnessMeter::highPassFor(double sampleRate)
{
    // pi * f0 / fs with f0 = 38.13547087602444 Hz
    const double k = std::tan(119.8061151453059 / sampleRate);
    const double q = 0.5003270373238773;
    const double a0 = 1.0 + k / q + k * k;
    Section s;
    s.b0 = 1.0;
    s.b1 = -2.0;
    s.b2 = 1.0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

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
        const double yl = highPassLeft.process(shelfLeft.process(left[i]));
        subBlockSum += yl * yl;
        if (right != nullptr)
        {
            const double yr = highPassRight.process(shelfRight.process(right[i]));
            subBlockSum += yr * yr;
        }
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
    blocks.reserve(count - 3);
    for (size_t j = 3; j < count; ++j)
        blocks.push_back((subBlocks[j - 3] + subBlocks[j - 2] + subBlocks[j - 1] + subBlocks[j]) * 0.25);

    const auto gatedMean = [&blocks](double gateLufs) {
        double sum = 0.0;
        size_t passed = 0;
        for (const double z : blocks)
        {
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

    const double relativeGate = blockLoudness(absoluteMean) - relativeGateLu;
    const double mean = gatedMean(relativeGate);
    return mean <= 0.0 ? noMeasurement : blockLoudness(mean);
}
} // namespace wendloft
