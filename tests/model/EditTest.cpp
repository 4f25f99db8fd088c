/*
 * Unit tests for EditState: building a whole-take edit, cut, keep, reverse, splitAt, addGain,
 * tidy, takeFrameAt, joins and equality. Segments are take ranges played in order, forward or
 * reversed. Each operation works in edit-timeline frames and shifts the trims, fade origins and
 * gain regions that follow it. The table-driven and random tests end each sequence with expectTidy
 * from EditInvariants.h.
 */
#include "model/Edit.h"

#include "EditInvariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace wendloft
{
namespace
{
Segment fwd(int64_t start, int64_t end)
{
    return { start, end, false };
}

Segment rev(int64_t start, int64_t end)
{
    return { start, end, true };
}

// Gives a readable form such as F0..100 R250..300 so that a failed comparison shows the whole
// segment list.
std::string describe(const std::vector<Segment>& segments)
{
    std::string text;
    for (const auto& s : segments)
        text += (s.reversed ? "R" : "F") + std::to_string(s.start) + ".." + std::to_string(s.end) + " ";
    return text;
}

// One edit operation of a sequence.
struct Op
{
    enum Kind
    {
        cut,
        keep,
        reverse,
        gain
    } kind;
    int64_t from;
    int64_t to;
    // Only gain operations read db.
    float db = 0.0f;
};

void apply(EditState& e, const Op& op)
{
    switch (op.kind)
    {
        case Op::cut: e.cut(op.from, op.to); break;
        case Op::keep: e.keep(op.from, op.to); break;
        case Op::reverse: e.reverse(op.from, op.to); break;
        case Op::gain: e.addGain(op.from, op.to, op.db); break;
    }
}
} // namespace

TEST(EditState, WholeTake)
{
    // A zero or negative length gives an edit with no segments and trimOut 0.
    const auto empty = EditState::whole(0);
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_EQ(empty.trimOut, 0);
    EXPECT_TRUE(EditState::whole(-5).segments.empty());

    const auto e = EditState::whole(1000);
    EXPECT_EQ(e.segments, std::vector<Segment> { fwd(0, 1000) });
    EXPECT_EQ(e.trimIn, 0);
    EXPECT_EQ(e.trimOut, 1000);
    // An origin of -1 marks an edge fade; both shapes default to the S-curve.
    EXPECT_EQ(e.fadeInOrigin, -1);
    EXPECT_EQ(e.fadeOutOrigin, -1);
    EXPECT_EQ(e.fadeInShape, FadeShape::sCurve);
    EXPECT_EQ(e.fadeOutShape, FadeShape::sCurve);
    EXPECT_EQ(e.timelineLength(), 1000);
}

TEST(EditState, FadeShapeNames)
{
    EXPECT_STREQ(fadeShapeName(FadeShape::linear), "Linear");
    EXPECT_STREQ(fadeShapeName(FadeShape::sCurve), "S-Curve");
    EXPECT_STREQ(fadeShapeName(FadeShape::logEqualPower), "Log (equal power)");
    EXPECT_STREQ(fadeShapeName(FadeShape::exponential), "Exponential");
    // A value outside the enum gets an empty name.
    EXPECT_STREQ(fadeShapeName(static_cast<FadeShape>(9)), "");
}

TEST(EditState, CutMovesEverythingAfterTheRange)
{
    auto e = EditState::whole(1000);
    e.fadeInOrigin = 150;
    e.fadeOutOrigin = 950;
    e.fadeIn = 10;
    e.gains = { { 150, 300, 3.0f }, { 120, 180, 2.0f }, { 0, 50, 1.0f } };
    // Cutting 100..200 removes 100 frames. trimOut and the fade-out origin move back by 100, and
    // the fade-in origin inside the cut lands on 100. Region 150..300 loses its part inside the
    // cut and becomes 100..200, region 120..180 lies wholly inside and vanishes, and region 0..50
    // before the cut stays.
    e.cut(100, 200);
    EXPECT_EQ(e.segments, (std::vector<Segment> { fwd(0, 100), fwd(200, 1000) }));
    EXPECT_EQ(e.trimOut, 900);
    EXPECT_EQ(e.fadeInOrigin, 100);
    EXPECT_EQ(e.fadeOutOrigin, 850);
    EXPECT_EQ(e.gains, (std::vector<GainRegion> { { 100, 200, 3.0f }, { 0, 50, 1.0f } }));
}

TEST(EditState, CutOfAReversedSegmentKeepsWhatPlaysAroundIt)
{
    EditState e;
    e.segments = { rev(100, 200) }; // plays 199 down to 100
    e.trimOut = 100;
    e.cut(10, 30); // drops take frames 189 .. 170
    // What remains plays 199 down to 190 and then 169 down to 100, so edit frame 10 now reads take
    // frame 169.
    EXPECT_EQ(e.segments, (std::vector<Segment> { rev(190, 200), rev(100, 170) }));
    EXPECT_EQ(e.takeFrameAt(9), 190);
    EXPECT_EQ(e.takeFrameAt(10), 169);
}

TEST(EditState, OperationsThatChangeNothing)
{
    const auto original = [] {
        auto e = EditState::whole(1000);
        e.fadeIn = 20;
        e.gains = { { 10, 20, 3.0f } };
        return e;
    }();
    // Each of these is an empty or inverted range, a range wholly outside the timeline, a
    // one-frame reverse, a split at or beyond an end, or a zero-width gain. Each must leave the
    // whole state equal to the original.
    const std::vector<std::function<void(EditState&)>> noOps = {
        [](EditState& e) { e.cut(500, 400); },
        [](EditState& e) { e.cut(1000, 2000); },
        [](EditState& e) { e.cut(-50, 0); },
        [](EditState& e) { e.keep(300, 200); },
        [](EditState& e) { e.keep(300, 300); },
        [](EditState& e) { e.reverse(5, 6); },
        [](EditState& e) { e.reverse(999, 2000); },
        [](EditState& e) { e.splitAt(0); },
        [](EditState& e) { e.splitAt(1000); },
        [](EditState& e) { e.splitAt(-3); },
        [](EditState& e) { e.addGain(40, 40, 6.0f); },
    };
    for (size_t i = 0; i < noOps.size(); ++i)
    {
        auto e = original;
        noOps[i](e);
        EXPECT_EQ(e, original) << "operation " << i;
    }
}

TEST(EditState, ReverseTwiceGivesTheSegmentsBack)
{
    auto e = EditState::whole(1000);
    e.gains = { { 120, 150, 4.0f }, { 150, 300, 2.0f } };
    // Only region 120..150 lies wholly inside 100..200, so it is mirrored to 200 - 50 = 150 .. 200
    // - 20 = 180; region 150..300 straddles the range and stays.
    e.reverse(100, 200);
    EXPECT_EQ(e.segments, (std::vector<Segment> { fwd(0, 100), rev(100, 200), fwd(200, 1000) }));
    EXPECT_EQ(e.gains, (std::vector<GainRegion> { { 150, 180, 4.0f }, { 150, 300, 2.0f } }))
        << "only regions wholly inside are mirrored";
    EXPECT_EQ(e.takeFrameAt(100), 199);
    EXPECT_EQ(e.takeFrameAt(199), 100);
    // The second reverse restores the regions, and the three pieces merge back into one forward
    // segment.
    e.reverse(100, 200);
    EXPECT_EQ(e.segments, std::vector<Segment> { fwd(0, 1000) });
    EXPECT_EQ(e.gains, (std::vector<GainRegion> { { 120, 150, 4.0f }, { 150, 300, 2.0f } }));
}

TEST(EditState, TakeFrameAtInAReversedSegment)
{
    EditState e;
    e.segments = { rev(100, 200) };
    e.trimOut = 100;
    // rev(100, 200) plays take frame 199 first; edit frames outside the timeline give -1.
    EXPECT_EQ(e.takeFrameAt(0), 199);
    EXPECT_EQ(e.takeFrameAt(99), 100);
    EXPECT_EQ(e.takeFrameAt(100), -1);
    EXPECT_EQ(e.takeFrameAt(-1), -1);
}

TEST(EditState, Joins)
{
    EditState e;
    e.segments = { fwd(0, 100), fwd(500, 550), rev(0, 25) };
    // Joins are edit positions at the running segment lengths, here 100 and 150, whether or not
    // the take ranges meet; one segment or none has no joins.
    EXPECT_EQ(e.joins(), (std::vector<int64_t> { 100, 150 }));
    EXPECT_TRUE(EditState::whole(10).joins().empty());
    EXPECT_TRUE(EditState::whole(0).joins().empty());
}

TEST(EditState, GainRegionsAddUpAndVanishAtZero)
{
    auto e = EditState::whole(100);
    e.addGain(10, 20, 3.0f);
    // Adding to the same range sums into one region; gainOf matches only the exact range, so
    // 10..21 reads 0.
    e.addGain(10, 20, 3.0f);
    ASSERT_EQ(e.gains.size(), 1u);
    EXPECT_FLOAT_EQ(e.gainOf(10, 20), 6.0f);
    EXPECT_EQ(e.gainOf(10, 21), 0.0f);
    // Reaching 0 dB removes the region, and a later +100 dB is clamped to 24.
    e.addGain(10, 20, -6.0f);
    EXPECT_TRUE(e.gains.empty());
    e.addGain(10, 20, 100.0f);
    EXPECT_EQ(e.gainOf(10, 20), 24.0f);
}

TEST(EditState, TidyClampsGainAndTrims)
{
    const struct
    {
        float in;
        float out;
    } gains[] = { { 30.0f, 24.0f }, { -80.0f, -60.0f }, { 3.0f, 3.0f }, { NAN, 0.0f }, { INFINITY, 24.0f } };
    for (const auto& g : gains)
    {
        auto e = EditState::whole(10);
        e.gain = g.in;
        e.tidy();
        EXPECT_EQ(e.gain, g.out) << g.in;
    }

    auto e = EditState::whole(100);
    e.trimIn = -5;
    e.trimOut = 500;
    e.tidy();
    EXPECT_EQ(e.trimIn, 0);
    EXPECT_EQ(e.trimOut, 100);
    // An inverted trim pair is fixed by raising trimOut to trimIn.
    e.trimIn = 60;
    e.trimOut = 40;
    e.tidy();
    EXPECT_EQ(e.trimOut, 60);
}

TEST(EditState, TidyDropsAndClampsGainRegions)
{
    auto e = EditState::whole(100);
    // The first two regions are clipped to 0..100 and clamped to 24 and -60 dB. The empty region,
    // the 0.005 dB one, the NaN one and the one wholly past the end are dropped.
    e.gains = { { -10, 20, 50.0f }, { 90, 300, -70.0f }, { 30, 30, 3.0f }, { 40, 50, 0.005f },
                { 40, 50, NAN }, { 200, 300, 3.0f } };
    e.tidy();
    EXPECT_EQ(e.gains, (std::vector<GainRegion> { { 0, 20, 24.0f }, { 90, 100, -60.0f } }));
}

TEST(EditState, TidyJoinsContinuingSegments)
{
    EditState e;
    // fwd(0,10) and fwd(10,20) merge into fwd(0,20), and the empty fwd(30,30) is dropped.
    // rev(50,60) followed by rev(40,50) continues downward and merges into rev(40,60). fwd(20,25)
    // follows a reversed segment and stays apart. The 45-frame timeline then caps trimOut.
    e.segments = { fwd(0, 10), fwd(10, 20), fwd(30, 30), rev(50, 60), rev(40, 50), fwd(20, 25) };
    e.trimOut = 1000;
    e.tidy();
    EXPECT_EQ(e.segments, (std::vector<Segment> { fwd(0, 20), rev(40, 60), fwd(20, 25) }));
    EXPECT_EQ(e.trimOut, 45);
}

TEST(EditState, EdgeFadesShareTheSpan)
{
    auto e = EditState::whole(1000);
    // Edge fades of 800 and 600 exceed the 1000-frame span, so both are scaled by 1000 / 1400 and
    // rounded down, giving 571 and 428.
    e.fadeIn = 800;
    e.fadeOut = 600;
    e.tidy();
    EXPECT_EQ(e.fadeIn, 571);
    EXPECT_EQ(e.fadeOut, 428);

    // A negative length becomes 0, and a lone fade-out may take the whole span.
    e.fadeIn = -4;
    e.fadeOut = 5000;
    e.tidy();
    EXPECT_EQ(e.fadeIn, 0);
    EXPECT_EQ(e.fadeOut, 1000);
}

TEST(EditState, AnchoredFadeIsNotScaledWithTheOther)
{
    auto e = EditState::whole(1000);
    e.trimIn = 200;
    e.trimOut = 700;
    // The fade-in is anchored at 100, so it is not counted against the 500-frame trimmed span; the
    // edge fade-out of 400 fits that span by itself.
    e.fadeInOrigin = 100;
    e.fadeIn = 800;
    e.fadeOut = 400;
    e.tidy();
    EXPECT_EQ(e.fadeIn, 800);
    EXPECT_EQ(e.fadeOut, 400);
    e.fadeIn = 5000;
    e.tidy();
    EXPECT_EQ(e.fadeIn, 1000) << "an anchored fade fits the timeline";
}

TEST(EditState, Equality)
{
    auto a = EditState::whole(100);
    a.gains = { { 0, 10, 3.0f } };
    auto b = a;
    EXPECT_EQ(a, b);
    b.gains[0].db = 3.5f;
    EXPECT_NE(a, b);
    b = a;
    b.segments[0].reversed = true;
    EXPECT_NE(a, b);
    b = a;
    b.fadeOutShape = FadeShape::linear;
    EXPECT_NE(a, b);
    b = a;
    // Equality compares gain with ==, so two NaN gains differ.
    b.gain = NAN;
    a.gain = NAN;
    EXPECT_NE(a, b) << "NaN is never equal";
}

TEST(EditState, SequencesOfOperations)
{
    const struct
    {
        const char* name;
        int64_t length;
        std::vector<Op> ops;
        std::vector<Segment> segments;
        int64_t trimIn;
        int64_t trimOut;
        std::vector<GainRegion> gains;
    } cases[] = {
        { "cut then cut at the same place", 1000, { { Op::cut, 100, 200 }, { Op::cut, 100, 200 } },
          { fwd(0, 100), fwd(300, 1000) }, 0, 800, {} },
        { "cut everything", 1000, { { Op::gain, 10, 20, 3.0f }, { Op::cut, -10, 5000 } }, {}, 0, 0, {} },
        { "keep then cut before the trims", 1000, { { Op::keep, 300, 600 }, { Op::cut, 0, 100 } },
          { fwd(100, 1000) }, 200, 500, {} },
        { "cut across the trims", 1000, { { Op::keep, 300, 600 }, { Op::cut, 200, 400 } },
          { fwd(0, 200), fwd(400, 1000) }, 200, 400, {} },
        { "reverse then cut inside the reversed piece", 1000,
          { { Op::reverse, 100, 300 }, { Op::cut, 150, 250 } },
          { fwd(0, 100), rev(250, 300), rev(100, 150), fwd(300, 1000) }, 0, 900, {} },
        { "reverse the whole take twice", 500, { { Op::reverse, 0, 500 }, { Op::reverse, 0, 500 } },
          { fwd(0, 500) }, 0, 500, {} },
        { "reverse the whole take once", 500, { { Op::reverse, -20, 900 } }, { rev(0, 500) }, 0, 500, {} },
        { "reverse overlapping ranges", 100, { { Op::reverse, 10, 30 }, { Op::reverse, 20, 40 } },
          { fwd(0, 10), rev(20, 30), rev(30, 40), fwd(10, 20), fwd(40, 100) }, 0, 100, {} },
        { "cut takes out a reversed piece", 100, { { Op::reverse, 10, 20 }, { Op::cut, 10, 20 } },
          { fwd(0, 10), fwd(20, 100) }, 0, 90, {} },
        { "reversing across a cut twice gives the pieces back", 100,
          { { Op::cut, 10, 20 }, { Op::reverse, 5, 15 }, { Op::reverse, 5, 15 } },
          { fwd(0, 10), fwd(20, 100) }, 0, 90, {} },
        { "gain region follows a cut and a reverse", 1000,
          { { Op::gain, 500, 600, 6.0f }, { Op::cut, 0, 100 }, { Op::reverse, 300, 700 } },
          { fwd(100, 400), rev(400, 800), fwd(800, 1000) }, 0, 900, { { 500, 600, 6.0f } } },
        { "gain region cut in two keeps its ends", 1000,
          { { Op::gain, 100, 300, -3.0f }, { Op::cut, 150, 250 } }, { fwd(0, 150), fwd(250, 1000) }, 0,
          900, { { 100, 200, -3.0f } } },
    };
    // Each case starts from a whole take and applies its operations. It then compares the
    // segments, trims and gain regions, and checks the invariants.
    for (const auto& c : cases)
    {
        auto e = EditState::whole(c.length);
        for (const auto& op : c.ops)
            apply(e, op);
        // expected serves only to tidy the table's segment list, which is compared in text form.
        auto expected = EditState::whole(0);
        expected.segments = c.segments;
        expected.tidy(); // the table may list pieces that tidy joins
        EXPECT_EQ(describe(e.segments), describe(expected.segments)) << c.name;
        EXPECT_EQ(e.trimIn, c.trimIn) << c.name;
        EXPECT_EQ(e.trimOut, c.trimOut) << c.name;
        EXPECT_EQ(e.gains, c.gains) << c.name;
        expectTidy(e, c.name);
    }
}

TEST(EditState, RandomSequencesKeepTheInvariants)
{
    // A fixed seed makes failures repeatable, and the length may be 0. The loop stops at the first
    // failure rather than repeat it for every later step.
    juce::Random random(20240611);
    for (int run = 0; run < 200; ++run)
    {
        auto e = EditState::whole(random.nextInt(5000));
        for (int step = 0; step < 30; ++step)
        {
            randomOperation(random, e);
            expectTidy(e, "run " + std::to_string(run) + " step " + std::to_string(step));
            if (testing::Test::HasFailure())
                return;
        }
    }
}
} // namespace wendloft
