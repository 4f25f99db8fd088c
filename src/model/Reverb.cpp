#include "model/Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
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

using Doubles = double __attribute__((vector_size(64)));
using Bits = long long __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));
using Ints = int __attribute__((vector_size(32)));

// sin(x) of the eight lines' arguments at once, each from 0 to 2 pi, to within a float's
// rounding: the argument is brought to within pi / 4 of the nearest quarter turn in double
// precision and series of sine and cosine to the 11th and 12th power finish it (error below
// 1e-11), which gives the correctly rounded float in all but about one case in a thousand.
[[gnu::always_inline]] inline void modulationSines(const Floats& x, Floats& sines) noexcept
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
    sines = __builtin_convertvector((Doubles)(withSign), Floats);
}

// Advances the eight lines' modulation phases through `frames` frames and writes the sine of
// each line's phase for every frame ([frame][line]). Built for processors with AVX-512, with
// AVX2 and without either (never with fused multiply-adds, so all give the same floats), and
// chosen when the program loads.
__attribute__((target_clones("avx512f", "avx2", "default"))) void modulationRun(double* phases, const double* steps,
                                                                                  float* sines, int frames) noexcept
{
    Doubles phase, step;
    std::memcpy(&phase, phases, sizeof(phase));
    std::memcpy(&step, steps, sizeof(step));
    for (int i = 0; i < frames; ++i)
    {
        phase += step;
        phase = phase >= 1.0 ? phase - 1.0 : phase;
        const Floats angle = __builtin_convertvector(phase * 6.2831853, Floats);
        Floats sine;
        modulationSines(angle, sine);
        std::memcpy(sines + static_cast<size_t>(i) * 8, &sine, sizeof(sine));
    }
    std::memcpy(phases, &phase, sizeof(phase));
}

// The modulation of the last run worked out on this thread, and the phases it started and
// ended with. The reverbs of tracks prepared together run in step: after the first of them
// the others find their run here instead of working it out again.
struct ModulationMemo
{
    std::array<double, 8> startPhases {}, steps {}, endPhases {};
    int frames = 0;
    std::array<float, static_cast<size_t>(Reverb::modulationRunFrames) * 8> sines {};
};

thread_local ModulationMemo lastModulation;

// Where the eight lines are in the line memory and where each one is written next.
struct LineRings
{
    std::array<int, 8> offsets, sizes, writes;

    explicit LineRings(const std::array<Reverb::Line, 8>& lines)
    {
        for (size_t k = 0; k < lines.size(); ++k)
        {
            offsets[k] = lines[k].offset;
            sizes[k] = lines[k].size;
            writes[k] = lines[k].writeIndex;
        }
    }
};

// The sample `delay` frames behind position `from` of a ring of `size` samples, linearly
// interpolated. The delay never exceeds the ring, so one step back into range is enough
// (rounding can land exactly on the size).
float readBehind(const float* ring, int size, int from, float delay) noexcept
{
    float position = static_cast<float>(from) - delay;
    if (position < 0.0f)
        position += static_cast<float>(size);
    int i = static_cast<int>(position);
    const float fraction = position - static_cast<float>(i);
    if (i >= size)
        i -= size;
    const int next = i + 1 < size ? i + 1 : 0;
    const float a = ring[i];
    const float b = ring[next];
    return a + (b - a) * fraction;
}

void readLinesOneByOne(const float* memory, const LineRings& rings, const float* delays, float* outputs, int frames) noexcept
{
    for (size_t k = 0; k < 8; ++k)
    {
        const float* ring = memory + rings.offsets[k];
        const int size = rings.sizes[k];
        for (int i = 0; i < frames; ++i)
        {
            const int at = rings.writes[k] + i;
            const auto slot = static_cast<size_t>(i) * 8 + k;
            outputs[slot] = readBehind(ring, size, at < size ? at : at - size, delays[slot]);
        }
    }
}

// Where the eight lines read in one frame: each line's sample `whole` samples into its ring,
// and the `fraction` of the way to the sample after it (the same float steps as one line's).
__attribute__((target("avx2"), always_inline)) inline void readPositions(__m256i at, __m256i size, __m256 sizeFloat,
                                                                         const float* delays, __m256i& whole,
                                                                         __m256& fraction) noexcept
{
    const __m256i inRing = _mm256_cmpgt_epi32(size, at);
    const __m256i from = _mm256_blendv_epi8(_mm256_sub_epi32(at, size), at, inRing);
    __m256 position = _mm256_sub_ps(_mm256_cvtepi32_ps(from), _mm256_loadu_ps(delays));
    const __m256 negative = _mm256_cmp_ps(position, _mm256_setzero_ps(), _CMP_LT_OQ);
    position = _mm256_blendv_ps(position, _mm256_add_ps(position, sizeFloat), negative);
    whole = _mm256_cvttps_epi32(position);
    fraction = _mm256_sub_ps(position, _mm256_cvtepi32_ps(whole));
    whole = _mm256_blendv_epi8(_mm256_sub_epi32(whole, size), whole, _mm256_cmpgt_epi32(size, whole));
}

