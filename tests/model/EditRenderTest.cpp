/*
 * Tests renderEdit, fadeGain, the EditState envelope and the two peak measures, both against
 * hand-worked values and against a plain per-frame reference. referenceRender rebuilds the output
 * from takeFrameAt, a crossfade at every join and envelopeAt. The randomised test requires
 * renderEdit to match it bit for bit, so any change to the order of arithmetic in either must be
 * made in both. Takes are filled through makeTakeOfFrames with ramp or random samples. render
 * prefills its outputs with 99, so any frame the renderer leaves unwritten fails the comparisons.
 */
#include "model/EditRender.h"

#include "EditInvariants.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wendloft
{
namespace
{
// A take of `frames` frames whose samples come from a function of channel and frame.
std::shared_ptr<Take> makeTakeOfFrames(double rate, int channels, int frames,
                               const std::function<float(int, int)>& sample)
{
    // Both channel buffers are always built and passed to append, whatever the take's channel
    // count; the check expects append to accept every frame.
    auto take = std::make_shared<Take>(rate, channels, 86400.0);
    std::vector<std::vector<float>> data(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < frames; ++f)
            data[static_cast<size_t>(c)][static_cast<size_t>(f)] = sample(c, f);
    const float* source[2] = { data[0].data(), data[1].data() };
    EXPECT_EQ(take->append(source, frames), frames);
    return take;
}

// Distinct, finite values: frame f of channel c is (f + 1) / 1000, negated on the right.
float ramp(int channel, int frame)
{
    // Frame 0 gives 0.001 and frame 999 gives 1.0; no two frames share a value, so reading the
    // wrong take frame changes the result.
    const auto v = static_cast<float>(frame + 1) / 1000.0f;
    return channel == 0 ? v : -v;
}

using Channels = std::vector<std::vector<float>>;

Channels render(const Take& take, const EditState& edit, int64_t start, int frames, int channels = 2)
{
    Channels out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 99.0f));
    std::vector<float*> pointers;
    for (auto& c : out)
        pointers.push_back(c.data());
    renderEdit(take, edit, start, frames, pointers.data(), channels);
    return out;
}

// The plain per-frame form of rendering: the take frame the edit plays (or the crossfade
// around a join) times the envelope, one frame at a time.
Channels referenceRender(const Take& take, const EditState& edit, int64_t start, int frames, int channels)
{
    struct Join
    {
        int64_t at, half;
        Segment before, after;
    };
    std::vector<Join> joins;
    // This is half the crossfade width of about 5 ms, with the width at least 2 frames: 240 / 2 =
    // 120 at 48 kHz, 40 / 2 = 20 at 8 kHz and 5 / 2 = 2 at 1 kHz.
    const auto halfWidth = std::max<int64_t>(2, std::lround(take.sampleRate * 0.005)) / 2;
    int64_t t = 0;
    for (size_t i = 1; i < edit.segments.size(); ++i)
    {
        t += edit.segments[i - 1].length();
        // t is the edit frame where segment i starts. The half-width is also capped at half of
        // each neighbouring segment, so the crossfade never reaches past the middle of either.
        const auto v = std::min({ halfWidth, edit.segments[i - 1].length() / 2, edit.segments[i].length() / 2 });
        joins.push_back({ t, v, edit.segments[i - 1], edit.segments[i] });
    }

    Channels out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int k = 0; k < frames; ++k)
    {
        const auto u = start + k;
        float s[2] = { 0.0f, 0.0f };
        // Outside any crossfade, the sample is just the take frame this edit frame plays; the join
        // loop below overwrites it where a crossfade applies.
        for (int c = 0; c < take.channels; ++c)
            s[c] = take.getSample(c, edit.takeFrameAt(u));
        for (const auto& j : joins)
        {
            if (u < j.at - j.half || u >= j.at + j.half)
                continue;
            // mix is measured at the frame centre, so it runs from 0.5 / (2 * half) to just below
            // 1 and never reaches exactly 0 or 1; with half 120, the first frame gets 0.5 / 240.
            const auto mix = (static_cast<float>(u - (j.at - j.half)) + 0.5f) / static_cast<float>(2 * j.half);
            const auto d = u - j.at;
            for (int c = 0; c < take.channels; ++c)
            {
                // a keeps playing the earlier segment past the join in its own direction, and b
                // plays the later segment from before its start, both offset by d from the join. A
                // reversed segment counts downward from start - 1 or end - 1.
                const auto a = take.getSample(c, j.before.reversed ? j.before.start - 1 - d : j.before.end + d);
                const auto b = take.getSample(c, j.after.reversed ? j.after.end - 1 - d : j.after.start + d);
                s[c] = a * (1.0f - mix) + b * mix;
            }
        }
        // The envelope (trims, fades and gain regions) is applied after the crossfade, to both
        // channel slots.
        const auto g = edit.envelopeAt(u);
        s[0] *= g;
        s[1] *= g;
        for (int d = 0; d < channels; ++d)
        {
            float v = s[0];
            // A mono take copies its one channel to every output. A stereo take is averaged for a
            // single output; with more outputs, output 0 gets left and all the others get right.
            if (take.channels == 2)
                v = channels == 1 ? (s[0] + s[1]) * 0.5f : (d == 0 ? s[0] : s[1]);
            out[static_cast<size_t>(d)][static_cast<size_t>(k)] = v;
        }
    }
    return out;
}

