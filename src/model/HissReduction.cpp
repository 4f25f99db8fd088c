/*
 * Learns a per-channel hiss spectrum and subtracts it. learn() takes 2048-frame analysis frames,
 * either stepped by hop through the selection or from the quietest non-silent blocks of the take,
 * and thins them to fewer than 800. accumulate() reads each frame with half a second of lead-in
 * for the hum notches, then averages the FFT magnitudes per bin and sums the energy. The resulting
 * level decides whether the profile is kept or a message explains why not. reduce() passes
 * overlapping windowed frames of one channel through a Spectral, scales every bin by a smoothed
 * subtraction gain and overlap-adds the result.
 */
#include "model/HissReduction.h"

#include "model/HumRemoval.h"
#include "model/Take.h"

#include <algorithm>
#include <cmath>

namespace wendloft::hiss
{
namespace
{
// A block at or below this RMS is digital silence, not hiss.
constexpr double silenceRms = 3e-5;
// Only the quietest-parts path is held to this level; a selection chosen by the user may be
// louder.
constexpr double loudestHissDb = -40.0;
constexpr int fewestBlocks = 8;
constexpr size_t mostFramesHalf = 400; // frames are taken with a step that keeps them below 800

const char* const tooShortFallback =
    "(The selection was too short to learn the hiss from - half a second or more is best - so the quietest parts were used.)";
const char* const tooLittle = "There is too little of the take to learn the hiss from.";
const char* const selectionTooShort =
    "The selection is too short to learn the hiss from: select half a second or more of it.";
const char* const nothingToLearn =
    "No hiss was found: the audio it was to be learned from is silent, so the hiss was left alone.";

juce::String tooLoud(float levelDb)
{
    return "The quietest parts are too loud to be hiss (" + juce::String(levelDb)
           + " dBFS): select a stretch with only the hiss in it, then CLEAN UP again.";
}

// Every step-th entry below count, fewer than 800 in all.
std::vector<int64_t> thinned(const std::vector<int64_t>& starts, size_t count)
{
    // Example: 1000 entries give a step of 2, so 500 are kept; 799 give a step of 1 and all are
    // kept. Whatever the count, fewer than 800 remain.
    const size_t step = std::max<size_t>(1, count / mostFramesHalf);
    std::vector<int64_t> out;
    for (size_t i = 0; i < count; i += step)
        out.push_back(starts[i]);
    return out;
}

std::vector<int64_t> selectionFrames(const LearnRequest& request)
{
    std::vector<int64_t> starts;
    // Only frames that end by learnEnd are taken, so a selection shorter than 2048 frames (which
    // at an 8000 Hz rate can still pass the 0.2 s test) yields none.
    for (int64_t f = request.learnStart; f + frameSize <= request.learnEnd; f += hop)
        starts.push_back(f);
    return thinned(starts, starts.size());
}

// The quietest tenth (at least 8) of the take's 2048-frame blocks that are not silent;
// empty when there are fewer than 8 such blocks, nullopt when stopped.
std::optional<std::vector<int64_t>> quietestFrames(const Take& take, const std::function<bool()>& keepGoing)
{
    const int64_t length = take.getLength();
    std::vector<float> left(frameSize), right(frameSize);
    float* channels[] = { left.data(), right.data() };

    std::vector<std::pair<float, int64_t>> candidates;
    for (int64_t start = 0, block = 0; start + frameSize <= length; start += frameSize, ++block)
    {
        // The stop check runs once every 256 blocks (524288 frames), which keeps its cost small on
        // long takes.
        if (block % 256 == 0 && keepGoing && !keepGoing())
            return std::nullopt;
        take.read(start, frameSize, channels);
        double sum = 0.0;
        // Only the first take.channels buffers are summed, so a mono take's level comes from the
        // left buffer alone.
        for (int c = 0; c < take.channels; ++c)
            for (const float x : c == 0 ? left : right)
                sum += static_cast<double>(x) * x;
        const auto rms = static_cast<float>(std::sqrt(sum / (take.channels * frameSize)));
        if (rms > silenceRms)
            candidates.emplace_back(rms, start);
    }
    if (candidates.size() < fewestBlocks)
        return std::vector<int64_t> {};

    // Pairs sort by RMS first, so the quietest blocks lead, and ties fall back to the earlier
    // start.
    std::sort(candidates.begin(), candidates.end());
    // Example: 200 non-silent blocks give 20, while 50 give max(8, 5) = 8.
    const size_t count = std::max<size_t>(fewestBlocks, candidates.size() / 10);
    std::vector<int64_t> starts;
    starts.reserve(count);
    for (size_t i = 0; i < count; ++i)
        starts.push_back(candidates[i].second);
    return thinned(starts, count);
}

struct Accumulated
{
    std::vector<std::vector<float>> profile;
    double energy = 0.0;
};

// Sums the magnitudes of the frames, each read with half a second of notch run-in.
std::optional<Accumulated> accumulate(const Take& take, const std::vector<int64_t>& starts, const LearnRequest& request,
                                      const std::function<bool()>& keepGoing)
{
    const int half = static_cast<int>(0.5 * take.sampleRate);
    const int span = half + frameSize;
    Accumulated sum;
    sum.profile.assign(static_cast<size_t>(take.channels), std::vector<float>(bins, 0.0f));

    std::vector<float> left(static_cast<size_t>(span)), right(static_cast<size_t>(span));
    float* channels[] = { left.data(), right.data() };
    Spectral spectral;
    for (const int64_t f : starts)
    {
        if (keepGoing && !keepGoing())
            return std::nullopt;
        take.read(f - half, span, channels);
        for (int c = 0; c < take.channels; ++c)
        {
            float* x = channels[c];
            // The notches run over the whole span, so their start-up transient falls in the
            // lead-in; energy and spectrum use only the last frameSize samples.
            if (request.humHz > 0.0 && request.harmonics > 0)
                hum::removeHum(x, span, request.humHz, request.harmonics, take.sampleRate);
            for (int i = half; i < span; ++i)
                sum.energy += static_cast<double>(x[i]) * x[i];
            spectral.forward(x + half, frameSize, 0);
            auto& profile = sum.profile[static_cast<size_t>(c)];
            for (int k = 0; k < bins; ++k)
                profile[static_cast<size_t>(k)] += std::hypot(spectral.scratch[static_cast<size_t>(2 * k)],
                                                              spectral.scratch[static_cast<size_t>(2 * k + 1)]);
        }
    }
    // learn() passes a non-empty starts list, so this division is never by zero.
    for (auto& profile : sum.profile)
        for (auto& value : profile)
            value /= static_cast<float>(starts.size());
    return sum;
}
} // namespace

Spectral::Spectral() : scratch(2 * frameSize, 0.0f), window(frameSize), fft(fftOrder)
{
    // The square root of a periodic Hann is used for both analysis and synthesis, so the two
    // together weight each frame by a Hann window.
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t>(i)] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2.0 * M_PI * i / frameSize)));

    // The gain of a forward and inverse transform, measured once on a unit impulse.
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    scratch[0] = 1.0f;
    fft.performRealOnlyForwardTransform(scratch.data());
    fft.performRealOnlyInverseTransform(scratch.data());
    // inverseScale undoes the overall gain that the transform pair gives an impulse, whatever that
    // gain is.
    inverseScale = scratch[0] != 0.0f ? 1.0f / scratch[0] : 1.0f;
}