// The same reads, the eight lines of a frame side by side: the same float operations in
// each lane, and the samples fetched with two gathers.
__attribute__((target("avx2"))) void readLinesSideBySide(const float* memory, const LineRings& rings,
                                                          const float* delays, float* outputs, int frames) noexcept
{
    const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rings.offsets.data()));
    const __m256i size = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rings.sizes.data()));
    const __m256 sizeFloat = _mm256_cvtepi32_ps(size);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rings.writes.data()));
    for (int i = 0; i < frames; ++i)
    {
        __m256i whole;
        __m256 fraction;
        readPositions(at, size, sizeFloat, delays + static_cast<size_t>(i) * 8, whole, fraction);
        const __m256i after = _mm256_add_epi32(whole, one);
        const __m256i next = _mm256_and_si256(after, _mm256_cmpgt_epi32(size, after));
        const __m256 a = _mm256_i32gather_ps(memory, _mm256_add_epi32(offset, whole), 4);
        const __m256 b = _mm256_i32gather_ps(memory, _mm256_add_epi32(offset, next), 4);
        _mm256_storeu_ps(outputs + static_cast<size_t>(i) * 8, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction)));
        at = _mm256_add_epi32(at, one);
    }
}

// The same with AVX-512: each lane fetches its two neighbouring samples with one 64-bit
// gather (the sample after a ring's last one is a copy of its first, see `feedLines`).
__attribute__((target("avx512f"))) void readLinesInPairs(const float* memory, const LineRings& rings,
                                                          const float* delays, float* outputs, int frames) noexcept
{
    const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rings.offsets.data()));
    const __m256i size = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rings.sizes.data()));
    const __m256 sizeFloat = _mm256_cvtepi32_ps(size);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rings.writes.data()));
    for (int i = 0; i < frames; ++i)
    {
        __m256i whole;
        __m256 fraction;
        readPositions(at, size, sizeFloat, delays + static_cast<size_t>(i) * 8, whole, fraction);
        const __m512d fetched = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, _mm256_add_epi32(offset, whole), memory, 4);
        const auto pairs = (__v16sf)(fetched);
        const __m256 a = __builtin_shufflevector(pairs, pairs, 0, 2, 4, 6, 8, 10, 12, 14);
        const __m256 b = __builtin_shufflevector(pairs, pairs, 1, 3, 5, 7, 9, 11, 13, 15);
        _mm256_storeu_ps(outputs + static_cast<size_t>(i) * 8, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction)));
        at = _mm256_add_epi32(at, one);
    }
}

using ReadLines = void (*)(const float*, const LineRings&, const float*, float*, int) noexcept;

const ReadLines readLinesHere = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return &readLinesInPairs;
    if (__builtin_cpu_supports("avx2"))
        return &readLinesSideBySide;
    return &readLinesOneByOne;
}();

// Feeds each line, frame by frame, its reflected output (less the mean of all eight) plus
// half the diffused input of its side, through its damping, and writes it. The eight lines
// of a frame side by side, built with and without AVX2 (the same floats either way).
__attribute__((target_clones("avx2", "default"))) void feedAllLines(float* memory, LineRings& rings, Floats& damped,
                                                                     const Floats& feedback, float dampingCoef,
                                                                     const float* outputs, const float* diffusedLeft,
                                                                     const float* diffusedRight, int frames) noexcept
{
    Ints writes, sizes;
    std::memcpy(&writes, rings.writes.data(), sizeof(writes));
    std::memcpy(&sizes, rings.sizes.data(), sizeof(sizes));
    Floats state = damped;
    for (int i = 0; i < frames; ++i)
    {
        const float* y = outputs + static_cast<size_t>(i) * 8;
        Floats reflected;
        std::memcpy(&reflected, y, sizeof(reflected));
        float sum = 0.0f;
        for (size_t k = 0; k < 8; ++k)
            sum += y[k];
        const float mean = 0.25f * sum;
        const float halfLeft = 0.5f * diffusedLeft[i];
        const float halfRight = 0.5f * diffusedRight[i];
        const Floats half { halfLeft, halfRight, halfLeft, halfRight, halfLeft, halfRight, halfLeft, halfRight };
        const Floats in = (reflected - mean) * feedback + half;
        state = (state - in) * dampingCoef + in;
        for (size_t k = 0; k < 8; ++k)
            memory[rings.offsets[k] + writes[k]] = state[k];
        writes += 1;
        writes = writes >= sizes ? 0 : writes;
    }
    damped = state;
    std::memcpy(rings.writes.data(), &writes, sizeof(writes));
}