// Linear shapes make the envelope a plain fraction of the fade length, which the exact
// expectations below rely on.
EditState linearFades(EditState e)
{
    e.fadeInShape = FadeShape::linear;
    e.fadeOutShape = FadeShape::linear;
    return e;
}
} // namespace

TEST(EditRender, FadeCurves)
{
    const struct
    {
        FadeShape shape;
        float half;
    } cases[] = {
        { FadeShape::linear, 0.5f },
        { FadeShape::sCurve, 0.5f },
        { FadeShape::logEqualPower, 0.70710677f },
        { FadeShape::exponential, 0.25f },
        { static_cast<FadeShape>(7), 0.5f },
    };
    // Every shape must give 0 at or below t = 0 and for NaN, and 1 at or above t = 1. At the
    // midpoint, equal power gives the square root of 0.5, exponential gives 0.25, and the unknown
    // value 7 still gives 0.5.
    for (const auto& c : cases)
    {
        const auto name = std::to_string(static_cast<int>(c.shape));
        EXPECT_EQ(fadeGain(c.shape, 0.0f), 0.0f) << name;
        EXPECT_EQ(fadeGain(c.shape, -3.0f), 0.0f) << name;
        EXPECT_EQ(fadeGain(c.shape, 1.0f), 1.0f) << name;
        EXPECT_EQ(fadeGain(c.shape, 7.0f), 1.0f) << name;
        EXPECT_NEAR(fadeGain(c.shape, 0.5f), c.half, 1e-6f) << name;
        EXPECT_EQ(fadeGain(c.shape, NAN), 0.0f) << name;
    }
}

TEST(EditRender, LinearGain)
{
    auto e = EditState::whole(10);
    EXPECT_EQ(e.linearGain(), 1.0f);
    // -100 dB lies below the -60 dB floor that tidy() clamps to, and must give exactly zero; -6 dB
    // gives 10^(-6/20), about 0.501.
    e.gain = -100.0f;
    EXPECT_EQ(e.linearGain(), 0.0f);
    e.gain = -6.0f;
    EXPECT_NEAR(e.linearGain(), 0.501f, 0.001f);
}

TEST(EditRender, EnvelopeFadesAreMeasuredAtFrameCentres)
{
    auto e = linearFades(EditState::whole(100));
    e.fadeIn = 4;
    e.fadeOut = 4;
    // With fadeIn 4, frame t gets (t + 0.5) / 4: 0.125 at frame 0, with full gain from frame 4 on.
    const float fadeIn[] = { 0.125f, 0.375f, 0.625f, 0.875f, 1.0f };
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(e.envelopeAt(t), fadeIn[t]) << t;
    // The fade-out mirrors this over frames 96 to 99 of 100, so frame 99 gets 0.5 / 4. Frame 100
    // lies past the timeline and is silent, as is frame -1.
    const float fadeOut[] = { 1.0f, 0.875f, 0.625f, 0.375f, 0.125f, 0.0f };
    for (int t = 95; t <= 100; ++t)
        EXPECT_EQ(e.envelopeAt(t), fadeOut[t - 95]) << t;
    EXPECT_EQ(e.envelopeAt(-1), 0.0f);
}

