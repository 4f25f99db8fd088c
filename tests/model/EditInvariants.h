/*
 * Shared helpers for the EditState tests. One checks every invariant a tidied edit must hold. The
 * other applies one random edit operation. The random tests call randomOperation and then run
 * expectTidy or a renderer comparison, so each operation must leave the edit tidy by itself.
 * Positions and values are drawn partly outside their valid ranges so that the clamping is
 * exercised.
 */
#pragma once

#include "model/Edit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <string>

namespace wendloft
{
// Checks every promise a tidy edit makes.
inline void expectTidy(const EditState& e, const std::string& where)
{
    int64_t length = 0;
    for (size_t i = 0; i < e.segments.size(); ++i)
    {
        const auto& s = e.segments[i];
        EXPECT_LT(s.start, s.end) << where << ": empty segment " << i;
        if (i > 0)
        {
            const auto& before = e.segments[i - 1];
            // A segment continues its predecessor when both run the same way and their take ranges
            // touch: forward when before.end equals s.start, reversed when s.end equals
            // before.start. tidy must have merged any such pair.
            const bool continues = before.reversed == s.reversed
                                   && (s.reversed ? s.end == before.start : before.end == s.start);
            EXPECT_FALSE(continues) << where << ": segment " << i << " continues its predecessor";
        }
        length += s.length();
    }
    // The summed segment lengths must equal timelineLength, which bounds the trims and regions
    // checked below.
    EXPECT_EQ(length, e.timelineLength()) << where;
    EXPECT_LE(0, e.trimIn) << where;
    EXPECT_LE(e.trimIn, e.trimOut) << where;
    EXPECT_LE(e.trimOut, length) << where;

    const auto span = e.trimOut - e.trimIn;
    EXPECT_GE(e.fadeIn, 0) << where;
    EXPECT_GE(e.fadeOut, 0) << where;
    // An edge fade (origin below zero) must fit the trimmed span, while an anchored one only has
    // to fit the timeline; only two edge fades together must share the span.
    EXPECT_LE(e.fadeIn, e.fadeInOrigin < 0 ? span : length) << where;
    EXPECT_LE(e.fadeOut, e.fadeOutOrigin < 0 ? span : length) << where;
    if (e.fadeInOrigin < 0 && e.fadeOutOrigin < 0)
    {
        EXPECT_LE(e.fadeIn + e.fadeOut, span) << where;
    }

    EXPECT_TRUE(e.gain >= -60.0f && e.gain <= 24.0f) << where << ": gain " << e.gain;
    for (const auto& r : e.gains)
    {
        EXPECT_TRUE(0 <= r.from && r.from < r.to && r.to <= length)
            << where << ": region " << r.from << ".." << r.to << " on " << length;
        // A region whose magnitude is below 0.01 dB counts as no gain and must have been dropped.
        EXPECT_TRUE(r.db >= -60.0f && r.db <= 24.0f && std::abs(r.db) >= 0.01f) << where << ": " << r.db;
    }
}

// One random operation of the kinds the Session and the interface make, with ranges that
// sometimes fall outside the timeline.
inline void randomOperation(juce::Random& random, EditState& e)
{
    const auto length = e.timelineLength();
    // Positions run from -20 to length + 19, so some ranges start or end outside the timeline; a
    // zero-length timeline still gives nextInt(40).
    const auto position = [&] { return static_cast<int64_t>(random.nextInt(static_cast<int>(length) + 40)) - 20; };
    const auto shape = [&] { return static_cast<FadeShape>(random.nextInt(5)); };
    const auto a = position();
    // One time in four, b is drawn independently of a and may lie before it, giving an inverted
    // range; otherwise the range is 0 to 299 frames long.
    const auto b = random.nextInt(4) == 0 ? position() : a + random.nextInt(300);
    // There are eight cases and reverse takes two of them, so it is drawn twice as often as each
    // of the others.
    switch (random.nextInt(8))
    {
        case 0: e.cut(a, b); break;
        case 1: e.keep(a, b); break;
        case 2:
        case 3: e.reverse(a, b); break;
        case 4: e.addGain(a, b, random.nextFloat() * 40.0f - 25.0f); break;
        case 5:
            // Fade lengths run from -10 to 589 with an origin of -1 (an edge fade) or a random
            // position; these fields are written directly, so tidy() must follow.
            e.fadeIn = random.nextInt(600) - 10;
            e.fadeInOrigin = random.nextBool() ? -1 : position();
            e.fadeInShape = shape();
            e.tidy();
            break;
        case 6:
            e.fadeOut = random.nextInt(600) - 10;
            e.fadeOutOrigin = random.nextBool() ? -1 : position();
            e.fadeOutShape = shape();
            e.tidy();
            break;
        case 7:
            // Gain runs from -70 to 30 dB, past the -60 to 24 clamp on both sides.
            e.gain = random.nextFloat() * 100.0f - 70.0f;
            e.tidy();
            break;
    }
}
} // namespace wendloft
