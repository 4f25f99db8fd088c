#pragma once

namespace wendloft
{
// One second-order filter section in double precision (transposed direct form II).
// Coefficients are stored already divided by a0; a default section passes its input unchanged.
// The design functions limit the frequency to 10 Hz .. 0.45 x the rate and never touch the
// state, so a section can be redesigned while it runs without a click.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    void set(double newB0, double newB1, double newB2, double a0, double newA1, double newA2);
    void setBypass();

    void setLowShelf(double fs, double f, double gainDb);
    void setHighShelf(double fs, double f, double gainDb);
    void setPeak(double fs, double f, double q, double gainDb);
    void setHighPass(double fs, double f, double q);
    void setLowPass(double fs, double f, double q);

    // Magnitude of the response at f Hz.
    double magnitudeAt(double fs, double f) const;

    void clearState() noexcept { z1 = z2 = 0.0; }

    // Takes another section's coefficients and keeps this one's state.
    void copyCoefficients(const Biquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    // One sample through the section; the next section takes the float result.
    float process(float x) noexcept
    {
        const double in = x;
        const double y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        return static_cast<float>(y);
    }

    // The frequency a design actually uses: 10 Hz .. 0.45 x fs (NaN counts as 10 Hz).
    static double limitFrequency(double fs, double f);
};

// Runs a stereo pair through two chains of `Sections` sections in place, sample by sample:
// the left samples through `leftChain`, the right ones through `rightChain`, both channels
// side by side in one pass. Each section works exactly as `Biquad::process` (double
// precision, the next section takes the float result), so the output is bit for bit what
// running each channel through its sections one at a time gives.
template <int Sections>
void filterStereo(Biquad* leftChain, Biquad* rightChain, float* left, float* right, int frames) noexcept;

// The Q that gives a second-order Butterworth section (alpha = sin w / 1.4142).
inline constexpr double butterworthQ = 0.7071;

// The rate an effect block works at: a rate that is not a finite number between 1 kHz and
// 768 kHz is not a rate a device or file gives, and falls back to 48 kHz.
double usableSampleRate(double sampleRate);

extern template void filterStereo<1>(Biquad*, Biquad*, float*, float*, int) noexcept;
extern template void filterStereo<2>(Biquad*, Biquad*, float*, float*, int) noexcept;
extern template void filterStereo<3>(Biquad*, Biquad*, float*, float*, int) noexcept;
extern template void filterStereo<4>(Biquad*, Biquad*, float*, float*, int) noexcept;
} // namespace wendloft
