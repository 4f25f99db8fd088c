/*
 * Finds and repairs clicks in one channel of a padded window. A 24th-order linear predictor is
 * fitted to each 1024-frame block with 256 frames of context on each side, and its absolute error
 * becomes the residual. The spread of the residual is estimated per 128-frame block from its
 * median, and frames above a strength-dependent multiple of it are flagged. Flags close together
 * are grouped into candidates. A candidate is rejected when it is too long, too near an edge,
 * outside the delivered part, or followed by a louder passage. Each remaining one is overwritten
 * with a crossfade of forward and backward 32nd-order predictions.
 */
#include "model/ClickRepair.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wendloft::clicks
{
namespace
{
constexpr int detectOrder = 24;
constexpr int repairOrder = 32;
constexpr int sideFrames = 512;       // kept clear at each end; also each repair predictor's fit
constexpr int detectBlock = 1024;
constexpr int sigmaBlock = 128;
constexpr int longestGap = 8;         // flags this far apart belong to one click
constexpr int leadIn = 3;             // frames repaired before the first flag
constexpr int leadOut = 6;            // ... and after the last one

struct Strength
{
    double factor;
    double longestMs;
};

// 1 is light and 2 is medium; any other value gets the heavy setting. A lower factor flags more
// frames, and a longer limit accepts longer clicks.
Strength strengthFor(int strength)
{
    if (strength == 1)
        return { 10.0, 1.5 };
    if (strength == 2)
        return { 7.0, 2.5 };
    return { 5.0, 4.0 };
}

// Fits a linear predictor of the given order to n samples (Hann-windowed autocorrelation and
// Levinson-Durbin): x[t] is predicted as the sum of c[i - 1] x[t - i] for i = 1 .. order.
// False, with all coefficients 0, when there are too few samples or they are silent.
bool fitPredictor(const float* x, int n, int order, std::vector<double>& c)
{
    c.assign(static_cast<size_t>(order), 0.0);
    // The fit needs more than twice the order in samples; 512 frames for order 32 passes.
    if (2 * order >= n)
        return false;

    std::vector<double> w(static_cast<size_t>(n));
    // The half-sample offset keeps the first and last weights above zero.
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n));

    std::vector<double> r(static_cast<size_t>(order) + 1, 0.0);
    for (int k = 0; k <= order; ++k)
    {
        double sum = 0.0;
        for (int i = k; i < n; ++i)
            sum += w[static_cast<size_t>(i)] * w[static_cast<size_t>(i - k)];
        r[static_cast<size_t>(k)] = sum;
    }
    // Near-silent input is treated as silent.
    if (r[0] <= 1e-18)
        return false;
    // Lifting r[0] by one part in a billion keeps the recursion stable when the autocorrelation is
    // close to singular.
    r[0] *= 1.000000001;

    std::vector<double> a(static_cast<size_t>(order) + 1, 0.0), previous;
    a[0] = 1.0;
    double error = r[0];
    for (int h = 1; h <= order; ++h)
    {
        double acc = 0.0;
        for (int j = 0; j < h; ++j)
            acc += a[static_cast<size_t>(j)] * r[static_cast<size_t>(h - j)];
        const double k = -acc / error;
        previous = a;
        for (int j = 1; j < h; ++j)
            a[static_cast<size_t>(j)] += k * previous[static_cast<size_t>(h - j)];
        a[static_cast<size_t>(h)] = k;
        // The prediction error shrinks by 1 - k squared at each order; if it reaches 0, the
        // coefficients found so far are kept.
        error *= 1.0 - k * k;
        if (error <= 0.0)
            break;
    }

    // a holds the error filter (1, a1, ...); the predictor is its negation.
    for (int i = 0; i < order; ++i)
        c[static_cast<size_t>(i)] = -a[static_cast<size_t>(i) + 1];
    return true;
}

// Extends a history one prediction at a time and returns the len predictions.
std::vector<double> predict(std::vector<double> history, const std::vector<double>& c, int len)
{
    // history must hold at least order samples. It is taken by value, so the appended predictions
    // never touch the caller's copy.
    std::vector<double> out(static_cast<size_t>(len));
    const int order = static_cast<int>(c.size());
    for (int n = 0; n < len; ++n)
    {
        double p = 0.0;
        const size_t end = history.size();
        for (int i = 1; i <= order; ++i)
            p += c[static_cast<size_t>(i - 1)] * history[end - static_cast<size_t>(i)];
        history.push_back(p);
        out[static_cast<size_t>(n)] = p;
    }
    return out;
}