// One allpass over `frames` samples in place. Run by run up to the end of its buffer: within
// a run each slot is read once and then written, so each run is a plain loop over arrays.
void runAllpass(Reverb::Allpass& allpass, float* samples, int frames) noexcept
{
    constexpr float gain = Reverb::Allpass::gain;
    for (int done = 0; done < frames;)
    {
        const int run = std::min(frames - done, allpass.length - allpass.index);
        float* __restrict delayed = allpass.buffer.data() + allpass.index;
        float* __restrict x = samples + done;
        for (int j = 0; j < run; ++j)
        {
            const float y = delayed[j] - gain * x[j];
            delayed[j] = x[j] + gain * y;
            x[j] = y;
        }
        allpass.index += run;
        if (allpass.index >= allpass.length)
            allpass.index = 0;
        done += run;
    }
}
} // namespace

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
    int offset = 0;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        Line& l = lines[k];
        l.length = static_cast<int>(fsFloat * lineSeconds[k] * lineScale);
        l.offset = offset;
        l.size = l.length + static_cast<int>(fs * 0.004) + 8;
        offset += l.size + 1; // and a copy of the first sample after the last
        l.writeIndex = 0;
        l.phase = static_cast<double>(k) / 8.0;
        phaseSteps[k] = (1.0 + 0.13 * static_cast<double>(k)) * modulationHz / fs;
    }
    sizeAndClear(lineMemory, static_cast<size_t>(offset));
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
        const auto room = static_cast<float>(l.size) - scaled;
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
    clear(lineMemory);
    for (Line& l : lines)
    {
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
    for (int run = 0; run < frames; run += modulationRunFrames)
    {
        const int runFrames = std::min(modulationRunFrames, frames - run);
        const float* sines = modulationFor(runFrames);
        for (int done = run; done < run + runFrames; done += passFrames)
        {
            const int pass = std::min(passFrames, run + runFrames - done);
            processPass(left + done, right != nullptr ? right + done : nullptr, pass, sines + static_cast<size_t>(done - run) * 8);
        }
    }
}

// The sines of the lines' modulation for the next `frames` frames ([frame][line]), and the
// phases moved on past them.
const float* Reverb::modulationFor(int frames)
{
    std::array<double, 8> phases {};
    for (size_t k = 0; k < lines.size(); ++k)
        phases[k] = lines[k].phase;
    ModulationMemo& memo = lastModulation;
    if (memo.frames != frames || memo.startPhases != phases || memo.steps != phaseSteps)
    {
        memo.frames = frames;
        memo.startPhases = phases;
        memo.steps = phaseSteps;
        modulationRun(phases.data(), phaseSteps.data(), memo.sines.data(), frames);
        memo.endPhases = phases;
    }
    for (size_t k = 0; k < lines.size(); ++k)
        lines[k].phase = memo.endPhases[k];
    return memo.sines.data();
}

// One pass runs each stage over all its frames before the next stage. Since no line read in
// the pass reaches a sample written in it (`passFrames`), this gives exactly what running
// every stage frame by frame gives.
void Reverb::processPass(float* left, float* right, int frames, const float* sines)
{
    Scratch& s = scratch;
    diffuse(left, right != nullptr ? right : left, frames);
    readLines(frames, sines);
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
        runAllpass(diffusers[a], a < 4 ? s.diffusedLeft.data() : s.diffusedRight.data(), frames);
}

// Each line's modulated delay for every frame of the pass (its scaled length swung by the
// sine of its phase), then its output.
void Reverb::readLines(int frames, const float* sines)
{
    Scratch& s = scratch;
    const float f = sizeFactor();
    std::array<float, 8> base {};
    for (size_t k = 0; k < lines.size(); ++k)
        base[k] = static_cast<float>(lines[k].length) * f;
    const float depth = modulationDepth;
    for (int i = 0; i < frames; ++i)
        for (size_t k = 0; k < 8; ++k)
            s.delays[static_cast<size_t>(i)][k] = base[k] + sines[static_cast<size_t>(i) * 8 + k] * depth;
    const LineRings r(lines);
    readLinesHere(lineMemory.data(), r, s.delays.front().data(), s.outputs.front().data(), frames);
}

// Feeds each line its reflected output plus the diffused input, through its damping.
void Reverb::feedLines(int frames)
{
    Scratch& s = scratch;
    LineRings r(lines);
    Floats damped, feedback;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        damped[k] = lines[k].damped;
        feedback[k] = lines[k].feedback;
    }
    feedAllLines(lineMemory.data(), r, damped, feedback, dampingCoef, s.outputs.front().data(), s.diffusedLeft.data(),
                 s.diffusedRight.data(), frames);
    for (size_t k = 0; k < lines.size(); ++k)
    {
        lines[k].damped = damped[k];
        lines[k].writeIndex = r.writes[k];
        lineMemory[static_cast<size_t>(lines[k].offset + lines[k].size)] = lineMemory[static_cast<size_t>(lines[k].offset)];
    }
}
} // namespace wendloft
