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

double shelfAmplitude(double gainDb)
{
    return std::pow(10.0, gainDb / 40.0);
}
} // namespace

double Biquad::limitFrequency(double fs, double f)
{
    if (! (f >= 10.0))
        return 10.0;
    return std::min(f, 0.45 * fs);
}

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
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}

void Biquad::setLowShelf(double fs, double f, double gainDb)
{
    const auto [c, s] = angleOf(fs, f);
    const double A = shelfAmplitude(gainDb);
    const double alpha = s / 2.0 * std::numbers::sqrt2;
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
        const Pair y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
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

// The whole chain as a pipeline: in each step every section takes one frame, section s the
// frame s steps behind the first one's, so the sections no longer wait for one another within
// a frame. `Width` sections' worth of lanes (a power of two, at least `Sections`), left and
// right side by side: lane 2s is section s on the left, 2s + 1 the same on the right. Each
// lane does exactly what `Biquad::process` does; a section's state stays as it was in the
// steps where it has no frame of its own (before its first and after its last).
// Vectors of `Width` sections' lanes (two per section).
template <int Width>
struct LanesOf;

template <>
struct LanesOf<2>
{
    using Doubles = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
    using Counts = long long __attribute__((vector_size(32)));
};

template <>
struct LanesOf<4>
{
    using Doubles = double __attribute__((vector_size(64)));
    using Floats = float __attribute__((vector_size(32)));
    using Counts = long long __attribute__((vector_size(64)));
};

template <int Sections, int Width>
[[gnu::always_inline]] inline void filterStereoPipelined(Biquad* leftChain, Biquad* rightChain, float* left, float* right,
                                                         int frames) noexcept
{
    using Lanes = typename LanesOf<Width>::Doubles;
    using FloatLanes = typename LanesOf<Width>::Floats;
    using Counts = typename LanesOf<Width>::Counts;
    Lanes b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {}, x {}, y {};
    Counts section {};
    for (int s = 0; s < Width; ++s)
    {
        const Biquad bypass;
        for (int side = 0; side < 2; ++side)
        {
            const Biquad& b = s < Sections ? (side == 0 ? leftChain[s] : rightChain[s]) : bypass;
            const int lane = 2 * s + side;
            b0[lane] = b.b0;
            b1[lane] = b.b1;
            b2[lane] = b.b2;
            a1[lane] = b.a1;
            a2[lane] = b.a2;
            z1[lane] = b.z1;
            z2[lane] = b.z2;
            section[lane] = s;
        }
    }
    for (int step = 0; step < frames + Sections - 1; ++step)
    {
        Lanes fresh {};
        if (step < frames)
        {
            fresh[0] = left[step];
            fresh[1] = right[step];
        }
        // Each section takes the float result of the one before it; the first, the new frame.
        const Lanes rounded = __builtin_convertvector(__builtin_convertvector(y, FloatLanes), Lanes);
        if constexpr (Width == 2)
            x = __builtin_shufflevector(rounded, fresh, 4, 5, 0, 1);
        else
            x = __builtin_shufflevector(rounded, fresh, 8, 9, 0, 1, 2, 3, 4, 5);
        const Counts frame = step - section;
        const Counts active = (frame >= 0) & (frame < frames);
        y = b0 * x + z1;
        const Lanes nextZ1 = b1 * x - a1 * y + z2;
        const Lanes nextZ2 = b2 * x - a2 * y;
        z1 = active ? nextZ1 : z1;
        z2 = active ? nextZ2 : z2;
        const int done = step - (Sections - 1);
        if (done >= 0)
        {
            left[done] = static_cast<float>(y[2 * (Sections - 1)]);
            right[done] = static_cast<float>(y[2 * (Sections - 1) + 1]);
        }
    }
    for (int s = 0; s < Sections; ++s)
    {
        leftChain[s].z1 = z1[2 * s];
        leftChain[s].z2 = z2[2 * s];
        rightChain[s].z1 = z1[2 * s + 1];
        rightChain[s].z2 = z2[2 * s + 1];
    }
}

// Built for processors with AVX-512, with AVX2 and without either (never with FMA, so all
// give the same samples).
__attribute__((target_clones("avx512f", "avx2", "default"))) void filterTwoSections(Biquad* leftChain, Biquad* rightChain,
                                                                                     float* left, float* right,
                                                                                     int frames) noexcept
{
    filterStereoPipelined<2, 2>(leftChain, rightChain, left, right, frames);
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void filterThreeSections(Biquad* leftChain, Biquad* rightChain,
                                                                                       float* left, float* right,
                                                                                       int frames) noexcept
{
    filterStereoPipelined<3, 4>(leftChain, rightChain, left, right, frames);
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void filterFourSections(Biquad* leftChain, Biquad* rightChain,
                                                                                      float* left, float* right,
                                                                                      int frames) noexcept
{
    filterStereoPipelined<4, 4>(leftChain, rightChain, left, right, frames);
}
} // namespace

template <int Sections>
void filterStereo(Biquad* leftChain, Biquad* rightChain, float* left, float* right, int frames) noexcept
{
    if constexpr (Sections == 2)
        return filterTwoSections(leftChain, rightChain, left, right, frames);
    if constexpr (Sections == 3)
        return filterThreeSections(leftChain, rightChain, left, right, frames);
    if constexpr (Sections == 4)
        return filterFourSections(leftChain, rightChain, left, right, frames);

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
    for (size_t s = 0; s < chain.size(); ++s)
        chain[s].storeState(leftChain[s], rightChain[s]);
}

template void filterStereo<1>(Biquad*, Biquad*, float*, float*, int) noexcept;
template void filterStereo<2>(Biquad*, Biquad*, float*, float*, int) noexcept;
template void filterStereo<3>(Biquad*, Biquad*, float*, float*, int) noexcept;
template void filterStereo<4>(Biquad*, Biquad*, float*, float*, int) noexcept;

double usableSampleRate(double sampleRate)
{
    if (sampleRate >= 1000.0 && sampleRate <= 768000.0)
        return sampleRate;
    return 48000.0;
}
} // namespace wendloft