TEST(EditRender, EnvelopeFollowsTrimsAndAnchors)
{
    auto e = linearFades(EditState::whole(1000));
    e.trimIn = 100;
    e.trimOut = 900;
    EXPECT_EQ(e.envelopeAt(99), 0.0f);
    EXPECT_EQ(e.envelopeAt(100), 1.0f);
    EXPECT_EQ(e.envelopeAt(899), 1.0f);
    EXPECT_EQ(e.envelopeAt(900), 0.0f);

    // With trimIn 100, an edge fade-in of 10 starts at the trim, so frame 100 gets 0.5 / 10 =
    // 0.05.
    e.fadeIn = 10;
    EXPECT_EQ(e.envelopeAt(100), 0.05f) << "edge fade starts at the trim";
    // Anchored at 200, the fade-in keeps everything from the trim up to 200 silent. The anchored
    // fade-out ends at 800, so frame 799 gets 0.05 and every later frame gets nothing.
    e.fadeInOrigin = 200;
    e.fadeOutOrigin = 800;
    e.fadeOut = 10;
    EXPECT_EQ(e.envelopeAt(150), 0.0f) << "silent before an anchored fade-in";
    EXPECT_EQ(e.envelopeAt(200), 0.05f);
    EXPECT_EQ(e.envelopeAt(210), 1.0f);
    EXPECT_EQ(e.envelopeAt(799), 0.05f);
    EXPECT_EQ(e.envelopeAt(800), 0.0f) << "silent after an anchored fade-out";
    EXPECT_EQ(e.envelopeAt(850), 0.0f);
}

TEST(EditRender, GainRegionsRampAtTheirEdges)
{
    auto e = EditState::whole(3000);
    e.addGain(1000, 2000, 6.0f);
    // A 1000-frame region ramps over 256 frames at each end, interpolating in linear gain from 1
    // to 10^(6/20). Frame 1000 is 0.5 / 256 of the way there, frame 1254 is still short of full
    // and frame 1256 is full; the end of the region mirrors this.
    const auto full = std::pow(10.0f, 6.0f / 20.0f);
    EXPECT_EQ(e.envelopeAt(999), 1.0f);
    EXPECT_NEAR(e.envelopeAt(1000), 1.0f + (full - 1.0f) * 0.5f / 256.0f, 1e-6f);
    EXPECT_LT(e.envelopeAt(1254), full);
    EXPECT_FLOAT_EQ(e.envelopeAt(1256), full);
    EXPECT_FLOAT_EQ(e.envelopeAt(1743), full);
    EXPECT_LT(e.envelopeAt(1745), full);
    EXPECT_NEAR(e.envelopeAt(1999), 1.0f + (full - 1.0f) * 0.5f / 256.0f, 1e-6f);
    EXPECT_EQ(e.envelopeAt(2000), 1.0f);

    // A one-frame region has no room for a ramp and plays at the full region gain.
    e.gains = { { 10, 11, -6.0f } };
    EXPECT_EQ(e.envelopeAt(10), std::pow(10.0f, -6.0f / 20.0f)) << "a one-frame region has no ramp";

    e.gains = { { 10, 110, -60.0f } }; // shorter than 512: ramps over half its length
    // A 100-frame region ramps over 50 frames toward 0.001 (-60 dB): frame 10 is 0.5 / 50 of the
    // way, frame 59 is 49.5 / 50, and frame 60, 50 frames from the end, mirrors frame 59.
    EXPECT_NEAR(e.envelopeAt(10), 1.0f - (1.0f - 0.001f) * 0.5f / 50.0f, 1e-6f);
    EXPECT_NEAR(e.envelopeAt(59), 1.0f - (1.0f - 0.001f) * 49.5f / 50.0f, 1e-6f);
    EXPECT_NEAR(e.envelopeAt(60), 1.0f - (1.0f - 0.001f) * 49.5f / 50.0f, 1e-6f);
}

