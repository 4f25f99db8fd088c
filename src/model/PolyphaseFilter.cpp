#include "model/PolyphaseFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace wendloft
{
namespace
{
constexpr double stopBandDecibels = 100.0;
constexpr double passBandEnd = 0.88; // of the lower Nyquist frequency
constexpr int fineSteps = 512;       // fine kernel samples per source frame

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

bool isWholeNumber(double value)
{
    return std::isfinite(value) && value > 0 && value < 1e9 && std::floor(value) == value;
}
} // namespace

PolyphaseFilter::PolyphaseFilter(double sourceRate, double targetRate, int64_t maxExactPhases, int64_t interpolatedPhases)
{
    design(sourceRate, targetRate);
    if (isWholeNumber(sourceRate) && isWholeNumber(targetRate))
    {
        const auto source = static_cast<int64_t>(sourceRate);
        const auto target = static_cast<int64_t>(targetRate);
        const auto divisor = std::gcd(source, target);
        if (target / divisor <= maxExactPhases)
        {
            exact = true;
            step = source / divisor;
            phases = target / divisor;
        }
    }
    if (!exact)
        phases = interpolatedPhases;
    buildTable();
}

std::shared_ptr<const PolyphaseFilter> PolyphaseFilter::forSlowing()
{
    static const std::shared_ptr<const PolyphaseFilter> shared = [] {
        auto filter = std::make_shared<PolyphaseFilter>(1.0, 1.0, 0, slowingPhases);
        filter->buildFineTable();
        return std::shared_ptr<const PolyphaseFilter>(std::move(filter));
    }();
    return shared;
}

void PolyphaseFilter::design(double sourceRate, double targetRate)
{
    const double lowerNyquist = std::min(sourceRate, targetRate) / 2.0;
    const double transition = (1.0 - passBandEnd) * lowerNyquist / sourceRate; // cycles per source frame
    cutoff = (1.0 + passBandEnd) / 2.0 * lowerNyquist / sourceRate;
    beta = 0.1102 * (stopBandDecibels - 8.7);
    besselBeta = besselI0(beta);
    const double length = (stopBandDecibels - 7.95) / (2.285 * 2.0 * std::numbers::pi * transition);
    halfWidth = length / 2.0;
    halfTaps = static_cast<int>(std::ceil(halfWidth)) + 1;
}

double PolyphaseFilter::kernel(double x) const
{
    if (std::abs(x) >= halfWidth)
        return 0.0;
    const double r = x / halfWidth;
    const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / besselBeta;
    const double u = 2.0 * cutoff * x;
    const double sinc = u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    return 2.0 * cutoff * sinc * window;
}

void PolyphaseFilter::buildTable()
{
    const int64_t rows = exact ? phases : phases + 1;
    const int width = getTaps();
    table.assign(static_cast<size_t>(rows * width), 0.0f);
    for (int64_t p = 0; p < rows; ++p)
    {
        const double fraction = static_cast<double>(p) / static_cast<double>(phases);
        for (int m = 0; m < width; ++m)
            table[static_cast<size_t>(p * width + m)] = static_cast<float>(kernel(fraction + halfTaps - 1 - m));
    }
}

void PolyphaseFilter::buildFineTable()
{
    const auto count = static_cast<size_t>(std::ceil(halfWidth * fineSteps)) + 2;
    fine.resize(count);
    for (size_t i = 0; i < count; ++i)
        fine[i] = static_cast<float>(kernel(static_cast<double>(i) / fineSteps));
}

void PolyphaseFilter::blendRow(int64_t p, float weight, float* out) const
{
    const int width = getTaps();
    const float* lower = row(p);
    const float* upper = lower + width;
    for (int m = 0; m < width; ++m)
        out[m] = lower[m] + (upper[m] - lower[m]) * weight;
}

float PolyphaseFilter::kernelAt(double distance) const
{
    const double at = std::abs(distance) * fineSteps;
    const auto index = static_cast<size_t>(at);
    if (index + 1 >= fine.size())
        return 0.0f;
    const auto weight = static_cast<float>(at - static_cast<double>(index));
    return fine[index] + (fine[index + 1] - fine[index]) * weight;
}

float PolyphaseFilter::dot(const float* a, const float* b, int count)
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
} // namespace wendloft