void Spectral::forward(const float* samples, int64_t frames, int64_t from)
{
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    const int64_t first = std::max<int64_t>(0, -from);
    // Clips the window to the buffer and leaves the zeroed scratch outside it. Example: from =
    // -1536 makes first 1536, so only the window's last 512 taps see samples.
    const int64_t last = std::min<int64_t>(frameSize, frames - from);
    for (int64_t i = first; i < last; ++i)
        scratch[static_cast<size_t>(i)] = samples[from + i] * window[static_cast<size_t>(i)];
    fft.performRealOnlyForwardTransform(scratch.data(), true);
}

std::optional<Learned> learn(const Take& take, const LearnRequest& request, const std::function<bool()>& keepGoing)
{
    Learned result;
    std::vector<int64_t> starts;
    const bool hasSelection = request.learnStart != request.learnEnd;
    // A selection shorter than 0.2 s, or a reversed one, falls back to the quietest parts; a
    // non-empty one also gets a note, which tooLittle may replace.
    if (hasSelection && request.learnEnd - request.learnStart >= static_cast<int64_t>(0.2 * take.sampleRate))
    {
        result.fromSelection = true;
        starts = selectionFrames(request);
        if (starts.empty())
        {
            result.message = selectionTooShort;
            return result;
        }
    }
    else
    {
        if (hasSelection)
            result.message = tooShortFallback;
        if (take.getLength() < frameSize)
        {
            result.message = tooLittle;
            return result;
        }
        auto quietest = quietestFrames(take, keepGoing);
        // nullopt means keepGoing asked to stop, and it is passed on unchanged.
        if (!quietest)
            return std::nullopt;
        if (quietest->empty())
        {
            result.message = tooLittle;
            return result;
        }
        starts = std::move(*quietest);
    }

    auto sum = accumulate(take, starts, request, keepGoing);
    if (!sum)
        return std::nullopt;

    // The energy was summed only over the frame parts, never over the lead-in, so the divisor
    // counts channels x frames x 2048.
    const double rms = std::sqrt(sum->energy / (static_cast<double>(take.channels) * static_cast<double>(starts.size()) * frameSize));
    result.levelDb = rms > 0.0 ? static_cast<float>(std::max(20.0 * std::log10(rms), -200.0)) : -200.0f;
    if (rms <= silenceRms)
    {
        // Digital silence holds no hiss: learning from it would report a success that is not one.
        result.message = nothingToLearn;
        return result;
    }
    // Too loud to be hiss applies only when the frames were chosen automatically.
    if (!result.fromSelection && result.levelDb > loudestHissDb)
    {
        result.message = tooLoud(result.levelDb);
        return result;
    }
    result.learned = true;
    result.profile = std::move(sum->profile);
    return result;
}