TEST(EditRender, UntouchedTakeRendersExactly)
{
    const auto take = makeTakeOfFrames(48000.0, 2, 5000, ramp);
    const auto e = EditState::whole(5000);
    // Rendering starts 100 frames before the timeline and ends 100 frames after it. Outside the
    // timeline both channels must be exactly 0 and inside they must equal the take, so an
    // untouched edit adds no gain, fade or crossfade.
    const auto out = render(*take, e, -100, 5200);
    for (int k = 0; k < 5200; ++k)
    {
        const auto f = k - 100;
        const auto inside = f >= 0 && f < 5000;
        ASSERT_EQ(out[0][static_cast<size_t>(k)], inside ? ramp(0, f) : 0.0f) << f;
        ASSERT_EQ(out[1][static_cast<size_t>(k)], inside ? ramp(1, f) : 0.0f) << f;
    }

    auto trimmed = e;
    // keep only moves the trims, so edit frames still equal take frames and everything outside
    // 1000..1999 is silent.
    trimmed.keep(1000, 2000);
    const auto part = render(*take, trimmed, 0, 5000);
    EXPECT_EQ(part[0][999], 0.0f);
    EXPECT_EQ(part[0][1000], ramp(0, 1000));
    EXPECT_EQ(part[0][1999], ramp(0, 1999));
    EXPECT_EQ(part[0][2000], 0.0f);
}

TEST(EditRender, JoinsAreCrossfaded)
{
    const auto take = makeTakeOfFrames(48000.0, 1, 5000, ramp);
    auto e = EditState::whole(5000);
    e.cut(1000, 2000); // join at edit frame 1000: take frame 999 meets 2000
    // At 48 kHz half is 120, so the crossfade covers edit frames 880 to 1119 (240 frames) and
    // frames 879 and 1120 play unmixed; edit frame 1120 is take frame 2120 because 1000 frames
    // were cut.
    const auto out = render(*take, e, 0, 3000, 1)[0];
    EXPECT_EQ(out[879], ramp(0, 879));
    EXPECT_EQ(out[1120], ramp(0, 2120));
    for (int u = 880; u < 1120; ++u)
    {
        const auto mix = (static_cast<float>(u - 880) + 0.5f) / 240.0f;
        const auto a = ramp(0, 1000 + (u - 1000)); // what would have followed take frame 999
        const auto b = ramp(0, 2000 + (u - 1000)); // what leads into take frame 2000
        ASSERT_EQ(out[static_cast<size_t>(u)], a * (1.0f - mix) + b * mix) << u;
    }

    e.cut(1100, 4000); // the second segment, take frames 2000 .. 2099, is only 100 frames long
    // The join now has only 100 frames after it, so half drops to 100 / 2 = 50 and the crossfade
    // spans 950 to 1049; the timeline is 1000 + 100 frames long.
    const auto narrow = render(*take, e, 0, 1200, 1)[0];
    EXPECT_EQ(narrow[949], ramp(0, 949)) << "crossfade of 100 frames: 950 .. 1049";
    EXPECT_NE(narrow[950], ramp(0, 950));
    EXPECT_NE(narrow[1049], ramp(0, 2049));
    EXPECT_EQ(narrow[1050], ramp(0, 2050));
    EXPECT_EQ(narrow[1100], 0.0f) << "past the timeline";
}

TEST(EditRender, ChannelLayouts)
{
    const auto stereo = makeTakeOfFrames(44100.0, 2, 100, [](int c, int) { return c == 0 ? 0.5f : 0.25f; });
    const auto mono = makeTakeOfFrames(44100.0, 1, 100, ramp);
    const auto e = EditState::whole(100);

    // Stereo to one output averages 0.5 and 0.25 into 0.375; with three outputs, the extra output
    // repeats the right channel.
    EXPECT_EQ(render(*stereo, e, 0, 10, 1)[0][5], 0.375f);
    const auto three = render(*stereo, e, 0, 10, 3);
    EXPECT_EQ(three[0][5], 0.5f);
    EXPECT_EQ(three[1][5], 0.25f);
    EXPECT_EQ(three[2][5], 0.25f);

    const auto both = render(*mono, e, 0, 10, 2);
    EXPECT_EQ(both[0], both[1]);
    EXPECT_EQ(both[1][3], ramp(0, 3));
}

