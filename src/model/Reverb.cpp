#include "model/Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

using Doubles = double __attribute__((vector_size(32)));
using Bits = long long __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));

// sin(x) of four arguments at once, each from 0 to 2 pi, to within a float's rounding: the
// argument is brought to within pi / 4 of the nearest quarter turn in double precision
// and series of sine and cosine to the 11th and 12th power finish it (error below 1e-11),
// which gives the correctly rounded float in all but about one case in a thousand.
[[gnu::always_inline]] inline Floats modulationSines(Floats x) noexcept
{
    constexpr double twoOverPi = 2.0 / std::numbers::pi;
    constexpr double quarterHigh = 1.57079632673412561417;   // pi / 2 to 33 bits
    constexpr double quarterLow = 6.07710050650619224932e-11; // the rest of pi / 2
    constexpr double roundingShift = 6755399441055744.0;      // 1.5 x 2^52: adding it rounds to whole
    const Doubles xd = __builtin_convertvector(x, Doubles);
    const Doubles shifted = xd * twoOverPi + roundingShift;
    const Doubles turns = shifted - roundingShift;
    const Bits quarter = (Bits)(shifted); // (a vector cast keeps the bits) its low bits count the quarter turns
    const Doubles r = (xd - turns * quarterHigh) - turns * quarterLow;
    const Doubles r2 = r * r;
    const Doubles sine = r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800)))));
    const Doubles cosine = 1.0 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 + r2 * (1.0 / 479001600))))));
    const Bits useCosine = (quarter & 1) != 0;
    const Bits chosen = ((Bits)(cosine) & useCosine) | ((Bits)(sine) & ~useCosine);
    const Bits withSign = chosen ^ ((quarter & 2) << 62);
    return __builtin_convertvector((Doubles)(withSign), Floats);
}

// Advances the eight lines' modulation phases through `frames` frames and writes each
// frame's eight read delays (the lines' scaled lengths swung by the sine of their phase).
// Four lines at a time; built twice, for processors with and without AVX2 (without FMA, so
// both give the same floats), and chosen when the program loads.
__attribute__((target_clones("avx2", "default"))) void modulatedDelays(double* phases, const double* steps,
                                                                         const float* base, float depth,
                                                                         float* delays, int frames) noexcept
{
    for (size_t group = 0; group < 8; group += 4)
    {
        Doubles phase, step;
        Floats baseDelay;
        std::memcpy(&phase, phases + group, sizeof(phase));
        std::memcpy(&step, steps + group, sizeof(step));
        std::memcpy(&baseDelay, base + group, sizeof(baseDelay));
        for (int i = 0; i < frames; ++i)
        {
            phase += step;
            phase = phase >= 1.0 ? phase - 1.0 : phase;
            const Floats angle = __builtin_convertvector(phase * 6.2831853, Floats);
            const Floats delay = baseDelay + modulationSines(angle) * depth;
            std::memcpy(delays + static_cast<size_t>(i) * 8 + group, &delay, sizeof(delay));
        }
        std::memcpy(phases + group, &phase, sizeof(phase));
    }
}
} // namespace

float Reverb::Line::read(float delay) const noexcept
{
    return readBehind(writeIndex, delay);
}

float Reverb::Line::readBehind(int from, float delay) const noexcept
{
    const int size = static_cast<int>(buffer.size());
    float position = static_cast<float>(from) - delay;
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
    passFrames = maxPassFrames;
    for (const Line& l : lines)
    {
        const float scaled = static_cast<float>(l.length) * f;
        const auto room = static_cast<float>(l.buffer.size()) - scaled;
        const auto shortest = static_cast<int>(std::floor(scaled - modulationDepth)) - 2;
        const auto behind = static_cast<int>(std::floor(room - modulationDepth)) - 3;
        passFrames = std::max(1, std::min({ passFrames, shortest, behind }));
    }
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
    for (int done = 0; done < frames; done += passFrames)
        processPass(left + done, right != nullptr ? right + done : nullptr, std::min(passFrames, frames - done));
}

