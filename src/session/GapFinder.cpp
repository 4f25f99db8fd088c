/*
 * Finds album divider points by measuring the rendered level of an edit's kept part in 50 ms
 * blocks and placing a divider in the middle of each long enough quiet run, and runs that search
 * on a worker thread. findGaps builds the loud/quiet map, takes candidates from runs with sound on
 * both sides, then keeps those a minimum song apart. The worker fills result.gaps and then sets
 * done; collect joins the thread before handing the result out.
 */
#include "session/GapFinder.h"

#include "model/EditRender.h"
#include "platform/ThreadStarting.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace wendloft
{
namespace
{
constexpr double blockSeconds = 0.05;

// Loud or quiet per 50 ms block of the kept part; empty when cancelled.
std::vector<bool> loudBlocks(const Take& take, const EditState& edit, int block, float threshold,
                             const std::atomic<bool>* cancel)
{
    std::vector<bool> loud;
    std::vector<float> left((size_t) block), right((size_t) block);
    float* channels[2] = { left.data(), right.data() };
    for (int64_t from = edit.trimIn; from < edit.trimOut; from += block)
    {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return {};
        // The last block may be short; n is never 0 because from < trimOut.
        const int n = (int) std::min<int64_t>(block, edit.trimOut - from);
        renderEdit(take, edit, from, n, channels, 2);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) left[(size_t) i] * left[(size_t) i] + (double) right[(size_t) i] * right[(size_t) i];
        // RMS over both channels together; a block is loud only when strictly above the threshold,
        // so with threshold 0 any nonzero sample makes it loud.
        loud.push_back(std::sqrt(sum / (2.0 * n)) > threshold);
    }
    return loud;
}
} // namespace

std::vector<int64_t> findGaps(const Take& take, const EditState& edit, const GapSearch& search,
                              const std::atomic<bool>* cancel)
{
    const double rate = take.sampleRate;
    // dB to linear amplitude: -45 dB gives about 0.0056.
    const float threshold = search.thresholdDb > -100.0f ? std::pow(10.0f, search.thresholdDb / 20.0f) : 0.0f;
    // Frames per block, e.g. 2205 at 44100 Hz; at least 1.
    const int block = std::max(1, (int) (blockSeconds * rate));
    const auto loud = loudBlocks(take, edit, block, threshold, cancel);
    // Also empty when the kept part has no frames.
    if (loud.empty())
        return {};

    // Quiet blocks a gap needs, truncated and at least 1, e.g. 0.12 s gives 2 blocks.
    const auto minGapBlocks = (size_t) std::trunc(std::max(search.minGapSeconds / blockSeconds, 1.0));
    std::vector<int64_t> candidates;
    const size_t count = loud.size();
    for (size_t w = 0; w < count;)
    {
        if (loud[w])
        {
            ++w;
            continue;
        }
        // j ends one past the quiet run [w, j); the candidate is where block (w + j) / 2 starts,
        // e.g. quiet blocks 10 to 29 give block 20, trimIn + 44100 at 2205 frames per block.
        size_t j = w;
        while (j < count && ! loud[j])
            ++j;
        // Silence before the first sound or after the last is no gap between songs.
        if (w > 0 && j < count && j - w >= minGapBlocks)
            candidates.push_back(edit.trimIn + (int64_t) block * (int64_t) ((w + j) / 2));
        w = j;
    }

    const auto minSongFrames = (int64_t) std::trunc(search.minSongSeconds * rate);
    std::vector<int64_t> kept;
    // Spacing counts from trimIn, so a first candidate closer than a song to the start is dropped;
    // only kept candidates move the reference.
    int64_t last = edit.trimIn;
    for (const auto candidate : candidates)
    {
        if (candidate - last >= minSongFrames)
        {
            kept.push_back(candidate);
            last = candidate;
        }
    }
    // Removing the last divider merges a too-short final song into the one before.
    if (! kept.empty() && edit.trimOut - kept.back() < minSongFrames)
        kept.pop_back();
    return kept;
}

GapFinder::~GapFinder()
{
    cancel();
}

// cancel joins any earlier search and clears result first, so the new worker is the only thread
// using result until it is joined.
bool GapFinder::start(std::shared_ptr<Take> take, const EditState& edit, const GapSearch& search)
{
    cancel();
    result = { std::move(take), edit, {} };
    stopRequested = false;
    done = false;
    const bool started = platform::tryStartThread(thread, [this, search] {
        auto gaps = findGaps(*result.take, result.edit, search, &stopRequested);
        result.gaps = std::move(gaps);
        done = true;
    });
    if (! started)
        result = {};
    return started;
}

void GapFinder::cancel()
{
    // The worker checks this flag once per block, so join waits for at most about one block's
    // render.
    stopRequested = true;
    if (thread.joinable())
        thread.join();
    result = {};
    done = false;
}

// Blocks until a running search ends; with no search it returns an empty Result.
GapFinder::Result GapFinder::collect()
{
    if (thread.joinable())
        thread.join();
    done = false;
    return std::exchange(result, {});
}
} // namespace wendloft