TEST(EditRender, GrowingTakeRendersSilenceBeyondItsLength)
{
    auto take = std::make_shared<Take>(48000.0, 2, 60.0);
    auto e = EditState::whole(48000); // the edit already spans a second the take has not got yet
    const float left[] = { 0.1f, 0.2f, 0.3f };
    const float* source[2] = { left, left };
    take->append(source, 3);
    // Only three frames have been appended, so from frame 3 on the renderer must give silence
    // rather than read past the take.
    const auto out = render(*take, e, 0, 2000);
    EXPECT_EQ(out[0][2], 0.3f);
    EXPECT_EQ(out[0][3], 0.0f);
    EXPECT_EQ(out[1][1999], 0.0f);
}

TEST(EditRender, RenderingAllocatesNothing)
{
    const auto take = makeTakeOfFrames(48000.0, 2, 20000, ramp);
    auto e = EditState::whole(20000);
    // Ten 200-frame cuts give ten joins, and together with a reversed stretch, a gain region and
    // fades they drive the render through every path. The counter covers only the two renderEdit
    // calls: one starts before the timeline and one downmixes to mono.
    for (int i = 0; i < 10; ++i)
        e.cut(1000 * i + 100, 1000 * i + 300);
    e.reverse(3000, 5000);
    e.addGain(100, 9000, 3.0f);
    e.fadeIn = 500;
    e.fadeOut = 500;
    e.tidy();
    std::vector<float> left(8000), right(8000);
    float* out[2] = { left.data(), right.data() };
    const test::ScopedAllocationCounter counter;
    renderEdit(*take, e, -50, 8000, out, 2);
    renderEdit(*take, e, 7000, 8000, out, 1);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(EditRender, MeasurePeak)
{
    const auto take = makeTakeOfFrames(48000.0, 2, 1000, [](int c, int f) { return c == 0 ? (f == 500 ? 0.8f : 0.1f) : -0.4f; });
    auto e = EditState::whole(1000);
    e.gain = 10.0f;
    // Channel -1 takes both sides, 0 takes left and 1 takes right; channel 2, which a stereo take
    // lacks, gives 0. The overall 10 dB gain never enters the peak.
    EXPECT_EQ(measurePeak(*take, e, -1), 0.8f) << "the overall gain is ignored";
    EXPECT_EQ(measurePeak(*take, e, 0), 0.8f);
    EXPECT_EQ(measurePeak(*take, e, 1), 0.4f);
    EXPECT_EQ(measurePeak(*take, e, 2), 0.0f);

    // A linear fade-out of 600 starts at frame 400, so frame 500 is scaled by (1000 - 500 - 0.5) /
    // 600, about 0.83, and the loud sample peaks near 0.67.
    e.fadeOut = 600;
    e.fadeOutShape = FadeShape::linear;
    EXPECT_LT(measurePeak(*take, e, 0), 0.8f * 0.85f) << "a fade-out lowers the peak";
    // -12 dB over 400..600 scales frame 500 by about 0.25 more, leaving it near 0.17.
    e.addGain(400, 600, -12.0f);
    EXPECT_LT(measurePeak(*take, e, 0), 0.4f);

    auto trimmed = EditState::whole(1000);
    trimmed.keep(0, 400);
    // keep(0, 400) puts frame 500 outside the trims, so only the 0.1 frames count.
    EXPECT_EQ(measurePeak(*take, trimmed, 0), 0.1f) << "only the trimmed part counts";
    trimmed.trimOut = trimmed.trimIn;
    EXPECT_EQ(measurePeak(*take, trimmed, -1), 0.0f);

    // The loud sample is negative and near the end; the peak is a magnitude, and a mono take gives
    // that value on channel 1 as well.
    const auto longTake = makeTakeOfFrames(8000.0, 1, 20000, [](int, int f) { return f == 19990 ? -0.9f : 0.0f; });
    EXPECT_EQ(measurePeak(*longTake, EditState::whole(20000), 1), 0.9f) << "mono feeds both sides";
}

TEST(EditRender, RandomEditsMatchThePerFrameReference)
{
    juce::Random random(7);
    const double rates[] = { 48000.0, 8000.0, 1000.0 };
    for (int run = 0; run < 60; ++run)
    {
        // The channel count alternates with run % 2 and the rate cycles with run % 3, so all six
        // pairings occur.
        const auto channels = 1 + run % 2;
        const auto rate = rates[run % 3];
        const auto length = 500 + random.nextInt(4000);
        const auto take = makeTakeOfFrames(rate, channels, length, [&](int, int) { return random.nextFloat() * 2.0f - 1.0f; });
        auto e = EditState::whole(length);
        for (int step = 0; step < 12; ++step)
        {
            randomOperation(random, e);
            const auto timeline = e.timelineLength();
            // start ranges from 100 frames before the timeline to 99 frames past it, and up to
            // three outputs reach each downmix path.
            const auto start = static_cast<int64_t>(random.nextInt(static_cast<int>(timeline) + 200)) - 100;
            const auto frames = 1 + random.nextInt(2500);
            const auto outputs = 1 + random.nextInt(3);
            const auto got = render(*take, e, start, frames, outputs);
            const auto want = referenceRender(*take, e, start, frames, outputs);
            // Float equality is exact, so the reference must do the same arithmetic as renderEdit,
            // not merely come close.
            for (size_t d = 0; d < got.size(); ++d)
                for (size_t k = 0; k < got[d].size(); ++k)
                    ASSERT_EQ(got[d][k], want[d][k]) << "run " << run << " step " << step << " output " << d
                                                     << " edit frame " << start + static_cast<int64_t>(k);
        }
    }
}
} // namespace wendloft

