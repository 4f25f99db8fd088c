/*
 * Checks that saving a tape's mix, one take or one track writes audio equal to what a fresh
 * MixRenderer produces for the same range. Each test builds a tape from stereo sine takes, calls
 * saveMix into the fixture's scratch folder as 32-bit float WAV (or FLAC or MP3), decodes the file
 * back and compares it with the reference() render sample by sample. The tests also cover the
 * written sample rate, the empty-range message, cancellation that leaves an earlier file
 * untouched, and that pitch settings are heard in the saved audio.
 */
#include "ExportFixtures.h"
#include "support/TapeFixtures.h"
#include "support/ToneFrequency.h"
#include "model/Mixer.h"

namespace wendloft::testing
{
namespace
{
using Scope = MixRenderer::Scope;

// Builds a stereo take whose right channel is 1.5 times the left frequency at a lower level. The
// length argument is the tone's duration in seconds plus one, so it is more than the appended
// frames need.
std::shared_ptr<Take> toneTake(double rate, double hz, juce::int64 frames)
{
    auto take = std::make_shared<Take>(rate, 2, static_cast<double>(frames) / rate + 1.0);
    const auto left = sine(hz, rate, frames, 0.4f);
    const auto right = sine(hz * 1.5, rate, frames, 0.3f);
    const float* channels[] = { left.data(), right.data() };
    take->append(channels, static_cast<int>(frames));
    return take;
}

// What a renderer of its own gives from `from` on, interleaved, skipping `skip` frames first.
std::vector<float> reference(const TapeState& tape, Scope scope, int trackId, double rate, juce::int64 from,
                             juce::int64 frames, int skip)
{
    // Renders in blocks of 4096, the most that prepare allows. For example, 20000 frames plus a
    // skip of 240 take four full blocks and a last one of 3856, and the first 240 frames are then
    // dropped.
    auto renderer = std::make_unique<MixRenderer>();
    renderer->prepare(rate, 4096);
    std::vector<float> left(static_cast<size_t>(frames + skip)), right(left.size());
    for (juce::int64 done = 0; done < frames + skip; done += 4096)
    {
        const int n = static_cast<int>(std::min<juce::int64>(4096, frames + skip - done));
        renderer->render(tape, scope, trackId, from + done, n, left.data() + done, right.data() + done);
    }
    std::vector<float> interleaved;
    for (size_t i = static_cast<size_t>(skip); i < left.size(); ++i)
        interleaved.insert(interleaved.end(), { left[i], right[i] });
    return interleaved;
}

// Float WAV holds the rendered floats without rounding, so the tests can compare decoded audio
// with exact equality.
SaveOptions floatWav()
{
    SaveOptions options;
    options.format = SaveFormat::wav32Float;
    return options;
}
} // namespace

using SaveMixTest = ExportTest;

TEST_F(SaveMixTest, MixStartsOnTimeWithTheMasterDelayTakenOut)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto tape = test::tapeOf({ toneTake(rate, 440, 30000), toneTake(rate, 550, 20000) }, rate);
        const auto target = folder.getChildFile("mix" + juce::String(static_cast<int>(rate)) + ".wav");
        const juce::Range<juce::int64> range(1000, 21000);
        ASSERT_EQ(saveMix(tape, Scope::mix, 0, range, target, floatWav(), {}), "");
        // The saved file should equal a render of the same range with this many frames dropped
        // from its front, so the result begins with the first frame the master delay lets through.
        const int delay = rate == 48000.0 ? 240 : 221;
        EXPECT_EQ(decodeToFloat(target), reference(tape, Scope::mix, 0, rate, range.getStart(), range.getLength(), delay))
            << rate;
        EXPECT_EQ(stringAt(probe(target), "streams.0.sample_rate"), juce::String(static_cast<int>(rate)));
    }
}

