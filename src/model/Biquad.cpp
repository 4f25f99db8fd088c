/*
 * Designs second-order filter sections and evaluates their response. Every design limits the
 * frequency, turns it into the cosine and sine of the angle through angleOf, and hands six raw
 * coefficients to set, which divides them by a0. Designs rewrite only the coefficients, never z1
 * and z2. filterStereo packs a left and a right chain into two-lane vectors, runs every frame
 * through all sections, and writes the running state back so the next block carries on from it.
 */
#include "model/Biquad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace wendloft
{
namespace
{
struct Angle
{
    double c, s;
};

Angle angleOf(double fs, double f)
{
    const double w = 2.0 * std::numbers::pi * Biquad::limitFrequency(fs, f) / fs;
    return { std::cos(w), std::sin(w) };
}

// Dividing by 40 gives the square root of the linear gain, so A squared is the full boost; for +6
// dB, A is about 1.413.
double shelfAmplitude(double gainDb)
{
    return std::pow(10.0, gainDb / 40.0);
}
} // namespace

double Biquad::limitFrequency(double fs, double f)
{
    // A NaN fails this comparison and takes 10 Hz; the upper limit at 48 kHz is 21600 Hz.
    if (! (f >= 10.0))
        return 10.0;
    return std::min(f, 0.45 * fs);
}

// After this division a0 is 1, so process and magnitudeAt never read it.
void Biquad::set(double newB0, double newB1, double newB2, double a0, double newA1, double newA2)
{
    b0 = newB0 / a0;
    b1 = newB1 / a0;
    b2 = newB2 / a0;
    a1 = newA1 / a0;
    a2 = newA2 / a0;
}

void Biquad::setBypass()
{
    // With the feedback terms at zero, any state left from before drains out within two samples.
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}

void Biquad::setLowShelf(double fs, double f, double gainDb)
{
    const auto [c, s] = angleOf(fs, f);
    const double A = shelfAmplitude(gainDb);
    // The fixed sqrt 2 stands in for a slope term, so no slope is taken as input.
    const double alpha = s / 2.0 * std::numbers::sqrt2;
    // Term shared by the first and third coefficients of both sides; it is 0 at DC, where the low
    // shelf's gain works out to A squared.
    const double k = 2.0 * std::sqrt(A) * alpha;
    set(A * ((A + 1) - (A - 1) * c + k),
        2 * A * ((A - 1) - (A + 1) * c),
        A * ((A + 1) - (A - 1) * c - k),
        (A + 1) + (A - 1) * c + k,
        -2 * ((A - 1) + (A + 1) * c),
        (A + 1) + (A - 1) * c - k);
}

void Biquad::setHighShelf(double fs, double f, double gainDb)
{
    const auto [c, s] = angleOf(fs, f);
    const double A = shelfAmplitude(gainDb);
    const double alpha = s / 2.0 * std::numbers::sqrt2;
    const double k = 2.0 * std::sqrt(A) * alpha;
    set(A * ((A + 1) + (A - 1) * c + k),
        -2 * A * ((A - 1) + (A + 1) * c),
        A * ((A + 1) + (A - 1) * c - k),
        (A + 1) - (A - 1) * c + k,
        2 * ((A - 1) - (A + 1) * c),
        (A + 1) - (A - 1) * c - k);
}

void Biquad::setPeak(double fs, double f, double q, double gainDb)
{
    const auto [c, s] = angleOf(fs, f);
    const double A = shelfAmplitude(gainDb);
    // b1 equals a1 here, so only the alpha terms differ between the two sides and a gain of 0 dB
    // (A = 1) gives a flat section.
    const double alpha = s / (2.0 * q);
    set(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

void Biquad::setHighPass(double fs, double f, double q)
{
    const auto [c, s] = angleOf(fs, f);
    const double alpha = s / (2.0 * q);
    set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::setLowPass(double fs, double f, double q)
{
    const auto [c, s] = angleOf(fs, f);
    const double alpha = s / (2.0 * q);
    set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

double Biquad::magnitudeAt(double fs, double f) const
{
    // Uses f as given, without limitFrequency, so it can measure a response beyond the range the
    // designs use.
    const double w = 2.0 * std::numbers::pi * f / fs;
    const std::complex<double> z1Inverse = std::polar(1.0, -w);
    const std::complex<double> z2Inverse = z1Inverse * z1Inverse;
    const auto numerator = b0 + b1 * z1Inverse + b2 * z2Inverse;
    const auto denominator = 1.0 + a1 * z1Inverse + a2 * z2Inverse;
    return std::abs(numerator / denominator);
}

namespace
{
// Two doubles or two floats side by side: the left and the right channel.
using Pair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

Pair pairOf(double leftValue, double rightValue) noexcept
{
    return Pair { leftValue, rightValue };
}

// One section's coefficients and state for both channels.
struct SectionPair
{
    Pair b0, b1, b2, a1, a2, z1, z2;

    SectionPair(const Biquad& l, const Biquad& r) noexcept
        : b0(pairOf(l.b0, r.b0)), b1(pairOf(l.b1, r.b1)), b2(pairOf(l.b2, r.b2)), a1(pairOf(l.a1, r.a1)),
          a2(pairOf(l.a2, r.a2)), z1(pairOf(l.z1, r.z1)), z2(pairOf(l.z2, r.z2))
    {
    }

    // The same operations in the same order as Biquad::process, for both lanes at once.
    Pair process(Pair in) noexcept
    {
        // z1 and z2 stay in double between samples, just as in Biquad::process.
        const Pair y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        // Rounding y to float and back gives the next section the same value Biquad::process would
        // return, which is what keeps the two paths bit for bit equal.
        return __builtin_convertvector(__builtin_convertvector(y, FloatPair), Pair);
    }

    void storeState(Biquad& l, Biquad& r) const noexcept
    {
        l.z1 = z1[0];
        l.z2 = z2[0];
        r.z1 = z1[1];
        r.z2 = z2[1];
    }
};
} // namespace

template <int Sections>
void filterStereo(Biquad* leftChain, Biquad* rightChain, float* left, float* right, int frames) noexcept
{
    // SectionPair has no default constructor, so the array is built directly through a pack
    // expansion over the section indices.
    std::array<SectionPair, Sections> chain = [&]<size_t... index>(std::index_sequence<index...>) {
        return std::array<SectionPair, Sections> { SectionPair(leftChain[index], rightChain[index])... };
    }(std::make_index_sequence<Sections>());

    for (int i = 0; i < frames; ++i)
    {
        Pair x = pairOf(left[i], right[i]);
        for (auto& section : chain)
            x = section.process(x);
        left[i] = static_cast<float>(x[0]);
        right[i] = static_cast<float>(x[1]);
    }
    // Only the state goes back; the coefficients in the chains are left as they were.
    for (size_t s = 0; s < chain.size(); ++s)
        chain[s].storeState(leftChain[s], rightChain[s]);
}

// These explicit instantiations match the extern declarations, so only chains of 1 to 4 sections
// link.
template void filterStereo<1>(Biquad*, Biquad*, float*, float*, int) noexcept;
template void filterStereo<2>(Biquad*, Biquad*, float*, float*, int) noexcept;
template void filterStereo<3>(Biquad*, Biquad*, float*, float*, int) noexcept;
template void filterStereo<4>(Biquad*, Biquad*, float*, float*, int) noexcept;

double usableSampleRate(double sampleRate)
{
    // NaN fails both comparisons and so falls back to 48 kHz.
    if (sampleRate >= 1000.0 && sampleRate <= 768000.0)
        return sampleRate;
    return 48000.0;
}
} // namespace wendloft