// One pass runs each stage over all its frames before the next stage. Since no line read in
// the pass reaches a sample written in it (`passFrames`), this gives exactly what running
// every stage frame by frame gives.
void Reverb::processPass(float* left, float* right, int frames)
{
    Scratch& s = scratch;
    diffuse(left, right != nullptr ? right : left, frames);
    readLines(frames);
    feedLines(frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto& y = s.outputs[static_cast<size_t>(i)];
        s.wetLeft[static_cast<size_t>(i)] = y[0] + y[2] + y[4] + y[6];
        s.wetRight[static_cast<size_t>(i)] = y[1] + y[3] + y[5] + y[7];
    }
    Biquad wetLeftChain[] = { highPassLeft, lowPassLeft };
    Biquad wetRightChain[] = { highPassRight, lowPassRight };
    filterStereo<2>(wetLeftChain, wetRightChain, s.wetLeft.data(), s.wetRight.data(), frames);
    highPassLeft = wetLeftChain[0];
    lowPassLeft = wetLeftChain[1];
    highPassRight = wetRightChain[0];
    lowPassRight = wetRightChain[1];

    const float width = settings.width;
    for (int i = 0; i < frames; ++i)
    {
        const auto at = static_cast<size_t>(i);
        const float mid = (s.wetLeft[at] + s.wetRight[at]) * 0.5f;
        const float side = (s.wetLeft[at] - s.wetRight[at]) * 0.5f * width;
        left[i] = left[i] * dryGain + (mid + side) * wetGain;
        if (right != nullptr)
            right[i] = right[i] * dryGain + (mid - side) * wetGain;
    }
}

// The pre-delay and the two chains of allpass diffusers.
void Reverb::diffuse(const float* left, const float* right, int frames)
{
    Scratch& s = scratch;
    const int size = static_cast<int>(preDelayLeft.size());
    for (int i = 0; i < frames; ++i)
    {
        preDelayLeft[static_cast<size_t>(preDelayWrite)] = left[i];
        preDelayRight[static_cast<size_t>(preDelayWrite)] = right[i];
        int readAt = preDelayWrite - preDelayFrames;
        if (readAt < 0)
            readAt += size;
        s.diffusedLeft[static_cast<size_t>(i)] = preDelayLeft[static_cast<size_t>(readAt)];
        s.diffusedRight[static_cast<size_t>(i)] = preDelayRight[static_cast<size_t>(readAt)];
        if (++preDelayWrite >= size)
            preDelayWrite = 0;
    }
    for (size_t a = 0; a < diffusers.size(); ++a)
    {
        float* samples = a < 4 ? s.diffusedLeft.data() : s.diffusedRight.data();
        Allpass& allpass = diffusers[a];
        for (int i = 0; i < frames; ++i)
            samples[i] = allpass.process(samples[i]);
    }
}

// Each line's modulated delay for every frame of the pass, then its output.
void Reverb::readLines(int frames)
{
    Scratch& s = scratch;
    const float f = sizeFactor();
    std::array<float, 8> base {};
    std::array<double, 8> phases {};
    for (size_t k = 0; k < lines.size(); ++k)
    {
        base[k] = static_cast<float>(lines[k].length) * f;
        phases[k] = lines[k].phase;
    }
    modulatedDelays(phases.data(), phaseSteps.data(), base.data(), modulationDepth, s.delays.front().data(), frames);
    for (size_t k = 0; k < lines.size(); ++k)
    {
        Line& l = lines[k];
        l.phase = phases[k];
        const int size = static_cast<int>(l.buffer.size());
        for (int i = 0; i < frames; ++i)
        {
            const int at = l.writeIndex + i;
            s.outputs[static_cast<size_t>(i)][k] = l.readBehind(at < size ? at : at - size, s.delays[static_cast<size_t>(i)][k]);
        }
    }
}

// Feeds each line its reflected output plus the diffused input, through its damping.
void Reverb::feedLines(int frames)
{
    Scratch& s = scratch;
    std::array<float, 8> damped {}, feedback {};
    std::array<float*, 8> buffers {};
    std::array<int, 8> sizes {}, writes {};
    for (size_t k = 0; k < lines.size(); ++k)
    {
        damped[k] = lines[k].damped;
        feedback[k] = lines[k].feedback;
        buffers[k] = lines[k].buffer.data();
        sizes[k] = static_cast<int>(lines[k].buffer.size());
        writes[k] = lines[k].writeIndex;
    }
    for (int i = 0; i < frames; ++i)
    {
        const auto& y = s.outputs[static_cast<size_t>(i)];
        float sum = 0.0f;
        for (float value : y)
            sum += value;
        const float mean = 0.25f * sum;
        const float halfLeft = 0.5f * s.diffusedLeft[static_cast<size_t>(i)];
        const float halfRight = 0.5f * s.diffusedRight[static_cast<size_t>(i)];
        for (size_t k = 0; k < lines.size(); ++k)
        {
            const float in = (y[k] - mean) * feedback[k] + (k % 2 == 0 ? halfLeft : halfRight);
            damped[k] = (damped[k] - in) * dampingCoef + in;
        }
        for (size_t k = 0; k < lines.size(); ++k)
        {
            buffers[k][writes[k]] = damped[k];
            if (++writes[k] >= sizes[k])
                writes[k] = 0;
        }
    }
    for (size_t k = 0; k < lines.size(); ++k)
    {
        lines[k].damped = damped[k];
        lines[k].writeIndex = writes[k];
    }
}
} // namespace wendloft
