/*
 * Checks the tape model: TapeState holds the rate, the tracks and the next track id, and each
 * Track is itself a Clip, its primary one, plus a vector of further clips, an id, a name and mix
 * settings. A clip places a trimmed slice of a shared Take at a tape offset, and its tape span
 * follows the tape and take rates, the clip's speed and pitch and the track's speed. The tests
 * cover ids, clip insertion and removal, span arithmetic and overflow, overlap checks, preview
 * fades and field-by-field equality.
 */
#include "model/Tape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

namespace wendloft
{
namespace
{
using Span = juce::Range<int64_t>;

std::shared_ptr<Take> emptyTake(double rate = 48000.0)
{
    return std::make_shared<Take>(rate, 2, 10.0);
}

// A clip of a take at `rate` playing edit frames trimIn .. trimOut - 1 from tape frame offset.
Clip clipOf(std::shared_ptr<Take> take, int64_t offset, int64_t trimIn, int64_t trimOut)
{
    Clip c;
    c.take = std::move(take);
    // trimIn is set after whole(trimOut), so the played part is edit frames trimIn .. trimOut − 1.
    c.edit = EditState::whole(trimOut);
    c.edit.trimIn = trimIn;
    c.offset = offset;
    return c;
}

Track trackWith(const Clip& primary)
{
    Track t;
    t.id = 1;
    // On an empty track appendClip fills the primary clip and returns index 0.
    t.appendClip(primary);
    return t;
}
} // namespace

TEST(Tape, NewTapeAndTrackIds)
{
    TapeState tape;
    EXPECT_EQ(tape.rate, 48000.0);
    EXPECT_EQ(tape.nextTrackId, 1);
    EXPECT_TRUE(tape.tracks.empty());
    EXPECT_FALSE(tape.hasAudio());
    EXPECT_EQ(tape.span(), Span());

    for (int i = 1; i <= 3; ++i)
    {
        const auto& t = tape.addTrack();
        EXPECT_EQ(t.id, i);
        EXPECT_EQ(t.name, "Track " + juce::String(i));
        EXPECT_EQ(t.take, nullptr);
        EXPECT_EQ(t.mix, TrackMix {});
    }
    EXPECT_EQ(tape.nextTrackId, 4);
    tape.tracks.erase(tape.tracks.begin() + 1);
    // Ids are never reused: after erasing the track with id 2 the next one still gets 4, and
    // indexOf gives its vector position 2, or −1 for an id no track has.
    EXPECT_EQ(tape.addTrack().id, 4);
    EXPECT_EQ(tape.indexOf(4), 2);
    EXPECT_EQ(tape.indexOf(2), -1);
    EXPECT_FALSE(tape.anySolo());
    tape.tracks[1].mix.solo = true;
    EXPECT_TRUE(tape.anySolo());
}

TEST(Tape, AppendAndEraseClips)
{
    const auto a = emptyTake(), b = emptyTake(), c = emptyTake();
    Track t;
    t.id = 7;
    t.name = "Drums";
    t.mix.volume = -3.0f;
    // Index 0 is the primary clip held by the Track itself; later appends go into clips and get 1,
    // 2, ..., the numbering clip, clipSpan and eraseClip share.
    EXPECT_EQ(t.appendClip(clipOf(a, 0, 0, 100)), 0);
    EXPECT_EQ(t.take, a);
    EXPECT_EQ(t.appendClip(clipOf(b, 200, 0, 100)), 1);
    EXPECT_EQ(t.appendClip(clipOf(c, 400, 0, 100)), 2);
    EXPECT_EQ(t.clip(2).take, c);
    EXPECT_THROW(t.clip(3), std::out_of_range);
    EXPECT_THROW(t.clip(-1), std::out_of_range);
    // At equal tape and take rates a clip covers offset .. offset + length: 200 + 100 gives 200 ..
    // 300.
    EXPECT_EQ(t.clipSpan(1, 48000.0), Span(200, 300));
    EXPECT_THROW(static_cast<void>(t.clipSpan(3, 48000.0)), std::out_of_range);

    auto unchanged = t;
    // Indexes out of range, too high or negative, leave the track unchanged instead of throwing.
    unchanged.eraseClip(5);
    unchanged.eraseClip(-1);
    EXPECT_EQ(unchanged, t);

    t.eraseClip(0); // promotes the first extra clip
    EXPECT_EQ(t.take, b);
    // The promoted clip brings its offset into the primary slot, while id, name and mix stay with
    // the track.
    EXPECT_EQ(t.offset, 200);
    ASSERT_EQ(t.clips.size(), 1u);
    EXPECT_EQ(t.clips[0].take, c);
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.name, "Drums");
    EXPECT_EQ(t.mix.volume, -3.0f);

