/*
 * Synthesizes a 75-second stereo demo take and builds a tape from it: makeDemoTake fills the take
 * block by block from demoFrame, makeDemoTape lays one track (basic view) or three tracks and
 * master settings (advanced view) over that one shared take, and showDemoTape hands the tape to
 * the Session with a selection, play position and status. Times are given in seconds and turned
 * into frames at the tape's rate by framesOf.
 */
#include "ui/panels/DemoTake.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
constexpr double demoRate = 48000.0;
constexpr int demoBlocks = 750;
constexpr int demoBlockFrames = 4800;

struct DemoFrame
{
    float left, right;
};

DemoFrame demoFrame(int64_t n, juce::Random& random)
{
    const double pi = juce::MathConstants<double>::pi;
    const double t = (double) n / demoRate;
    // k restarts every half second, so the kick repeats twice a second; its pitch falls from 112
    // Hz at each start toward 52 Hz as the exponential decays.
    const double k = std::fmod(t, 0.5);
    const double swell = 0.55 + 0.45 * std::sin(0.21 * t) * std::sin(0.05 * t + 1.0);
    const double kick = std::sin(2.0 * pi * (52.0 + 60.0 * std::exp(-30.0 * k)) * k) * std::exp(-16.0 * k);
    const double r = (double) random.nextFloat();
    // Noise timed a quarter second later, so the snare hits fall halfway between kicks.
    const double snare = (2.0 * r - 1.0) * std::exp(-60.0 * std::fmod(t + 0.25, 0.5)) * 0.35;
    const double chord = 0.18
                         * (std::sin(2.0 * pi * 220.0 * t) + 0.7 * std::sin(2.0 * pi * 277.2 * t)
                            + 0.6 * std::sin(2.0 * pi * 329.6 * t))
                         * (0.6 + 0.4 * std::sin(3.1 * t));
    // The right channel takes the snare inverted and at 0.8, and the chord at 0.9, so the two
    // sides differ.
    return { (float) ((0.75 * kick + snare + chord) * swell * 0.82),
             (float) ((0.75 * kick - 0.8 * snare + 0.9 * chord) * swell * 0.8) };
}

int64_t framesOf(double seconds, double rate)
{
    // Truncates toward zero: 0.8 s at 48000 gives 38400 frames.
    return (int64_t) (seconds * rate);
}

Clip demoClip(const std::shared_ptr<Take>& take, const juce::String& takeName)
{
    Clip clip;
    clip.take = take;
    clip.takeName = takeName;
    clip.edit = EditState::whole(take->getLength());
    return clip;
}

void addMusicBed(TapeState& tape, const std::shared_ptr<Take>& take, bool advanced)
{
    const double r = tape.rate;
    auto& track = tape.addTrack();
    track.name = advanced ? "Music bed" : "Track 1";
    // Assigning through the Clip base replaces only the track's Clip part.
    static_cast<Clip&>(track) = demoClip(take, "Late show intro");
    auto& edit = track.edit;
    edit.cut(framesOf(20.0, r), framesOf(24.0, r));
    edit.trimIn = framesOf(1.0, r);
    edit.fadeIn = framesOf(2.5, r);
    edit.fadeOut = framesOf(7.0, r);
    edit.fadeOutShape = FadeShape::exponential;
    edit.gain = -1.5f;
    edit.addGain(framesOf(44.0, r), framesOf(52.0, r), -4.5f);
    edit.tidy();
}

void addVoiceOver(TapeState& tape, const std::shared_ptr<Take>& take)
{
    const double r = tape.rate;
    auto& track = tape.addTrack();
    track.name = "Voice over";
    static_cast<Clip&>(track) = demoClip(take, "Take 2026-10-16 14.02.11");
    track.edit.keep(framesOf(10.0, r), framesOf(40.0, r));
    track.edit.fadeIn = framesOf(0.8, r);
    track.edit.fadeOut = framesOf(3.0, r);
    track.edit.gain = -6.0f;
    // -2 s is -96000 frames at the demo's 48 kHz.
    track.offset = -framesOf(2.0, r);
    track.mix.pan = -0.35f;
    track.mix.eq.mid = -2.5f;
    track.mix.eq.midHz = 2400.0f;
    track.mix.eq.high = 3.0f;
    track.mix.eq.lowCut = true;
    track.mix.comp.threshold = -18.0f;
    track.mix.comp.ratio = 4.0f;
    track.mix.solo = false;
}

void addRoomTone(TapeState& tape, const std::shared_ptr<Take>& take)
{
    const double r = tape.rate;
    auto& track = tape.addTrack();
    track.name = "Room tone";
    static_cast<Clip&>(track) = demoClip(take, "Take 2026-10-16 14.06.40");
    track.edit.keep(framesOf(50.0, r), framesOf(70.0, r));
    track.edit.reverse(framesOf(55.0, r), framesOf(60.0, r));
    track.offset = -framesOf(10.0, r);
    track.mix.mute = true;
    track.mix.speed = 0.75f;
}
} // namespace

std::shared_ptr<Take> makeDemoTake()
{
    auto take = std::make_shared<Take>(demoRate, 2, 86400.0);
    // A fixed seed makes the snare noise the same on every run.
    juce::Random random(7);
    std::vector<float> left((size_t) demoBlockFrames), right((size_t) demoBlockFrames);
    int64_t n = 0;
    // 750 blocks of 4800 frames are 3,600,000 frames, 75 s at 48 kHz, the 01:15.0 in the basic
    // view's status.
    for (int block = 0; block < demoBlocks; ++block)
    {
        for (int i = 0; i < demoBlockFrames; ++i, ++n)
        {
            const auto frame = demoFrame(n, random);
            left[(size_t) i] = frame.left;
            right[(size_t) i] = frame.right;
        }
        const float* channels[] = { left.data(), right.data() };
        take->append(channels, demoBlockFrames);
    }
    return take;
}

TapeState makeDemoTape(const std::shared_ptr<Take>& take, bool advanced)
{
    TapeState tape;
    tape.rate = take->sampleRate;
    tape.nextTrackId = 1;
    addMusicBed(tape, take, advanced);
    // The basic view gets only the music bed; all three tracks share the one take.
    if (advanced)
    {
        addVoiceOver(tape, take);
        addRoomTone(tape, take);
        tape.master.eq.low = 1.5f;
        tape.master.comp.threshold = -10.0f;
        tape.master.comp.ratio = 2.0f;
        tape.master.tape = 0.35f;
    }
    return tape;
}

void showDemoTape(Session& session)
{
    const bool advanced = session.getView() == Session::View::advanced;
    const auto take = makeDemoTake();
    const double r = take->sampleRate;
    session.showDemoTape(makeDemoTape(take, advanced), advanced ? "Late show, part one" : "Late show intro",
                         session.getView());
    if (advanced)
        session.selectTrack(1);
    // 30 s to 38.5 s is frames 1,440,000 to 1,848,000; the position at 33.4 s (1,603,200) lies
    // inside it.
    session.setSelection({ framesOf(30.0, r), framesOf(38.5, r) });
    session.setPosition(framesOf(33.4, r));
    session.setStatus(advanced ? "Recorded 00:30.0 onto Voice over." : "Recorded 01:15.0. SAVE keeps it as WAV or MP3.",
                      false);
}
} // namespace wendloft::ui
