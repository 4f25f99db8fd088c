#pragma once

#include "model/Biquad.h"
#include "model/Edit.h"
#include "model/Mixer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace wendloft
{
class Take;

// Integrated loudness (LUFS) after ITU-R BS.1770-4: K-weighting, 400 ms gating blocks stepped
// by 100 ms, an absolute gate at -70 LUFS and a relative gate 10 LU below the absolutely
// gated mean. Fed offline in any number of pieces; nothing is allocated per frame beyond one
// double per 100 ms of audio.
class LoudnessMeter
{
public:
    // A loudness that could not be measured (too little audio, or silence).
    static constexpr double noMeasurement = -1.0e9;

    explicit LoudnessMeter(double sampleRate);

    // Feeds frames; a null right channel means a one-channel source, which counts once.
    void process(const float* left, const float* right, int frames);

    // The integrated loudness of everything fed so far; noMeasurement when fewer than four
    // complete 100 ms sub-blocks were fed or no gating block is above -70 LUFS.
    double integrated() const;

    // The two K-weighting stages for a rate: the high shelf near 1682 Hz and the high-pass
    // near 38 Hz, derived for any rate from the published 48 kHz design.
    static Biquad shelfFor(double sampleRate);
    static Biquad highPassFor(double sampleRate);

private:
    void endSubBlock();

    Biquad shelfLeft, shelfRight;
    Biquad highPassLeft, highPassRight;
    int subBlockFrames = 1;
    int subBlockCount = 0;
    double subBlockSum = 0.0;
    std::vector<double> subBlocks;
};

// The result of measuring a stretch of the tape: the largest absolute sample of either
// channel (linear), whether the progress callback stopped it, and the integrated loudness
// (LoudnessMeter::noMeasurement when nothing could be measured).
struct MixLoudness
{
    float peak = 0.0f;
    bool cancelled = false;
    double lufs = LoudnessMeter::noMeasurement;
};

// Measures tape frames [range start, range end) as the scope renders them, through a
// MixRenderer of its own at the scope's rate (the first track's take rate in the take scope,
// the tape rate otherwise). In the mix scope the master tape character's delay is skipped
// first, so the measured audio is that of the range itself. progress (may be empty) gets the
// fraction done after every 4096 frames; false stops with `cancelled` set, the peak so far
// and no loudness. For the job thread: allocates the renderer.
MixLoudness measureMix(const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::Range<int64_t> range,
                       const std::function<bool(double)>& progress);

// What the user is told when a loudness measurement is stopped.
inline const char* const measuringStoppedMessage = "Measuring was stopped; nothing was changed.";

// The integrated loudness of an edited take over its kept part, with the edit's overall gain
// at 0 dB (fades and gain regions count); LoudnessMeter::noMeasurement when too short or silent.
double measureLoudness(const Take& take, EditState edit);
} // namespace wendloft
