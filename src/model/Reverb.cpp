#include "model/Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wendloft
{
namespace
{
constexpr std::array<float, 4> diffuserMs { 4.77f, 7.31f, 10.93f, 15.17f };
constexpr float rightDiffuserFactor = 1.07f;
constexpr std::array<float, 8> lineSeconds { 0.0297f, 0.0371f, 0.0411f, 0.0437f, 0.0533f, 0.0619f, 0.0713f, 0.0799f };
constexpr float lineScale = 2.2f;
constexpr double modulationHz = 0.528;
constexpr float offMix = 0.0005f;

void clear(std::vector<float>& buffer)
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

// Resizing to the same size keeps the memory, so a prepare at an unchanged rate allocates
// nothing.
void sizeAndClear(std::vector<float>& buffer, size_t size)
{
    buffer.resize(size);
    clear(buffer);
}

} // namespace

float Reverb::Line::read(float delay) const noexcept
{
    const int size = static_cast<int>(buffer.size());
    float position = static_cast<float>(writeIndex) - delay;
    while (position < 0.0f)
        position += static_cast<float>(size);
    int i = static_cast<int>(position);
    const float fraction = position - static_cast<float>(i);
    // The delay never exceeds the buffer, so one step back into range is enough (rounding
    // can land exactly on the size).
    if (i >= size)
        i -= size;
    const int next = i + 1 < size ? i + 1 : 0;
    const float a = buffer[static_cast<std::size_t>(i)];
    const float b = buffer[static_cast<std::size_t>(next)];
    return a + (b - a) * fraction;
}

void Reverb::prepare(double newSampleRate)
{
    sampleRate = usableSampleRate(newSampleRate);
    const double fs = sampleRate;
    const float fsFloat = static_cast<float>(fs);

    const auto preDelaySize = static_cast<size_t>(fs * 0.21 + 8.0);
    sizeAndClear(preDelayLeft, preDelaySize);
    sizeAndClear(preDelayRight, preDelaySize);

    for (size_t i = 0; i < diffusers.size(); ++i)
    {
        const float factor = i < 4 ? 1.0f : rightDiffuserFactor;
        Allpass& allpass = diffusers[i];
        allpass.length = std::max(2, static_cast<int>(factor * diffuserMs[i % 4] * 0.001f * fsFloat));
        sizeAndClear(allpass.buffer, static_cast<size_t>(allpass.length));
        allpass.index = 0;
    }
    for (size_t k = 0; k < lines.size(); ++k)
    {
        Line& l = lines[k];
        l.length = static_cast<int>(fsFloat * lineSeconds[k] * lineScale);
        sizeAndClear(l.buffer, static_cast<size_t>(l.length + static_cast<int>(fs * 0.004) + 8));
        l.writeIndex = 0;
        l.phase = static_cast<double>(k) / 8.0;
        phaseSteps[k] = (1.0 + 0.13 * static_cast<double>(k)) * modulationHz / fs;
    }
    configured = false;
    configure();
    reset();
}

float Reverb::sizeFactor() const
{
    return 0.75f * settings.size + 0.25f;
}

void Reverb::configure()
{
    const double fs = sampleRate;
    const float f = sizeFactor();

    preDelayFrames = std::max(1, static_cast<int>(settings.preDelay * 0.001 * fs));
    for (Line& l : lines)
    {
        const double loopDb = -3.0 * l.length * f / (std::max(settings.decay, 0.1f) * fs);
        l.feedback = static_cast<float>(std::pow(10.0, loopDb));
    }
    const double corner = (1.0 - settings.damping) * 14000.0 + 1500.0;
    dampingCoef = static_cast<float>(std::exp(-2.0 * std::numbers::pi * corner / fs));
    modulationDepth = static_cast<float>((0.4 * f + 0.6) * fs * 0.0012);

    highPassLeft.setHighPass(fs, settings.lowCut, butterworthQ);
    lowPassLeft.setLowPass(fs, settings.highCut, butterworthQ);
    highPassRight.copyCoefficients(highPassLeft);
    lowPassRight.copyCoefficients(lowPassLeft);

    const double theta = settings.mix * std::numbers::pi / 2.0;
    dryGain = static_cast<float>(std::cos(theta));
    wetGain = static_cast<float>(0.55 * std::sin(theta));
    configured = true;
}

void Reverb::reset()
{
    clear(preDelayLeft);
    clear(preDelayRight);
    preDelayWrite = 0;
    for (Allpass& allpass : diffusers)
    {
        clear(allpass.buffer);
        allpass.index = 0;
    }
    for (Line& l : lines)
    {
        clear(l.buffer);
        l.writeIndex = 0;
        l.damped = 0.0f;
    }
    for (Biquad* section : { &highPassLeft, &highPassRight, &lowPassLeft, &lowPassRight })
        section->clearState();
}

void Reverb::setSettings(const ReverbSettings& newSettings)
{
    const ReverbSettings usable = newSettings.clamped();
    if (configured && usable == settings)
        return;
    settings = usable;
    configure();
}

int64_t Reverb::tailFrames() const
{
    return settings.tailFrames(sampleRate);
}

void Reverb::process(float* left, float* right, int frames)
{
    if (settings.mix <= offMix || ! isPrepared() || left == nullptr)
        return;
    const juce::ScopedNoDenormals noDenormals;
    const float width = settings.width;
    const float f = sizeFactor();
    const int preDelaySize = static_cast<int>(preDelayLeft.size());
    std::array<float, 8> y {};

    for (int i = 0; i < frames; ++i)
    {
        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;

        preDelayLeft[static_cast<size_t>(preDelayWrite)] = xL;
        preDelayRight[static_cast<size_t>(preDelayWrite)] = xR;
        int readAt = preDelayWrite - preDelayFrames;
        if (readAt < 0)
            readAt += preDelaySize;
        float dL = preDelayLeft[static_cast<size_t>(readAt)];
        float dR = preDelayRight[static_cast<size_t>(readAt)];
        if (++preDelayWrite >= preDelaySize)
            preDelayWrite = 0;

        for (size_t a = 0; a < 4; ++a)
            dL = diffusers[a].process(dL);
        for (size_t a = 4; a < 8; ++a)
            dR = diffusers[a].process(dR);

        float sum = 0.0f;
        for (size_t k = 0; k < lines.size(); ++k)
        {
            Line& l = lines[k];
            l.phase += phaseSteps[k];
            if (l.phase >= 1.0)
                l.phase -= 1.0;
            const float swing = std::sin(static_cast<float>(l.phase * 6.2831853)) * modulationDepth;
            y[k] = l.read(static_cast<float>(l.length) * f + swing);
            sum += y[k];
        }
        const float mean = 0.25f * sum;

        for (size_t k = 0; k < lines.size(); ++k)
        {
            Line& l = lines[k];
            const float in = (y[k] - mean) * l.feedback + 0.5f * (k % 2 == 0 ? dL : dR);
            l.damped = (l.damped - in) * dampingCoef + in;
            l.buffer[static_cast<size_t>(l.writeIndex)] = l.damped;
            if (++l.writeIndex >= static_cast<int>(l.buffer.size()))
                l.writeIndex = 0;
        }

        const float wetL = lowPassLeft.process(highPassLeft.process(y[0] + y[2] + y[4] + y[6]));
        const float wetR = lowPassRight.process(highPassRight.process(y[1] + y[3] + y[5] + y[7]));
        const float mid = (wetL + wetR) * 0.5f;
        const float side = (wetL - wetR) * 0.5f * width;

        left[i] = xL * dryGain + (mid + side) * wetGain;
        if (right != nullptr)
            right[i] = xR * dryGain + (mid - side) * wetGain;
    }
}
} // namespace wendloft