TEST_F(SaveMixTest, TakeScopeUsesTheTakesRateAndTrackScopeOneTrack)
{
    // The takes have different rates and no tape rate is given, so each scope has to choose its
    // own rate.
    const auto tape = test::tapeOf({ toneTake(44100, 440, 30000), toneTake(48000, 660, 30000) });
    const auto takeFile = folder.getChildFile("take.wav");
    ASSERT_EQ(saveMix(tape, Scope::take, 0, { 0, 30000 }, takeFile, floatWav(), {}), "");
    EXPECT_EQ(stringAt(probe(takeFile), "streams.0.sample_rate"), "44100");
    EXPECT_EQ(decodeToFloat(takeFile), reference(tape, Scope::take, 0, 44100, 0, 30000, 0));

    const auto trackFile = folder.getChildFile("track.flac");
    auto options = floatWav();
    options.format = SaveFormat::flac24;
    // A track scope with the second track's id should be written at that track's take rate of
    // 48000, not at the first take's 44100.
    ASSERT_EQ(saveMix(tape, Scope::track, tape.tracks[1].id, { 500, 20500 }, trackFile, options, {}), "");
    EXPECT_EQ(stringAt(probe(trackFile), "streams.0.sample_rate"), "48000");
    const auto expected = reference(tape, Scope::track, tape.tracks[1].id, 48000, 500, 20000, 0);
    const auto decoded = decodeToFloat(trackFile);
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(decoded[i], expected[i], 1.0 / 8388608.0) << i;

    // An empty range gives this message instead of a file.
    EXPECT_EQ(saveMix(tape, Scope::mix, 0, { 100, 100 }, folder.getChildFile("none.wav"), floatWav(), {}),
              "There is nothing to save: the take is empty.");
}

TEST_F(SaveMixTest, CancelledMixLeavesNothingBehind)
{
    const auto tape = test::tapeOf({ toneTake(48000, 440, 100000) });
    const auto target = folder.getChildFile("Mix.mp3");
    ASSERT_TRUE(target.replaceWithText("the earlier save"));
    auto options = floatWav();
    options.format = SaveFormat::mp3;
    // The progress callback answers true only while the fraction is below 0.3, and the save has to
    // stop with this message.
    EXPECT_EQ(saveMix(tape, Scope::mix, 0, { 0, 100000 }, target, options, [](double f) { return f < 0.3; }),
              "Saving was cancelled.");
    // The file saved earlier under the same name keeps its text, and no other file is left in the
    // folder.
    EXPECT_EQ(target.loadFileAsString(), "the earlier save");
    EXPECT_EQ(filesInFolder(), juce::StringArray { "Mix.mp3" });
}

TEST_F(SaveMixTest, PitchedTracksAndClipsAreSavedAtTheirPitch)
{
    auto tape = test::tapeOf({ toneTake(48000, 440, 48000), toneTake(48000, 500, 48000) });
    // Mix pitch on one track and playback pitch on the other are each set a full octave away, so
    // the expected tones are 880 and 250 Hz.
    tape.tracks[0].mix.pitch = 12.0f;
    tape.tracks[1].playback.pitch = -12.0f;
    for (const auto& [index, hz] : { std::pair { 0, 880.0 }, { 1, 250.0 } })
    {
        const auto& track = tape.tracks[static_cast<size_t>(index)];
        const auto target = folder.getChildFile("track" + juce::String(track.id) + ".wav");
        ASSERT_EQ(saveMix(tape, Scope::track, track.id, { 0, 48000 }, target, floatWav(), {}), "");
        const auto decoded = decodeToFloat(target);
        std::vector<float> left;
        for (size_t i = 0; i < decoded.size(); i += 2)
            left.push_back(decoded[i]);
        // The frequency is measured on the left channel between frames 4000 and 44000 at 48 kHz,
        // and it has to be within 2 Hz.
        EXPECT_NEAR(test::toneFrequency(left, 4000, 44000, 48000.0), hz, 2.0) << "track " << track.id;
    }
}
} // namespace wendloft::testing
