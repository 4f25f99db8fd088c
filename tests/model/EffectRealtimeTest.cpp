/*
 * Checks that the four effect blocks, once prepared at 48 kHz before counting starts, can be
 * prepared again at the same rate, given new settings (NaN ones on odd rounds), run in stereo and
 * mono, and reset, with no heap allocation or free. The same buffers are processed in place
 * through every round, so the final finiteness check also covers what NaN settings left behind.
 */
#include "model/Compressor.h"
#include "model/Eq.h"
#include "model/Reverb.h"
#include "model/TapeCharacter.h"

#include "EffectSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

namespace wendloft
{
// Every block, once prepared, runs a preparation at the same rate, setting changes (bad ones
// included) and processing without touching the heap.
TEST(EffectBlocks, AllocateNothingAfterTheFirstPrepare)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    Eq eq;
    Compressor compressor;
    TapeCharacter tape;
    Reverb reverb;
    eq.prepare(48000);
    compressor.prepare(48000);
    tape.prepare(48000);
    reverb.prepare(48000);
    auto left = test::noise(1024);
    auto right = test::noise(1024, 0.5f, 2);

    EqSettings eqSettings;
    CompSettings compSettings;
    ReverbSettings reverbSettings;
    // Counting starts only here, after the first prepare calls and the noise buffers have already
    // taken their memory.
    const test::ScopedAllocationCounter counter;
    for (int round = 0; round < 4; ++round)
    {
        // Even rounds give usable values and odd rounds give NaN, so each block switches between
        // good and bad settings twice.
        eqSettings.mid = round % 2 == 0 ? 6.0f : nan;
        eqSettings.lowCut = round > 1;
        compSettings.threshold = round % 2 == 0 ? -20.0f : nan;
        reverbSettings.mix = 0.3f;
        reverbSettings.width = round % 2 == 0 ? 0.5f : nan;

        eq.prepare(48000);
        compressor.prepare(48000);
        tape.prepare(48000);
        reverb.prepare(48000);
        eq.setSettings(eqSettings);
        compressor.setSettings(compSettings);
        // The amount steps through 0, 0.3, 0.6 and 0.9.
        tape.setAmount(round * 0.3f);
        reverb.setSettings(reverbSettings);
        eq.process(left.data(), right.data(), 1024);
        compressor.process(left.data(), right.data(), 1024);
        reverb.process(left.data(), right.data(), 1024);
        tape.process(left.data(), right.data(), 1024);
        // A null right pointer runs the reverb on the left channel only, which is a separate path
        // that must not allocate either.
        reverb.process(left.data(), nullptr, 1024);
        reverb.reset();
        tape.reset();
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
    EXPECT_TRUE(test::allFinite(left) && test::allFinite(right));
}
} // namespace wendloft
