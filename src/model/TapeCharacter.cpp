/*
 * Gives the master bus its tape sound. `process` writes each frame into a per-channel circular
 * delay line and reads it back `centreDelay` frames later, shifted by the modulation from
 * `nextModulation` and interpolated when shifted. It then hands the block to `shape` for
 * saturation and the tone sections. `prepare` must run first, since it sizes the lines that
 * `process` checks for. Coefficients are designed lazily whenever `amount` differs from
 * `lastAmount`. The modulation state is shared, so both channels get the same delay each frame.
 */
#include "model/TapeCharacter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wendloft
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double wowHz = 0.55;
constexpr double flutterHz = 6.3;
constexpr double driftSeconds = 0.4;

// An index at most one line length outside the line, brought into it.
int wrap(int index, int size)
{
    // The read positions stay within one line length of the buffer: at 48 kHz the read sits about
    // 210 to 270 frames behind the write index in a 488-frame line. So one add or subtract
    // suffices, e.g. -3 becomes 485.
    if (index < 0)
        return index + size;
    return index >= size ? index - size : index;
}
} // namespace

void TapeCharacter::prepare(double newSampleRate)
{
    sampleRate = usableSampleRate(newSampleRate);
    // 5 ms is 240 frames at 48 kHz, giving a 488-frame line. That leaves room for the modulation
    // on both sides of the centre plus the four interpolation taps.
    centreDelay = static_cast<int>(std::lround(sampleRate * 0.005));
    const size_t size = static_cast<size_t>(2 * centreDelay + 8);
    left.line.resize(size);
    right.line.resize(size);
    // `amount` is never negative, so -1 forces `designSections` on the next `process`.
    lastAmount = -1.0f;
    reset();
}

void TapeCharacter::reset()
{
    for (Channel* channel : { &left, &right })
    {
        std::fill(channel->line.begin(), channel->line.end(), 0.0f);
        channel->highPass.clearState();
        channel->shelf.clearState();
        channel->lowPass.clearState();
    }
    writeIndex = 0;
}

void TapeCharacter::setAmount(float newAmount)
{
    amount = std::isfinite(newAmount) ? std::clamp(newAmount, 0.0f, 1.0f) : 0.0f;
}

void TapeCharacter::designSections()
{
    const double fs = sampleRate;
    const double a = amount;
    // The shelf frequency is capped at 0.45 fs to stay below Nyquist at low rates. The low-pass
    // falls from 20 kHz at amount 0 to 11 kHz at amount 1, and the 10 Hz high-pass removes
    // infrasound. Only the left sections are designed; the right ones take their coefficients.
    left.shelf.setLowShelf(fs, std::min(90.0, 0.45 * fs), 2.5 * a);
    left.lowPass.setLowPass(fs, 20000.0 - 9000.0 * a, butterworthQ);
    left.highPass.setHighPass(fs, 10.0, butterworthQ);
    right.shelf.copyCoefficients(left.shelf);
    right.lowPass.copyCoefficients(left.lowPass);
    right.highPass.copyCoefficients(left.highPass);
    lastAmount = amount;
}

double TapeCharacter::toneMagnitudeAt(double f) const
{
    return left.highPass.magnitudeAt(sampleRate, f) * left.shelf.magnitudeAt(sampleRate, f)
           * left.lowPass.magnitudeAt(sampleRate, f);
}

// The delay change of this frame in frames: wow, flutter and a drift that glides towards a
// new random target every 0.4 s.
double TapeCharacter::nextModulation()
{
    // Subtracting the floor keeps each phase in [0, 1), so the sine arguments never grow.
    wowPhase += wowHz / sampleRate;
    wowPhase -= std::floor(wowPhase);
    flutterPhase += flutterHz / sampleRate;
    flutterPhase -= std::floor(flutterPhase);

    // The countdown starts at 0, so the first call already picks a target. After that it fires
    // every 0.4 s worth of frames (19200 at 48 kHz).
    if (driftCountdown-- <= 1)
    {
        noiseState = noiseState * 1664525u + 1013904223u;
        // Sixteen bits of state give 0..65535; dividing by 32767.5 gives 0..2, and subtracting 1
        // gives -1..1.
        driftTarget = static_cast<float>((noiseState >> 8) & 0xFFFFu) / 32767.5f - 1.0f;
        driftCountdown = static_cast<int>(sampleRate * driftSeconds);
    }
    // A one-pole glide with a time constant of 20000 frames, about 0.42 s at 48 kHz.
    drift = drift + (driftTarget - drift) * 0.00005f;

    // Despite its name, `seconds` is in milliseconds, hence the 0.001 below. The peaks add up to
    // at most 0.63 ms, about 30 frames at 48 kHz and amount 1, well inside the 240-frame centre
    // delay.
    const double seconds = drift * 0.12 + std::sin(twoPi * wowPhase) * 0.45 + std::sin(twoPi * flutterPhase) * 0.06;
    return sampleRate * seconds * amount * 0.001;
}