// RMS over [from, to) of v, leaving out flagged frames; 0 when nothing is left.
double unflaggedRms(const float* v, const std::vector<unsigned char>& flags, int from, int to)
{
    double sum = 0.0;
    int count = 0;
    // from can be negative when start is near the window's beginning, so it is clamped to 0.
    for (int i = std::max(from, 0); i < to; ++i)
    {
        if (flags[static_cast<size_t>(i)] != 0)
            continue;
        sum += static_cast<double>(v[i]) * v[i];
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / count);
}

class Detector
{
public:
    Detector(float* samples, const WindowPlace& place, int strength, double sampleRate)
        : x(samples),
          frames(place.frames),
          margin(place.margin),
          delivered(place.delivered),
          setting(strengthFor(strength)),
          maxLen(static_cast<int>(std::lround(setting.longestMs * sampleRate / 1000.0))),
          contextFrames(static_cast<int>(0.005 * sampleRate)),
          detectStart(static_cast<int>(std::max<int64_t>(sideFrames, place.takeStart))),
          detectEnd(static_cast<int>(std::min<int64_t>(frames - sideFrames, place.takeEnd)))
    {
    }

    int run()
    {
        if (detectStart >= detectEnd)
            return 0;
        computeResiduals();
        computeSigma();
        setFlags();
        return scan();
    }

private:
    void computeResiduals()
    {
        residual.assign(static_cast<size_t>(frames), 0.0f);
        for (int s = detectStart; s < detectEnd; s += detectBlock)
        {
            const int m = std::min(detectBlock, detectEnd - s);
            // A failed fit, as on silence, leaves the block's residual at 0, and nothing there is
            // flagged.
            if (!fitPredictor(x + s - 256, m + 512, detectOrder, coefficients))
                continue;
            for (int t = s; t < s + m; ++t)
            {
                double p = 0.0;
                for (int i = 1; i <= detectOrder; ++i)
                    p += coefficients[static_cast<size_t>(i - 1)] * x[t - i];
                residual[static_cast<size_t>(t)] = static_cast<float>(std::abs(x[t] - p));
            }
        }
    }

    void computeSigma()
    {
        // This is a ceiling division, so a last partial block gets its own sigma.
        const int blocks = (frames + sigmaBlock - 1) / sigmaBlock;
        sigma.assign(static_cast<size_t>(blocks), 0.0f);
        std::vector<float> scratch;
        scratch.reserve(sigmaBlock);
        for (int b = 0; b < blocks; ++b)
        {
            const auto from = residual.begin() + b * sigmaBlock;
            const auto to = residual.begin() + std::min((b + 1) * sigmaBlock, frames);
            scratch.assign(from, to);
            const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
            std::nth_element(scratch.begin(), middle, scratch.end());
            // Residuals are already absolute, so 1.4826 x median estimates a Gaussian standard
            // deviation. Frames outside detection are 0 and lower the sigma of blocks at the
            // edges.
            sigma[static_cast<size_t>(b)] = 1.4826f * *middle;
        }
    }

    void setFlags()
    {
        flags.assign(static_cast<size_t>(frames), 0);
        const int lastBlock = static_cast<int>(sigma.size()) - 1;
        for (int t = detectStart; t < detectEnd; ++t)
        {
            const int b = t / sigmaBlock;
            // Taking the largest sigma of the neighbouring blocks raises the bar next to loud
            // passages. The 0.002 floor stops flagging in near silence: with sigma 0.001 and
            // factor 5, the threshold is 0.005.
            const float s = std::max({ sigma[static_cast<size_t>(std::max(b - 1, 0))], sigma[static_cast<size_t>(b)],
                                       sigma[static_cast<size_t>(std::min(b + 1, lastBlock))] });
            const double threshold = std::max(0.002, setting.factor * s);
            flags[static_cast<size_t>(t)] = residual[static_cast<size_t>(t)] > threshold ? 1 : 0;
        }
    }

    int scan()
    {
        int counted = 0;
        int t = detectStart;
        while (t < detectEnd)
        {
            if (flags[static_cast<size_t>(t)] == 0)
            {
                ++t;
                continue;
            }
            const int last = lastFlagOfClick(t);
            // Flags at 1000 and 1004 give start 997 and end 1011, a 14-frame repair.
            const int start = t - leadIn;
            const int end = last + leadOut + 1;
            if (shouldRepair(t, last, start, end))
            {
                repair(start, end);
                if (t >= margin && t < margin + delivered)
                    ++counted;
                // The detection predictor saw the damage for another `detectOrder` frames, so
                // flags there are its echo, not a second click.
                t = end + detectOrder;
                continue;
            }
            // A rejected candidate is skipped whole, so its later flags are not tried again.
            t = end + 1;
        }
        return counted;
    }