    t.eraseClip(1);
    EXPECT_TRUE(t.clips.empty());
    t.eraseClip(0); // empties the track
    EXPECT_EQ(t.take, nullptr);
    // Removing the last clip resets the Clip part to a default Clip but keeps the track's own
    // fields.
    EXPECT_EQ(static_cast<const Clip&>(t), Clip {});
    EXPECT_EQ(t.name, "Drums");
    t.eraseClip(0);
    EXPECT_EQ(t.take, nullptr);
}

TEST(Tape, ClipCountAndAudio)
{
    TapeState tape;
    tape.addTrack();
    auto& t = tape.addTrack();
    t.appendClip(clipOf(emptyTake(), 0, 0, 100));
    t.appendClip(clipOf(emptyTake(), 100, 0, 100));
    EXPECT_EQ(tape.clipCount(), 2);
    EXPECT_TRUE(tape.hasAudio());

    t.edit.trimIn = t.edit.trimOut; // the primary clip plays nothing, the extra one does
    EXPECT_TRUE(t.hasAudio());
    t.clips[0].edit.trimOut = 0;
    // Once the extra clip's trimOut drops to 0 no clip plays anything, so hasAudio turns false and
    // the span is empty.
    EXPECT_FALSE(t.hasAudio());
    EXPECT_EQ(t.span(48000.0), Span());
}

TEST(Tape, ClipSpansFollowRatesSpeedAndPitch)
{
    const struct
    {
        const char* name;
        double takeRate;
        float clipSpeed;
        float clipPitch;
        bool keepTempo;
        float trackSpeed;
        int64_t trimOut;
        Span span;
    } cases[] = {
        { "plain", 48000.0, 1.0f, 0.0f, true, 1.0f, 48000, { 1000, 49000 } },
        { "clip at double speed", 48000.0, 2.0f, 0.0f, true, 1.0f, 48000, { 1000, 25000 } },
        { "an octave up as varispeed", 48000.0, 1.0f, 12.0f, false, 1.0f, 48000, { 1000, 25000 } },
        { "pitch that keeps tempo", 48000.0, 1.0f, 12.0f, true, 1.0f, 48000, { 1000, 49000 } },
        { "track at half speed", 48000.0, 1.0f, 0.0f, true, 0.5f, 48000, { 1000, 97000 } },
        { "44.1 kHz take on a 48 kHz tape", 44100.0, 1.0f, 0.0f, true, 1.0f, 44100, { 1000, 49000 } },
        { "a third of a frame rounds up", 48000.0, 3.0f, 0.0f, true, 1.0f, 4, { 1000, 1002 } },
    };
    // Span length is the played edit frames × tapeRate / takeRate, divided by clip speed, by the
    // pitch ratio 2^(pitch/12) only when tempo is not kept, and by track speed, rounded up: half
    // track speed turns 48000 frames into 96000, 44100 frames at 44.1 kHz become 48000, and 4
    // frames at speed 3 give 1.33, rounded to 2.
    for (const auto& c : cases)
    {
        auto clip = clipOf(emptyTake(c.takeRate), 1000, 0, c.trimOut);
        clip.playback = { c.clipPitch, c.keepTempo, c.clipSpeed };
        auto track = trackWith(clip);
        track.mix.speed = c.trackSpeed;
        EXPECT_EQ(track.clipSpan(0, 48000.0), c.span) << c.name;
        EXPECT_EQ(track.span(48000.0), c.span) << c.name;
    }
}