void reduce(float* samples, int frames, const std::vector<float>& profile, float hissDb, Spectral& spectral)
{
    if (samples == nullptr || frames < 1 || profile.size() != static_cast<size_t>(bins))
        return;

    // Example: hissDb 20 leaves every bin at least 0.1 of its level; 100 or more allows full
    // removal.
    const float floor = hissDb >= 100.0f ? 0.0f : std::pow(10.0f, -hissDb / 20.0f);
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    // The gain state starts at 1 (pass-through) on each call, so separate buffers do not share
    // smoothing.
    std::vector<float> state(bins, 1.0f), smooth(bins);
    auto& s = spectral.scratch;

    // Starting at -1536 gives the first samples four overlapping frames like every other sample;
    // the loop runs until the last frame start passes the end.
    for (int64_t p = -(frameSize - hop); p < frames; p += hop)
    {
        spectral.forward(samples, frames, p);
        for (int k = 0; k < bins; ++k)
        {
            const float re = s[static_cast<size_t>(2 * k)], im = s[static_cast<size_t>(2 * k + 1)];
            const float m = std::sqrt(re * re + im * im);
            // Twice the learned magnitude is taken away, down to the floor.
            float g = m > 0.0f ? 1.0f - 2.0f * profile[static_cast<size_t>(k)] / m : 0.0f;
            g = std::max(g, floor);
            auto& st = state[static_cast<size_t>(k)];
            // The gain rises at once but falls only halfway per hop. Example: state 1 with g 0.1
            // becomes 0.55, then 0.325.
            st = g > st ? g : st + (g - st) * 0.5f;
        }
        // This is a three-bin average. The edge bins count themselves twice: bin 0 here, and the
        // last bin through the min index below.
        smooth[0] = (2.0f * state[0] + state[1]) / 3.0f;
        for (int k = 1; k < bins; ++k)
            smooth[static_cast<size_t>(k)] =
                (state[static_cast<size_t>(k - 1)] + state[static_cast<size_t>(k)] + state[static_cast<size_t>(std::min(k + 1, bins - 1))]) / 3.0f;
        for (int k = 0; k < bins; ++k)
        {
            s[static_cast<size_t>(2 * k)] *= smooth[static_cast<size_t>(k)];
            s[static_cast<size_t>(2 * k + 1)] *= smooth[static_cast<size_t>(k)];
        }
        spectral.inverse();

        // Four frames overlap every sample; their squared windows sum to 2, hence the 0.5.
        const int64_t first = std::max<int64_t>(0, -p);
        const int64_t last = std::min<int64_t>(frameSize, frames - p);
        for (int64_t i = first; i < last; ++i)
            out[static_cast<size_t>(p + i)] += s[static_cast<size_t>(i)] * spectral.inverseScale * spectral.window[static_cast<size_t>(i)] * 0.5f;
    }
    // The whole buffer is replaced, including its edges, which had fewer overlapping frames.
    std::copy(out.begin(), out.end(), samples);
}
} // namespace wendloft::hiss
