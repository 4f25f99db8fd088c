#include "io/ExportResampler.h"

#include <cmath>
#include <numeric>

namespace wendloft
{
namespace
{
constexpr double stopBandDecibels = 100.0;
constexpr double passBandEnd = 0.88;  // of the lower Nyquist frequency
constexpr juce::int64 maxExactPhases = 4096;
constexpr juce::int64 tablePhases = 2048;

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        const double factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

float dot(const float* a, const float* b, int count)
{
    float s[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    for (; i < count; ++i)
        s[i & 7] += a[i] * b[i];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

bool isWholeNumber(double value)
{
    return std::isfinite(value) && value > 0 && value < 1e9 && std::floor(value) == value;
}
} // namespace

ExportResampler::ExportResampler(double sourceRate, int targetRate, int channels)
    : ratio(sourceRate / targetRate), inputs(static_cast<size_t>(channels)), outputs(static_cast<size_t>(channels))
{
    const double lowerNyquist = std::min(sourceRate, static_cast<double>(targetRate)) / 2.0;
    const double transition = (1.0 - passBandEnd) * lowerNyquist / sourceRate;  // cycles per source frame
    cutoff = (1.0 + passBandEnd) / 2.0 * lowerNyquist / sourceRate;
    beta = 0.1102 * (stopBandDecibels - 8.7);
    besselBeta = besselI0(beta);
    const double length = (stopBandDecibels - 7.95) / (2.285 * 2.0 * juce::MathConstants<double>::pi * transition);
    halfWidth = length / 2.0;
    halfTaps = static_cast<int>(std::ceil(halfWidth)) + 1;

    if (isWholeNumber(sourceRate))
    {
        const auto source = static_cast<juce::int64>(sourceRate);
        const auto divisor = std::gcd(source, static_cast<juce::int64>(targetRate));
        if (targetRate / divisor <= maxExactPhases)
        {
            rational = true;
            step = source / divisor;
            phases = targetRate / divisor;
        }
    }
    if (! rational)
        phases = tablePhases;
    buildTable();

    // Silence before the first frame, so the first outputs see a full kernel.
    inputStart = -halfTaps;
    for (auto& channel : inputs)
        channel.assign(static_cast<size_t>(halfTaps), 0.0f);
    inputEnd = 0;
}

juce::int64 ExportResampler::outputFramesFor(juce::int64 sourceFrames, double sourceRate, int targetRate)
{
    return std::llround(static_cast<double>(sourceFrames) / (sourceRate / targetRate));
}

double ExportResampler::kernel(double x) const
{
    if (std::abs(x) >= halfWidth)
        return 0.0;
    const double r = x / halfWidth;
    const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / besselBeta;
    const double u = 2.0 * cutoff * x;
    const double sinc = u == 0.0 ? 1.0 : std::sin(juce::MathConstants<double>::pi * u) / (juce::MathConstants<double>::pi * u);
    return 2.0 * cutoff * sinc * window;
}

// Row p holds the coefficients for an output that lies the fraction p / phases past a
// source frame; tap m multiplies source frame base - halfTaps + 1 + m.
void ExportResampler::buildTable()
{
    const juce::int64 rows = rational ? phases : phases + 1;
    const int width = 2 * halfTaps;
    table.assign(static_cast<size_t>(rows * width), 0.0f);
    for (juce::int64 p = 0; p < rows; ++p)
    {
        const double fraction = static_cast<double>(p) / static_cast<double>(phases);
        for (int m = 0; m < width; ++m)
            table[static_cast<size_t>(p * width + m)] = static_cast<float>(kernel(fraction + halfTaps - 1 - m));
    }
}

void ExportResampler::positionOf(juce::int64 j, juce::int64& base, const float*& coefficients, std::vector<float>& row) const
{
    const int width = 2 * halfTaps;
    if (rational)
    {
        const juce::int64 numerator = j * step;
        base = numerator / phases;
        coefficients = table.data() + (numerator % phases) * width;
        return;
    }
    const double t = static_cast<double>(j) * ratio;
    base = static_cast<juce::int64>(std::floor(t));
    const double position = (t - static_cast<double>(base)) * static_cast<double>(phases);
    auto p = static_cast<juce::int64>(position);
    p = std::min(p, phases - 1);
    const auto weight = static_cast<float>(position - static_cast<double>(p));
    const float* lower = table.data() + p * width;
    const float* upper = lower + width;
    row.resize(static_cast<size_t>(width));
    for (int m = 0; m < width; ++m)
        row[static_cast<size_t>(m)] = lower[m] + (upper[m] - lower[m]) * weight;
    coefficients = row.data();
}

int ExportResampler::produce(juce::int64 availableEnd, juce::int64 limit)
{
    int made = 0;
    for (auto& channel : outputs)
        channel.clear();
    for (; produced < limit; ++produced, ++made)
    {
        juce::int64 base = 0;
        const float* coefficients = nullptr;
        positionOf(produced, base, coefficients, scratch);
        const juce::int64 first = base - halfTaps + 1;
        if (first + 2 * halfTaps > availableEnd)
            break;
        for (size_t c = 0; c < inputs.size(); ++c)
            outputs[c].push_back(dot(inputs[c].data() + (first - inputStart), coefficients, 2 * halfTaps));
    }
    dropUsedInput();
    return made;
}

void ExportResampler::dropUsedInput()
{
    juce::int64 base = 0;
    const float* unused = nullptr;
    positionOf(produced, base, unused, scratch);
    const juce::int64 keepFrom = std::min(base - halfTaps + 1, inputEnd);
    if (keepFrom <= inputStart)
        return;
    const auto drop = static_cast<std::ptrdiff_t>(keepFrom - inputStart);
    for (auto& channel : inputs)
        channel.erase(channel.begin(), channel.begin() + drop);
    inputStart = keepFrom;
}

int ExportResampler::push(const float* const* input, int frames)
{
    for (size_t c = 0; c < inputs.size(); ++c)
        inputs[c].insert(inputs[c].end(), input[c], input[c] + frames);
    inputEnd += frames;
    return produce(inputEnd, std::numeric_limits<juce::int64>::max());
}

int ExportResampler::drain(juce::int64 totalOutput)
{
    juce::int64 base = 0;
    const float* unused = nullptr;
    positionOf(std::max<juce::int64>(totalOutput, 1), base, unused, scratch);
    const juce::int64 needed = base + halfTaps + 1;
    if (needed > inputEnd)
    {
        for (auto& channel : inputs)
            channel.resize(channel.size() + static_cast<size_t>(needed - inputEnd), 0.0f);
        inputEnd = needed;
    }
    return produce(inputEnd, totalOutput);
}
} // namespace wendloft
