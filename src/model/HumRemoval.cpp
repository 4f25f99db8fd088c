/*
 * Finds and removes mains hum. analysisWindows() cuts up to 30 evenly spaced, Hann-weighted,
 * two-second mono windows from a take. score() rates a mains frequency by the median, over the
 * windows, of how far its first three harmonics stand above their neighbours. pickMains() weighs
 * 50 Hz against 60 Hz, and refine() searches 0.02 Hz steps within 0.4 Hz of a base for the largest
 * total harmonic power. removeHum() notches each harmonic in place, and findHum() runs the
 * detection with no stop check.
 */
#include "model/HumRemoval.h"

#include "model/Biquad.h"
#include "model/Take.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wendloft
{
namespace hum
{
namespace
{
constexpr int maxWindows = 30;
constexpr int harmonicsScored = 3;
constexpr double refineSpan = 0.4;
constexpr double refineStep = 0.02;
constexpr int refineCandidates = 41;

// Goertzel power of several frequencies over one window in a single pass: the chains are
// independent, so running them side by side keeps the processor busy.
template <size_t N>
std::array<double, N> goertzelPowers(const std::vector<float>& x, double sampleRate, const std::array<double, N>& hz)
{
    std::array<double, N> coeff {}, s1 {}, s2 {};
    for (size_t i = 0; i < N; ++i)
        coeff[i] = 2.0 * std::cos(2.0 * M_PI * hz[i] / sampleRate);

    for (const float sample : x)
    {
        for (size_t i = 0; i < N; ++i)
        {
            // Goertzel recurrence s = x + 2cos(w) s1 - s2, one chain per frequency, all fed the
            // same sample.
            const double s = sample + coeff[i] * s1[i] - s2[i];
            s2[i] = s1[i];
            s1[i] = s;
        }
    }

    std::array<double, N> power {};
    for (size_t i = 0; i < N; ++i)
        power[i] = s1[i] * s1[i] + s2[i] * s2[i] - coeff[i] * s1[i] * s2[i];
    return power;
}

double windowScore(const std::vector<float>& x, double sampleRate, double mainsHz)
{
    // Per harmonic: the harmonic itself and four neighbours 2.5 and 4 Hz either side.
    constexpr std::array<double, 5> offsets { 0.0, -2.5, 2.5, -4.0, 4.0 };
    std::array<double, harmonicsScored * offsets.size()> hz {};
    for (int h = 0; h < harmonicsScored; ++h)
        for (size_t o = 0; o < offsets.size(); ++o)
            hz[static_cast<size_t>(h) * offsets.size() + o] = (h + 1) * mainsHz + offsets[o];

    const auto power = goertzelPowers(x, sampleRate, hz);
    double hum = 0.0, reference = 0.0;
    for (int h = 0; h < harmonicsScored; ++h)
    {
        const auto* p = &power[static_cast<size_t>(h) * offsets.size()];
        hum += p[0];
        reference += (p[1] + p[2] + p[3] + p[4]) * 0.25;
    }

    double energy = 0.0;
    for (const float sample : x)
        energy += static_cast<double>(sample) * sample;

    const double n = static_cast<double>(x.size());
    // Harmonic power far below n times the window energy scores 0, instead of the ratio of two
    // tiny numbers.
    if (hum / (n * energy + 1e-30) < 1e-7)
        return 0.0;
    // Harmonic power over the mean of its neighbours, in dB; the small constants keep the
    // logarithm finite on zeros.
    return 10.0 * std::log10((hum + 1e-20) / (reference + 1e-20));
}
} // namespace

Windows analysisWindows(const Take& take)
{
    const int64_t w = std::llround(2.0 * take.sampleRate);
    const int64_t length = take.getLength();
    // A take shorter than one window yields no windows, which the callers treat as no hum.
    if (w < 2 || length < w)
        return {};

    // Example: a 10 s take at 48000 Hz gives w = 96000 and k = 5, with starts spaced (length - w)
    // / 4 apart, so the last window ends at the take's end; with k = 1 the divisor is 1 and the
    // single window starts at 0.
    const int64_t k = std::min<int64_t>(length / w, maxWindows);
    const int64_t spacingDivisor = std::max<int64_t>(k, 2) - 1;

    std::vector<float> hann(static_cast<size_t>(w));
    for (int64_t i = 0; i < w; ++i)
        hann[static_cast<size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(w - 1)));

    Windows windows;
    windows.reserve(static_cast<size_t>(k));
    std::vector<float> left(static_cast<size_t>(w)), right(static_cast<size_t>(w));
    float* channels[] = { left.data(), right.data() };
    for (int64_t i = 0; i < k; ++i)
    {
        const int64_t start = i * (length - w) / spacingDivisor;
        take.read(start, static_cast<int>(w), channels);
        std::vector<float> window(static_cast<size_t>(w));
        for (size_t j = 0; j < window.size(); ++j)
        {
            const float mono = take.channels == 1 ? left[j] : (left[j] + right[j]) * 0.5f;
            window[j] = mono * hann[j];
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

std::optional<double> score(const Windows& windows, double sampleRate, double mainsHz, const KeepGoing& keepGoing)
{
    if (windows.empty())
        return 0.0;

    std::vector<double> scores;
    scores.reserve(windows.size());
    for (const auto& window : windows)
    {
        if (keepGoing && !keepGoing())
            return std::nullopt;
        scores.push_back(windowScore(window, sampleRate, mainsHz));
    }
    std::sort(scores.begin(), scores.end());
    // The median lessens the effect of windows with music near the harmonics; with an even count
    // it takes the upper middle one.
    return scores[scores.size() / 2];
}

std::optional<int> pickMains(const Windows& windows, double sampleRate, const KeepGoing& keepGoing)
{
    if (windows.empty())
        return 0;
    const auto s50 = score(windows, sampleRate, 50.0, keepGoing);
    // 60 Hz is scored only if the 50 Hz pass was not stopped.
    const auto s60 = s50 ? score(windows, sampleRate, 60.0, keepGoing) : std::nullopt;
    if (!s50 || !s60)
        return std::nullopt;
    // Below 10 dB above the neighbours, neither frequency counts as hum and 0 is returned; an
    // exact tie goes to 50.
    if (std::max(*s50, *s60) < 10.0)
        return 0;
    return *s50 >= *s60 ? 50 : 60;
}

std::optional<double> refine(const Windows& windows, double sampleRate, double base, const KeepGoing& keepGoing)
{
    // Candidates base - 0.4, base - 0.38, ... base + 0.4, scored in groups of four candidates
    // (twelve Goertzel chains) per pass over a window.
    constexpr size_t group = 4;
    std::array<double, refineCandidates> candidates {}, totals {};
    for (size_t c = 0; c < candidates.size(); ++c)
        candidates[c] = base - refineSpan + refineStep * static_cast<double>(c);

    for (const auto& window : windows)
    {
        for (size_t first = 0; first < candidates.size(); first += group)
        {
            if (keepGoing && !keepGoing())
                return std::nullopt;
            std::array<double, group * harmonicsScored> hz {};
            for (size_t c = 0; c < group; ++c)
                for (size_t h = 0; h < harmonicsScored; ++h)
                    hz[c * harmonicsScored + h] =
                        static_cast<double>(h + 1) * candidates[std::min(first + c, candidates.size() - 1)];
            const auto power = goertzelPowers(window, sampleRate, hz);
            for (size_t c = 0; c < group && first + c < candidates.size(); ++c)
                for (size_t h = 0; h < harmonicsScored; ++h)
                    totals[first + c] += power[c * harmonicsScored + h];
        }
    }

    size_t best = 0;
    for (size_t c = 1; c < totals.size(); ++c)
        if (totals[c] > totals[best])
            best = c;
    return candidates[best];
}

void removeHum(float* samples, int frames, double f, int harmonics, double sampleRate)
{
    if (samples == nullptr || frames < 1 || f <= 0.0)
        return;

    for (int k = 1; k <= harmonics; ++k)
    {
        const double fk = k * f;
        // Harmonics stop at 0.45 of the rate: at 8000 Hz with 50 Hz hum, the 71st (3550 Hz) is the
        // last one notched.
        if (fk >= 0.45 * sampleRate)
            break;

        // A bandwidth of 2 + 0.4 k Hz: wider for the higher harmonics, which wander more.
        const double q = fk / (2.0 + 0.4 * k);
        const double w0 = 2.0 * M_PI * fk / sampleRate;
        const double alpha = std::sin(w0) / (2.0 * q);
        // Each harmonic gets a new biquad with clear state, and the notches run one after another
        // over the same buffer.
        Biquad notch;
        // Zeros on the unit circle at w0 remove that frequency entirely; poles just inside set the
        // width through alpha.
        notch.set(1.0, -2.0 * std::cos(w0), 1.0, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha);
        for (int i = 0; i < frames; ++i)
            samples[i] = notch.process(samples[i]);
    }
}
} // namespace hum

int findHum(const Take& take)
{
    // An empty keepGoing is never asked, so value_or only turns a missing result into 0 (no hum).
    return hum::pickMains(hum::analysisWindows(take), take.sampleRate, {}).value_or(0);
}
} // namespace wendloft
