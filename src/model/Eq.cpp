/*
 * Runs the equaliser as two four-section biquad chains with identical coefficients, one per
 * channel, each keeping its own filter state. design() sets the left chain from the clamped
 * settings and the sample rate, then copies the coefficients to the right chain. setSettings()
 * designs again without clearing state, while prepare() also clears it. process() does nothing
 * while all three gains are 0 and the low cut is off.
 */
#include "model/Eq.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace wendloft
{
namespace
{
constexpr double lowCutHz = 80.0;
constexpr double lowShelfHz = 100.0;
constexpr double highShelfHz = 8000.0;
constexpr double bellQ = 0.8;
} // namespace

void Eq::prepare(double newSampleRate)
{
    sampleRate = usableSampleRate(newSampleRate);
    design();
    reset();
}

void Eq::setSettings(const EqSettings& newSettings)
{
    const EqSettings usable = newSettings.clamped();
    // Until the first design, settings equal to the defaults still go through design(), so the
    // sections are never left unset.
    if (configured && usable == settings)
        return;
    settings = usable;
    design();
}

void Eq::reset()
{
    for (auto& section : leftSections)
        section.clearState();
    for (auto& section : rightSections)
        section.clearState();
}

void Eq::design()
{
    const double fs = sampleRate;
    Chain& chain = leftSections;
    // Each fixed corner is held at or below 0.45 of the rate to stay under Nyquist: at 8000 Hz the
    // 8 kHz high shelf moves to 3600 Hz.
    if (settings.lowCut)
        chain[0].setHighPass(fs, std::min(lowCutHz, 0.45 * fs), butterworthQ);
    else
        chain[0].setBypass();
    chain[1].setLowShelf(fs, std::min(lowShelfHz, 0.45 * fs), settings.low);
    chain[2].setPeak(fs, settings.midHz, bellQ, settings.mid);
    chain[3].setHighShelf(fs, std::min(highShelfHz, 0.45 * fs), settings.high);

    // Only coefficients are copied, so each channel keeps its own filter history.
    for (size_t i = 0; i < chain.size(); ++i)
        rightSections[i].copyCoefficients(leftSections[i]);
    configured = true;
}

bool Eq::isFlat() const
{
    // midHz plays no part here: with mid at 0 dB the bell is flat wherever it sits.
    return settings.low == 0.0f && settings.mid == 0.0f && settings.high == 0.0f && ! settings.lowCut;
}

void Eq::filter(Chain& chain, float* samples, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        float x = samples[i];
        for (auto& section : chain)
            x = section.process(x);
        samples[i] = x;
    }
}

void Eq::process(float* left, float* right, int frames)
{
    if (isFlat() || frames <= 0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    // Two channels go through the stereo path together; with one pointer null, the other pointer's
    // own chain is used.
    if (left != nullptr && right != nullptr)
        filterStereo<4>(leftSections.data(), rightSections.data(), left, right, frames);
    else if (left != nullptr)
        filter(leftSections, left, frames);
    else if (right != nullptr)
        filter(rightSections, right, frames);
}

double Eq::magnitudeAt(double f) const
{
    double magnitude = 1.0;
    // The left chain alone is enough, since the right chain holds the same coefficients.
    for (const auto& section : leftSections)
        magnitude *= section.magnitudeAt(sampleRate, f);
    return magnitude;
}
} // namespace wendloft
