// The monitor mixer fed bursts on a clock of the test's own: each program's stream is a
// constant value (a bit of its own), so every frame handed on tells which streams it holds.
#include "platform/MonitorMixer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace wendloft::test
{
namespace
{
using platform::MonitorMixer;

// One frame a millisecond keeps the arithmetic readable.
constexpr double rate = 1000.0;
constexpr int64_t msNs = 1'000'000;
constexpr int64_t startNs = 5'000 * msNs;
constexpr int64_t holdBackNs = 100 * msNs;
constexpr int64_t maxWaitNs = 1'500 * msNs;

// A program's stream: it plays from `fromMs` to `toMs` and hands over what it played since its
// last delivery after each of `pauses` in turn (cycled). Between `quietFromMs` and `quietToMs`
// it delivers nothing: either the server lost what it played then (`lost`), or the program was
// paused and the server said so (`paused`), or the frames only come late, all at once.
struct Feed
{
    int bit = 1;
    int fromMs = 0;
    int toMs = 0;
    std::vector<int> pauses { 10 };
    int quietFromMs = -1;
    int quietToMs = -1;
    bool lost = false;
    bool paused = false;
    int pieceFrames = 0; // a delivery is handed over in pieces of this many frames (0: whole)
    int splitMs = 0;     // what it held back comes in two halves this far apart (0: at once)
};

struct Case
{
    std::string name;
    std::vector<Feed> feeds;
    int gaps = 0;                      // times the mix must go on without a playing stream
    std::vector<int> longestHoleMs;    // per feed: the longest stretch of its span without it (-1: some)
    std::vector<int> lostMs {};        // per feed: its frames the mix had already gone past (none if empty)
    int secondStartsAfterMs = -1;      // where the second feed's first frame is, after the first's
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

struct Played
{
    Feed feed;
    MonitorMixer::Input input;
    int64_t playedUpTo = 0;   // ms of its sound the program has played
    int64_t deliveredUpTo = 0;
    int64_t lastDeliveryMs = 0;
    size_t pauseIndex = 0;
    int64_t splitDueMs = -1;
    int64_t delivered = 0;
    bool started = false;
    bool ended = false;
};

struct Outcome
{
    std::vector<int> mix; // per handed-on frame, the bits of the streams in it
    int gaps = 0;
    int64_t longestDelayNs = 0;
};

void collect(void* context, const float* interleaved, int, int frames, int64_t)
{
    auto& mix = *static_cast<std::vector<int>*>(context);
    for (int i = 0; i < frames; ++i)
        mix.push_back(static_cast<int>(interleaved[i] + 0.5f));
}

// Runs the feeds for the longest of them plus two seconds, handing on every 20 ms as the
// server's event loop does, then flushes.
Outcome run(std::vector<Played>& played)
{
    Outcome outcome;
    outcome.mix.reserve(1 << 16);
    MonitorMixer mixer(rate, 1, 4000, startNs, holdBackNs, maxWaitNs);
    mixer.setReceiver(collect, &outcome.mix);
    std::vector<float> block(4000, 0.0f);
    int endMs = 0;
    for (auto& p : played)
        endMs = std::max(endMs, p.feed.toMs + 2000);
    for (int ms = 0; ms <= endMs; ++ms)
    {
        const int64_t now = startNs + ms * msNs;
        for (auto& p : played)
        {
            const Feed& f = p.feed;
            if (ms < f.fromMs || p.ended)
                continue;
            if (ms > f.toMs && p.deliveredUpTo >= p.playedUpTo)
            {
                mixer.removeInput(p.input); // the program's stream has ended
                p.ended = true;
                continue;
            }
            if (!p.started)
            {
                mixer.addInput(p.input, now);
                p.started = true;
                p.playedUpTo = p.deliveredUpTo = p.lastDeliveryMs = ms;
            }
            const bool quiet = ms >= f.quietFromMs && ms < f.quietToMs;
            if (f.paused && ms == f.quietFromMs)
                mixer.setLive(p.input, false);
            if (f.paused && ms == f.quietToMs)
                mixer.setLive(p.input, true);
            if (ms <= f.toMs)
                p.playedUpTo = ms;
            if (quiet && (f.lost || f.paused))
                p.deliveredUpTo = p.playedUpTo;
            const int pause = f.pauses[p.pauseIndex % f.pauses.size()];
            // A stream that ends hands over the rest of its sound at once.
            const bool due = ms - p.lastDeliveryMs >= pause || ms == f.toMs || ms == p.splitDueMs;
            if (quiet || !due || p.playedUpTo <= p.deliveredUpTo)
                continue;
            int frames = static_cast<int>(p.playedUpTo - p.deliveredUpTo);
            if (f.splitMs > 0 && ms == f.quietToMs)
            {
                frames /= 2;
                p.splitDueMs = ms + f.splitMs;
            }
            std::fill(block.begin(), block.begin() + frames, static_cast<float>(f.bit));
            // The capture hands a delivery over in the server's pieces, telling how much of it
            // follows each.
            const int piece = f.pieceFrames > 0 ? f.pieceFrames : frames;
            for (int from = 0; from < frames; from += piece)
            {
                const int count = std::min(piece, frames - from);
                ScopedAllocationCounter counter;
                mixer.add(p.input, block.data() + from, count, now, frames - from - count);
                EXPECT_EQ(counter.allocations(), 0u);
            }
            p.delivered += frames;
            p.deliveredUpTo += frames;
            p.lastDeliveryMs = ms;
            ++p.pauseIndex;
        }
        if (ms % 20 == 0)
        {
            ScopedAllocationCounter counter;
            mixer.emit(now);
            EXPECT_EQ(counter.allocations(), 0u);
            outcome.longestDelayNs = std::max(outcome.longestDelayNs, mixer.delayNs());
        }
    }
    mixer.flush();
    outcome.gaps = mixer.takeGaps();
    return outcome;
}

// The longest run of handed-on frames without the bit, between its first and last frame.
int longestHole(const std::vector<int>& mix, int bit)
{
    int longest = 0;
    int run = 0;
    bool seen = false;
    for (int frame : mix)
    {
        if ((frame & bit) != 0)
        {
            if (seen)
                longest = std::max(longest, run);
            seen = true;
            run = 0;
        }
        else
            ++run;
    }
    return longest;
}

int64_t framesWith(const std::vector<int>& mix, int bit)
{
    return std::count_if(mix.begin(), mix.end(), [bit](int frame) { return (frame & bit) != 0; });
}

int64_t firstFrameWith(const std::vector<int>& mix, int bit)
{
    const auto found = std::find_if(mix.begin(), mix.end(), [bit](int frame) { return (frame & bit) != 0; });
    return found - mix.begin();
}

int64_t lastFrameWith(const std::vector<int>& mix, int bit)
{
    const auto found = std::find_if(mix.rbegin(), mix.rend(), [bit](int frame) { return (frame & bit) != 0; });
    return mix.rend() - found - 1;
}

Feed steady(int bit, int fromMs, int toMs)
{
    Feed f;
    f.bit = bit;
    f.fromMs = fromMs;
    f.toMs = toMs;
    return f;
}

Feed bursts(int bit, int fromMs, int toMs, std::vector<int> pauses)
{
    Feed f = steady(bit, fromMs, toMs);
    f.pauses = std::move(pauses);
    return f;
}

Feed inPieces(Feed f, int frames)
{
    f.pieceFrames = frames;
    return f;
}

Feed inHalves(Feed f, int msApart)
{
    f.splitMs = msApart;
    return f;
}

Feed quiet(Feed f, int fromMs, int toMs, bool lost, bool paused)
{
    f.quietFromMs = fromMs;
    f.quietToMs = toMs;
    f.lost = lost;
    f.paused = paused;
    return f;
}

const std::vector<Case> cases {
    { "bursts at PipeWire's default quantum beside a steady stream",
      { bursts(1, 0, 6000, { 64, 107, 85, 100, 70 }), steady(2, 0, 6000) }, 0, { 0, 0 } },
    { "bursts at a 1024-frame quantum beside a steady stream",
      { bursts(1, 0, 6000, { 104, 235, 150, 200, 120 }), steady(2, 0, 6000) }, 0, { 0, 0 } },
    { "two bursty streams out of step",
      { bursts(1, 0, 6000, { 235, 104 }), bursts(2, 30, 6000, { 107, 64, 190 }) }, 0, { 0, 0 } },
    { "a program that starts in the middle is there from its first frame",
      { steady(2, 0, 6000), bursts(1, 2500, 6000, { 104, 235, 150 }) }, 0, { 0, 0 } },
    { "a new stream's first long pause is waited out before its pauses are known",
      { steady(2, 0, 6000), bursts(1, 1000, 6000, { 20, 900 }) }, 0, { 0, 0 } },
    { "a late burst within four times the known pause lands at its place",
      { steady(2, 0, 6000), quiet(bursts(1, 0, 6000, { 200 }), 2900, 3500, false, false) }, 0, { 0, 0 } },
    { "a stream that stops while playing is a gap; the others go on without a hole",
      { steady(2, 0, 6000), quiet(steady(1, 0, 6000), 2000, 3000, true, false) }, 1, { 0, 1000 } },
    { "a steady stream late beyond its short wait is a gap; its frames the mix went past are lost, the rest keep their place",
      { steady(2, 0, 6000), quiet(steady(1, 0, 6000), 3000, 3400, false, false) }, 1, { 0, 400 }, { 0, 400 } },
    { "a bursty stream held back for over a second hands it all over in pieces, and every frame lands at its place",
      { steady(2, 0, 6000), inPieces(quiet(bursts(1, 0, 6000, { 104, 235, 150 }), 3000, 4200, false, false), 10) },
      0, { 0, 0 } },
    { "a new stream the server starts over a second late hands over its backlog, which lands at its place",
      { steady(2, 0, 6000), inPieces(quiet(bursts(1, 1000, 6000, { 104, 235 }), 1000, 2200, false, false), 10) },
      0, { 0, 0 }, {}, 1000 },
    { "a held-back backlog that comes in two parts a moment apart lands at its place",
      { steady(2, 0, 6000),
        inHalves(inPieces(quiet(bursts(1, 0, 6000, { 104, 235 }), 2000, 3200, false, false), 10), 30) },
      0, { 0, 0 }, {}, 0 },
    { "a stream held back beyond the longest wait loses what the mix went past, and stays in step",
      { steady(2, 0, 6000), inPieces(quiet(bursts(1, 0, 6000, { 104, 235 }), 2000, 5000, false, false), 10) },
      1, { 0, 3100 }, { 0, 3100 }, 0 },
    { "a paused program is not waited for and its pause is no gap",
      { steady(2, 0, 6000), quiet(steady(1, 0, 6000), 2000, 4000, false, true) }, 0, { 0, 2000 } },
    { "a lone stream that stops is a gap", { quiet(steady(1, 0, 6000), 2000, 3000, true, false) }, 1, { 1000 } },
};

class MonitorMixerBursts : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P(MonitorMixerBursts, EveryDeliveredFrameIsHandedOnAndOnlyRealGapsCount)
{
    const Case& c = GetParam();
    std::vector<Played> played;
    played.reserve(c.feeds.size());
    for (const auto& feed : c.feeds)
        played.push_back(Played { feed, {}, 0, 0, 0, 0, 0, false, false });
    const Outcome outcome = run(played);

    EXPECT_EQ(outcome.gaps, c.gaps);
    EXPECT_LE(outcome.longestDelayNs, maxWaitNs);
    for (size_t i = 0; i < played.size(); ++i)
    {
        const int bit = played[i].feed.bit;
        SCOPED_TRACE("stream " + std::to_string(bit));
        const int lost = i < c.lostMs.size() ? c.lostMs[i] : 0;
        if (lost == 0)
            EXPECT_EQ(framesWith(outcome.mix, bit), played[i].delivered) << "frames were dropped or doubled";
        else
            EXPECT_NEAR(framesWith(outcome.mix, bit), played[i].delivered - lost, lost / 10)
                << "only the frames the mix went past may be lost";
        const int hole = longestHole(outcome.mix, bit);
        if (c.longestHoleMs[i] < 0)
            EXPECT_GT(hole, 0);
        else
            EXPECT_NEAR(hole, c.longestHoleMs[i], c.longestHoleMs[i] / 20) << "frames were placed away from their place";
    }
    if (c.secondStartsAfterMs >= 0)
    {
        const int64_t first = firstFrameWith(outcome.mix, played[0].feed.bit);
        const int64_t second = firstFrameWith(outcome.mix, played[1].feed.bit);
        EXPECT_NEAR(second - first, c.secondStartsAfterMs, 20) << "the second stream starts out of step with the first";
        const int64_t lastFirst = lastFrameWith(outcome.mix, played[0].feed.bit);
        const int64_t lastSecond = lastFrameWith(outcome.mix, played[1].feed.bit);
        EXPECT_NEAR(lastSecond - lastFirst, played[1].feed.toMs - played[0].feed.toMs, 20)
            << "the second stream ends out of step with the first";
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, MonitorMixerBursts, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name;
                             for (char ch : param.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The mix waits for a stream only as long as it is known to pause: a steady stream that stops
// holds the others up for the shortest wait, once its pauses are known, and the capture is
// told how far behind the clock the mix may still hand frames on.
TEST(MonitorMixerWait, TheWaitFollowsTheLongestPauseWithinItsBounds)
{
    MonitorMixer mixer(rate, 1, 4000, startNs, holdBackNs, maxWaitNs);
    MonitorMixer::Input input;
    mixer.addInput(input);
    std::vector<float> block(400, 0.5f);
    const auto at = [](int ms) { return startNs + ms * msNs; };
    mixer.add(input, block.data(), 10, at(0));
    EXPECT_EQ(mixer.waitFor(input, at(10)), maxWaitNs) << "a new stream's pauses are not known yet";
    for (int ms = 10; ms <= 1600; ms += 10)
        mixer.add(input, block.data(), 10, at(ms));
    EXPECT_EQ(mixer.waitFor(input, at(1600)), holdBackNs);
    mixer.add(input, block.data(), 20, at(1620));
    EXPECT_EQ(mixer.waitFor(input, at(1620)), holdBackNs) << "a steady stream is waited for a few of its pauses";
    mixer.add(input, block.data(), 300, at(1920));
    EXPECT_EQ(mixer.waitFor(input, at(1920)), maxWaitNs) << "a stream that went quiet for long is waited the whole bound";
    mixer.add(input, block.data(), 400, at(2320));
    EXPECT_EQ(mixer.waitFor(input, at(2320)), maxWaitNs) << "no longer than the longest wait";
    mixer.emit(at(2320));
    EXPECT_EQ(mixer.delayNs(), maxWaitNs);
    mixer.setLive(input, false);
    mixer.emit(at(2340));
    EXPECT_EQ(mixer.delayNs(), 0) << "nothing is waited for while the program is paused";
}
} // namespace wendloft::test