float TapeCharacter::saturate(float y, float a)
{
    // The square term adds even harmonics and the cube term compresses. Above the knee, tanh bends
    // the excess so the magnitude stays below 1. Example: at a = 1 the knee is 0.4, and s = 0.9
    // gives 0.4 + 0.6 × tanh(0.833) ≈ 0.81.
    float s = y + 0.04f * a * y * y - 0.05f * a * y * y * y;
    const float knee = 1.0f - 0.6f * a;
    const float magnitude = std::abs(s);
    if (magnitude > knee)
        s = std::copysign(knee + (1.0f - knee) * std::tanh((magnitude - knee) / (1.0f - knee)), s);
    return s;
}

// Four-point (Catmull-Rom) read around `whole` when modulated, else the sample at `whole`.
float TapeCharacter::readLine(const std::vector<float>& line, int whole, float t, bool modulated) const
{
    const int size = static_cast<int>(line.size());
    const float p1 = line[static_cast<size_t>(wrap(whole, size))];
    // Unmodulated, `d` is a whole number and t is 0, where the spline equals p1 anyway.
    if (! modulated)
        return p1;
    const float p0 = line[static_cast<size_t>(wrap(whole - 1, size))];
    const float p2 = line[static_cast<size_t>(wrap(whole + 1, size))];
    const float p3 = line[static_cast<size_t>(wrap(whole + 2, size))];
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
    return ((c3 * t + c2) * t + c1) * t + p1;
}

// The saturation and then the tone sections, each channel on its own; both channels' sections
// run side by side where there are two.
void TapeCharacter::shape(float* leftSamples, float* rightSamples, int frames)
{
    for (float* samples : { leftSamples, rightSamples })
        if (samples != nullptr)
            for (int i = 0; i < frames; ++i)
                samples[i] = saturate(samples[i], amount);
    if (leftSamples != nullptr && rightSamples != nullptr)
    {
        // The biquads are copied into arrays for the stereo filter and copied back, so their state
        // carries into the next block.
        Biquad leftChain[] = { left.highPass, left.shelf, left.lowPass };
        Biquad rightChain[] = { right.highPass, right.shelf, right.lowPass };
        filterStereo<3>(leftChain, rightChain, leftSamples, rightSamples, frames);
        left.highPass = leftChain[0];
        left.shelf = leftChain[1];
        left.lowPass = leftChain[2];
        right.highPass = rightChain[0];
        right.shelf = rightChain[1];
        right.lowPass = rightChain[2];
        return;
    }
    // With one channel, that channel's own sections run serially in the same order.
    Channel& channel = leftSamples != nullptr ? left : right;
    float* samples = leftSamples != nullptr ? leftSamples : rightSamples;
    if (samples == nullptr)
        return;
    for (int i = 0; i < frames; ++i)
        samples[i] = channel.lowPass.process(channel.shelf.process(channel.highPass.process(samples[i])));
}

void TapeCharacter::process(float* leftSamples, float* rightSamples, int frames)
{
    if (left.line.empty())
        return;
    const juce::ScopedNoDenormals noDenormals;
    if (amount != lastAmount)
        designSections();

    const int size = static_cast<int>(left.line.size());
    for (int i = 0; i < frames; ++i)
    {
        // At amount 0 the phases and drift stand still, and the line is a plain integer delay.
        const double m = amount > 0.0f ? nextModulation() : 0.0;
        // Example: writeIndex 10, centreDelay 240, m 2.25 gives d = -232.25, whole = -233 and t =
        // 0.75; -233 wraps to 255.
        const double d = writeIndex - centreDelay - m;
        const double e = std::floor(d);
        const float t = static_cast<float>(d - e);
        const int whole = static_cast<int>(e);
        const bool modulated = m != 0.0;

        if (leftSamples != nullptr)
        {
            left.line[static_cast<size_t>(writeIndex)] = leftSamples[i];
            leftSamples[i] = readLine(left.line, whole, t, modulated);
        }
        if (rightSamples != nullptr)
        {
            right.line[static_cast<size_t>(writeIndex)] = rightSamples[i];
            rightSamples[i] = readLine(right.line, whole, t, modulated);
        }
        if (++writeIndex >= size)
            writeIndex = 0;
    }
    if (amount > 0.0f)
        shape(leftSamples, rightSamples, frames);
}
} // namespace wendloft