TEST(Tape, ToEditMapsTapeFramesThroughTheRates)
{
    auto clip = clipOf(emptyTake(44100.0), 1000, 0, 44100);
    // toEdit undoes that mapping: (49000 − 1000) × 44100 / 48000 = 44100; with clip speed 2, track
    // speed 0.5 and equal rates, (2000 − 1000) × 2 × 0.5 = 1000.
    EXPECT_DOUBLE_EQ(clip.toEdit(49000.0, 48000.0, 1.0f), 44100.0);
    EXPECT_DOUBLE_EQ(clip.toEdit(1000.0, 48000.0, 1.0f), 0.0);
    clip.playback.speed = 2.0f;
    EXPECT_DOUBLE_EQ(clip.toEdit(2000.0, 44100.0, 0.5f), 1000.0);
    EXPECT_DOUBLE_EQ(clip.editFramesPerTapeFrame(44100.0, 0.5f), 1.0);
    Clip empty;
    empty.offset = 10;
    // A clip with no take maps one to one: 25.5 − 10 = 15.5 despite the track speed of 2.
    EXPECT_DOUBLE_EQ(empty.toEdit(25.5, 48000.0, 2.0f), 15.5);
}

TEST(Tape, SpanIsTheUnionOfClipsPlusTheReverbTail)
{
    auto track = trackWith(clipOf(emptyTake(), 5000, 100, 1100)); // tape 5100 .. 6100
    track.appendClip(clipOf(emptyTake(), 0, 0, 0));                // plays nothing
    track.appendClip(clipOf(emptyTake(), 9000, 0, 500));
    track.appendClip(clipOf(emptyTake(), 2000, 0, 100));
    // The union runs from the clip at 2000 to the end of the one at 9000 + 500; the clip that
    // plays nothing is left out, or the start would be 0.
    EXPECT_EQ(track.span(48000.0), Span(2000, 9500));

    // A reverb mix of 0.3 extends the end by a fixed tail, while 0.0005 is treated as no reverb
    // and adds nothing.
    track.mix.reverb.mix = 0.3f;
    EXPECT_EQ(track.span(48000.0), Span(2000, 9500 + 186240));
    track.mix.reverb.mix = 0.0005f;
    EXPECT_EQ(track.span(48000.0), Span(2000, 9500));

    TapeState tape;
    tape.tracks = { track, trackWith(clipOf(emptyTake(), 20000, 0, 10)) };
    tape.addTrack(); // an empty track adds nothing
    EXPECT_EQ(tape.span(), Span(2000, 20010));
}

TEST(Tape, DamagedRatesGiveNoSpanInsteadOfOverflowing)
{
    auto track = trackWith(clipOf(emptyTake(), 1000, 0, 48000));
    track.mix.speed = 0.0f;
    // A track speed of 0 or NaN gives an empty span instead of an overflowed integer.
    EXPECT_EQ(track.clipSpan(0, 48000.0), Span());
    EXPECT_EQ(track.span(48000.0), Span());
    track.mix.speed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(track.span(48000.0), Span());
    track.mix.speed = 1e-30f;
    const auto far = track.clipSpan(0, 48000.0);
    EXPECT_EQ(far.getStart(), 1000);
    // A tiny speed still yields a finite end far past 2^60, starting at the offset as usual.
    EXPECT_GT(far.getEnd(), int64_t { 1 } << 60);
}

TEST(Tape, Overlaps)
{
    auto track = trackWith(clipOf(emptyTake(), 1000, 0, 1000)); // tape 1000 .. 2000
    track.appendClip(clipOf(emptyTake(), 5000, 0, 1000));       // tape 5100 .. 6100

    // Spans are half-open: a clip starting at 2000 only touches 1000 .. 2000, and 0 .. 1000 ends
    // where that clip begins.
    EXPECT_FALSE(track.overlaps(clipOf(emptyTake(), 2000, 0, 1000), 48000.0, -1)) << "touching";
    EXPECT_TRUE(track.overlaps(clipOf(emptyTake(), 1999, 0, 1000), 48000.0, -1));
    EXPECT_FALSE(track.overlaps(clipOf(emptyTake(), 0, 0, 1000), 48000.0, -1)) << "ends where it starts";
    EXPECT_TRUE(track.overlaps(clipOf(emptyTake(), 4000, 0, 3000), 48000.0, -1)) << "covers clip 1";
    // The last argument is a clip index left out of the check, −1 for none; skipping clip 1 or the
    // primary removes the only clash.
    EXPECT_FALSE(track.overlaps(clipOf(emptyTake(), 4000, 0, 3000), 48000.0, 1)) << "clip 1 skipped";
    EXPECT_FALSE(track.overlaps(clipOf(emptyTake(), 1500, 0, 100), 48000.0, 0)) << "primary skipped";

    auto trimmedOut = track;
    trimmedOut.edit.trimIn = trimmedOut.edit.trimOut;
    EXPECT_FALSE(trimmedOut.overlaps(clipOf(emptyTake(), 1500, 0, 100), 48000.0, -1))
        << "a clip that plays nothing is not in the way";

    auto fast = clipOf(emptyTake(), 2500, 0, 1000);
    fast.playback.speed = 2.0f; // tape 2500 .. 3000
    // At speed 2 a 1000-frame clip covers 500 tape frames; moved to 4501 it reaches 5001 and meets
    // clip 1 by one frame.
    EXPECT_FALSE(track.overlaps(fast, 48000.0, -1));
    fast.offset = 4501;
    EXPECT_TRUE(track.overlaps(fast, 48000.0, -1));

    Track empty;
    EXPECT_FALSE(empty.overlaps(clipOf(emptyTake(), 0, 0, 100), 48000.0, -1));
}