    int lastFlagOfClick(int first) const
    {
        int last = first;
        int quiet = 0;
        // A click ends once more than longestGap unflagged frames follow its last flag.
        for (int i = first + 1; i < detectEnd && quiet <= longestGap; ++i)
        {
            if (flags[static_cast<size_t>(i)] != 0)
            {
                last = i;
                quiet = 0;
            }
            else
            {
                ++quiet;
            }
        }
        return last;
    }

    bool shouldRepair(int t, int last, int start, int end) const
    {
        // The forward fit needs sideFrames frames before start.
        if (t < sideFrames + leadIn)
            return false;
        // A candidate with no overlap with the delivered part is left to the chunk that delivers
        // it.
        if (end <= margin || start >= margin + delivered)
            return false;
        // The allowance beyond maxLen is detectOrder frames, the stretch over which the residual
        // echoes the damage.
        if (end - start > maxLen + detectOrder)
            return false;
        // The backward fit needs sideFrames frames after end.
        if (last + 1 + leadOut + sideFrames > frames)
            return false;

        // The audio after the candidate must not rise well above the audio before it: the
        // start of a louder sound is not a click.
        const int afterFrom = last + leadOut + 1 + detectOrder;
        const int afterTo = std::min(afterFrom + contextFrames, frames);
        const double resBefore = unflaggedRms(residual.data(), flags, start - contextFrames, start);
        const double sigBefore = unflaggedRms(x, flags, start - contextFrames, start);
        const double resAfter = unflaggedRms(residual.data(), flags, afterFrom, afterTo);
        const double sigAfter = unflaggedRms(x, flags, afterFrom, afterTo);
        // With resBefore at 0.001, resAfter may reach 0.0035 before the candidate is treated as
        // the onset of a sound.
        return resAfter <= 3.0 * resBefore + 0.0005 && sigAfter <= 3.0 * sigBefore + 0.002;
    }

    // Replaces [start, end) with a crossfade of a prediction forward from the 512 frames before
    // and one backward from the 512 frames after.
    void repair(int start, int end)
    {
        const int len = end - start;

        // If a fit fails, its side stays at 0 and the crossfade fades toward silence on that side.
        std::vector<double> forward(static_cast<size_t>(len), 0.0);
        if (fitPredictor(x + start - sideFrames, sideFrames, repairOrder, coefficients))
            forward = predict(std::vector<double>(x + start - repairOrder, x + start), coefficients, len);

        std::vector<double> backward(static_cast<size_t>(len), 0.0);
        // The 512 frames after the gap are reversed, so an ordinary forward fit models them
        // backward.
        std::vector<float> reversed(static_cast<size_t>(sideFrames));
        for (int j = 0; j < sideFrames; ++j)
            reversed[static_cast<size_t>(j)] = x[end + sideFrames - 1 - j];
        if (fitPredictor(reversed.data(), sideFrames, repairOrder, coefficients))
        {
            std::vector<double> history;
            // x[end] is pushed last, so the first prediction is x[end - 1]; predicted[i] stands
            // for x[end - 1 - i], which is why it is stored at len - 1 - i.
            for (int j = repairOrder - 1; j >= 0; --j)
                history.push_back(x[end + j]);
            const auto predicted = predict(std::move(history), coefficients, len);
            for (int i = 0; i < len; ++i)
                backward[static_cast<size_t>(len - 1 - i)] = predicted[static_cast<size_t>(i)];
        }

        for (int i = 0; i < len; ++i)
        {
            // w rises from near 0 to near 1, so the forward prediction leads at start and the
            // backward one at end; for len 14, w at i = 0 is about 0.0063.
            const double w = 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / len);
            x[start + i] = static_cast<float>((1.0 - w) * forward[static_cast<size_t>(i)] + w * backward[static_cast<size_t>(i)]);
        }
    }

    float* x;
    const int frames;
    const int margin;
    const int delivered;
    const Strength setting;
    const int maxLen;
    const int contextFrames;
    const int detectStart;
    const int detectEnd;

    std::vector<float> residual;
    std::vector<float> sigma;
    std::vector<unsigned char> flags;
    std::vector<double> coefficients;
};
} // namespace

int repairClicks(float* samples, const WindowPlace& place, int strength, double sampleRate)
{
    // The window must have more than 1024 frames to fit both 512-frame side zones, and a strength
    // of 0 or below turns repair off.
    if (samples == nullptr || strength <= 0 || place.frames <= 2 * sideFrames)
        return 0;
    return Detector(samples, place, strength, sampleRate).run();
}
} // namespace wendloft::clicks