namespace wendloft
{
namespace
{
TEST(EditRender, PeakFromTheOverviewEqualsThePeakOfTheRender)
{
    juce::Random random(11);
    for (int run = 0; run < 30; ++run)
    {
        const auto channels = 1 + run % 2;
        const auto length = 3000 + random.nextInt(12000);
        const auto take = makeTakeOfFrames(run % 3 == 0 ? 8000.0 : 48000.0, channels, length, [&](int, int) {
            // Mostly quiet with rare loud samples, so a wrong stretch or level shows.
            const auto v = random.nextFloat() * 0.2f - 0.1f;
            return random.nextInt(500) == 0 ? v * 9.0f : v;
        });
        auto e = EditState::whole(length);
        for (int step = 0; step < 10; ++step)
        {
            // After each random operation, every channel selection, including -1 for both sides,
            // must match the full render's peak exactly.
            randomOperation(random, e);
            for (int channel = -1; channel <= 1; ++channel)
                ASSERT_EQ(measurePeakFromOverview(*take, e, channel), measurePeak(*take, e, channel))
                    << "run " << run << " step " << step << " channel " << channel;
        }
    }
}

TEST(EditRender, PeakFromTheOverviewSeesLoudSamplesInFadesAndAtJoins)
{
    // The loud frames sit at 100, inside the 400-frame fade-in; at 24000, next to the join made by
    // the cut below; and at 47990, inside the fade-out.
    const auto take = makeTakeOfFrames(48000.0, 2, 48000, [](int c, int f) {
        if (f == 100 || f == 24000 || f == 47990)
            return c == 0 ? 0.9f : -0.6f;
        return 0.05f;
    });
    auto e = EditState::whole(48000);
    e.fadeIn = 400;
    e.fadeOut = 400;
    e.fadeInShape = FadeShape::linear;
    e.tidy();
    e.cut(23990, 23999); // the loud frame now sits inside the join's crossfade
    for (int channel = -1; channel <= 1; ++channel)
        EXPECT_EQ(measurePeakFromOverview(*take, e, channel), measurePeak(*take, e, channel)) << channel;
    EXPECT_LT(measurePeakFromOverview(*take, e, 0), 0.9f) << "every loud frame lies in a fade or a crossfade";

    // Changing the overall gain and adding a region must keep both peak measures equal; a channel
    // of 3 gives 0.
    e.gain = 6.0f;
    e.addGain(1000, 2000, -10.0f);
    EXPECT_EQ(measurePeakFromOverview(*take, e, -1), measurePeak(*take, e, -1)) << "the overall gain is ignored";
    EXPECT_EQ(measurePeakFromOverview(*take, e, 3), 0.0f);
}
} // namespace
} // namespace wendloft