TEST(Tape, SelectionPreviewGain)
{
    TapeState::SelectionPreview p;
    p.start = 0;
    p.end = 100;
    p.fadeIn = 4;
    p.fadeOut = 4;
    p.fadeInShape = FadeShape::linear;
    p.fadeOutShape = FadeShape::linear;
    // Linear fades give t / fadeIn at the start and (end − 1 − t) / fadeOut at the end, so frame
    // 96 gets 3/4 and the last frame 99 is silent.
    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(p.gainAt(t), expected[t]) << t;
    const float fadeOut[] = { 0.75f, 0.5f, 0.25f, 0.0f };
    for (int t = 96; t < 100; ++t)
        EXPECT_EQ(p.gainAt(t), fadeOut[t - 96]) << t;
    EXPECT_EQ(p.gainAt(-1), 1.0f);
    EXPECT_EQ(p.gainAt(100), 1.0f);

    p.fadeIn = p.fadeOut = 0;
    p.gainDb = -6.0f;
    // Without fades the level is 10^(−6/20) ≈ 0.501 inside the range, but at 150, outside it, the
    // gain stays 1 and gainDb does not apply.
    EXPECT_NEAR(p.gainAt(50), 0.501f, 0.001f);
    EXPECT_EQ(p.gainAt(150), 1.0f);
}

TEST(Tape, EqualityComparesTakesByIdentityAndEveryField)
{
    const auto take = emptyTake();
    TapeState a;
    a.addTrack().appendClip(clipOf(take, 0, 0, 100));
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.tracks[0].take, take) << "copies share the take";

    b.tracks[0].mix.reverb.width = 0.9f;
    EXPECT_NE(a, b);

    b = a;
    auto sameSamples = std::make_shared<Take>(48000.0, 2, 10.0);
    b.tracks[0].take = sameSamples;
    // Takes compare by pointer: a second Take built with the same arguments is not equal.
    EXPECT_NE(a, b) << "equal audio through another take object";

    const std::vector<std::function<void(TapeState&)>> changes = {
        [](TapeState& t) { t.preview.fadeOutShape = FadeShape::linear; },
        [](TapeState& t) { t.master.comp.makeup = 1.0f; },
        [](TapeState& t) { t.master.tape = 0.5f; },
        [](TapeState& t) { t.rate = 44100.0; },
        [](TapeState& t) { t.nextTrackId = 9; },
        [](TapeState& t) { t.tracks[0].channels.rightSource = 0; },
        [](TapeState& t) { t.tracks[0].playback.keepTempo = false; },
        [](TapeState& t) { t.tracks[0].takeName = "Other"; },
        [](TapeState& t) { t.tracks[0].edit.fadeIn = 5; },
        [](TapeState& t) { t.tracks[0].clips.push_back({}); },
        [](TapeState& t) { t.tracks[0].mix.pitchKeepTempo = false; },
    };
    // Each change touches a single field, so a field left out of the comparison would make its
    // case fail.
    for (size_t i = 0; i < changes.size(); ++i)
    {
        b = a;
        changes[i](b);
        EXPECT_NE(a, b) << "change " << i;
    }

    b = a;
    a.tracks[0].mix.pan = NAN;
    b.tracks[0].mix.pan = NAN;
    // Floats compare with ==, so a NaN pan makes two otherwise identical tapes unequal.
    EXPECT_NE(a, b) << "NaN is never equal";
}
} // namespace wendloft
