/*
 * Renders the tape block by block for three scopes: the first track's take alone, one track
 * through its strip, or every track summed and run through the master chain. Tracks claim strips
 * by id. Voices and strips borrow pitch shifters from a fixed pool, each marked held by an atomic
 * flag set with compare-and-exchange. In the mix scope the renderer's own thread gathers track
 * jobs and claims their strips. The jobs then run on worker lanes, each lane with its own
 * workspace, and are summed in track order. prepare must precede rendering, and fitShifters keeps
 * the pool matched to what the tape needs.
 */
#include "model/Mixer.h"

#include "model/MixerSettings.h"
#include "model/SignalLevels.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// -6 dB gives about 0.501; anything above +48 dB is held at +48 dB, about 251.
float volumeGain(float db)
{
    if (!(db > -100.0f))
        return 0.0f; // -100 dB or below, and NaN, are silence
    return std::pow(10.0f, std::min(db, 48.0f) / 20.0f);
}

// Multiplies a block by a gain that moves from `from` to `to` across it, landing exactly on
// `to` at its last frame; a steady gain of exactly 1 leaves the block alone.
void applyRamp(float* samples, int frames, float from, float to)
{
    if (from != to)
    {
        // From 0 to 1 over 4 frames, the step is 0.25 and the multipliers are 0.25, 0.5, 0.75 and
        // 1, so the next block starts steady on the target. Callers pass at least one frame, since
        // renderBlock returns before rendering fewer.
        const float step = (to - from) / static_cast<float>(frames);
        for (int i = 0; i < frames - 1; ++i)
            samples[i] *= from + static_cast<float>(i + 1) * step;
        samples[frames - 1] *= to;
        return;
    }
    if (to != 1.0f)
        juce::FloatVectorOperations::multiply(samples, to, frames);
}

} // namespace

// Voices are made once here; prepare sizes their resamplers.
MixRenderer::MixRenderer() : voices(voiceCount)
{
}

MixRenderer::~MixRenderer() = default;

void MixRenderer::prepare(double rate, int block)
{
    // A zero, negative, NaN or infinite rate falls back to 48000 Hz.
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    maxBlock = std::max(1, block);
    // Input buffers are sized for the smaller of largestRatio and 3072000 / rate (64 at 48 kHz),
    // times the piece length, plus a fixed margin.
    const double ratioCap = std::min(3072000.0 / sampleRate, largestRatio);
    inputCapacity = static_cast<int>(std::ceil(ratioCap * std::min(maxBlock, pieceFrames))) + 1536;

    // Each channel's input holds resampler history before the capacity and padding after it.
    const auto inputFrames = static_cast<size_t>(PolyphaseResampler::historyFrames + inputCapacity
                                                 + PolyphaseResampler::padFrames);
    slowingFilter = PolyphaseFilter::forSlowing();
    // One workspace per worker lane, or one without workers; renderTrackJobs runs lanes in
    // parallel only while this count equals the lane count.
    workspaces.resize(static_cast<size_t>(workers != nullptr ? workers->getLaneCount() : 1));
    for (auto& work : workspaces)
    {
        work.stretchedRows.prepare(*slowingFilter, PolyphaseResampler::widestStretchFor(*slowingFilter));
        for (auto* piece : { &work.groupLeft, &work.groupRight, &work.clipLeft, &work.clipRight, &work.stripInLeft,
                             &work.stripInRight, &work.voiceInLeft, &work.voiceInRight, &work.voiceOutLeft,
                             &work.voiceOutRight })
            piece->assign(pieceFrames, 0.0f);
        work.inputLeft.assign(inputFrames, 0.0f);
        work.inputRight.assign(inputFrames, 0.0f);
    }
    for (auto& job : trackJobs)
    {
        job.left.assign(pieceFrames, 0.0f);
        job.right.assign(pieceFrames, 0.0f);
    }
    for (auto& voice : voices)
        voice.resampler.prepare(*slowingFilter);

    // Stopping every voice hands its shifter back before the pool is reconfigured below.
    for (auto& voice : voices)
        stopVoice(voice);
    for (auto& strip : strips)
    {
        // Every strip is unclaimed here, so tracks claim strips afresh at the new rate.
        strip.trackId = 0;
        prepareStrip(strip);
    }
    // Shifters made for another rate are made again for this one.
    stretchLatency = 0;
    // stretchLatency ends up as the latency of the last shifter in the pool, or 0 when there is
    // none.
    for (auto& stretcher : stretchers)
    {
        if (stretcher == nullptr)
            continue;
        if (stretcher->getSampleRate() != sampleRate)
            stretcher->configure(sampleRate);
        stretchLatency = stretcher->getLatency();
    }

    masterEq.prepare(sampleRate);
    masterComp.prepare(sampleRate);
    masterTape.prepare(sampleRate);
    reset();
}

void MixRenderer::reset()
{
    for (auto& voice : voices)
    {
        stopVoice(voice);
        voice.key = 0;
        voice.primed = false;
        voice.buffered = 0;
    }
    for (auto& strip : strips)
        if (strip.trackId != 0)
            prepareStrip(strip);
    masterEq.reset();
    masterComp.reset();
    masterTape.reset();
    // A negative gain marks the master ramp as unset: the next renderMaster starts at the volume
    // it finds instead of ramping from a stale one.
    masterGain = -1.0f;
}

void MixRenderer::prepareStrip(Strip& strip)
{
    stopStrip(strip);
    strip.eq.prepare(sampleRate);
    strip.comp.prepare(sampleRate);
    strip.reverb.prepare(sampleRate);
    // The same -1 marker makes renderStrip start this strip's gains without a ramp.
    strip.lastGainLeft = -1.0f;
    strip.lastGainRight = -1.0f;
}

MixRenderer::Strip& MixRenderer::stripFor(int trackId)
{
    // A track keeps the strip it claimed; a new track takes the first free one (trackId 0), which
    // is prepared on the spot.
    for (auto& strip : strips)
        if (strip.trackId == trackId)
            return strip;
    for (auto& strip : strips)
    {
        if (strip.trackId == 0)
        {
            strip.trackId = trackId;
            prepareStrip(strip);
            return strip;
        }
    }
    // More tracks than strips cannot come from the Session; share the last strip rather
    // than fail.
    return strips.back();
}

// Any free shifter will do: every shifter is made for the render rate and is reset and
// tuned before it plays, so which one a voice or strip gets never changes the sound.
int MixRenderer::acquireStretcher()
{
    // The compare-and-exchange from false to true lets only one caller claim a place; empty places
    // are skipped, and -1 means every shifter is held.
    for (int place = 0; place < shifterCapacity; ++place)
    {
        if (stretchers[static_cast<size_t>(place)] == nullptr)
            continue;
        bool held = false;
        if (stretcherHeld[static_cast<size_t>(place)].compare_exchange_strong(held, true, std::memory_order_acquire,
                                                                              std::memory_order_relaxed))
            return place;
    }
    return -1;
}

void MixRenderer::releaseStretcher(int& slot)
{
    if (slot < 0)
        return;
    // Setting the slot to -1 makes a second release by the same owner a no-op.
    stretcherHeld[static_cast<size_t>(slot)].store(false, std::memory_order_release);
    slot = -1;
}

int MixRenderer::shiftersNeeded(const TapeState& tape, Scope scope, int trackId)
{
    return shifterUsesOf(tape, scope, trackId).count();
}

std::unique_ptr<platform::PitchStretcher> MixRenderer::makeShifter(double renderRate)
{
    auto shifter = std::make_unique<platform::PitchStretcher>();
    shifter->configure(renderRate);
    return shifter;
}

void MixRenderer::fitShifters(const TapeState& tape, Scope scope, int trackId)
{
    // Idle holders give their shifters back first, so the surplus below can be taken from free
    // shifters.
    releaseIdleShifters(tape, scope, trackId);
    const int needed = shiftersNeeded(tape, scope, trackId);
    // Growth stops when adoption fails, for example when no place is empty; the refused shifter is
    // destroyed with `made`.
    while (shifterCount < needed)
    {
        auto made = makeShifter(sampleRate);
        if (!adoptShifter(made))
            break;
    }
    // Only free shifters can be surrendered, so when every remaining one is held the count stays
    // above `needed`; each surrendered shifter is destroyed at the end of its iteration.
    while (shifterCount > needed)
    {
        const auto unused = surrenderShifter();
        if (unused == nullptr)
            break;
    }
}

bool MixRenderer::adoptShifter(std::unique_ptr<platform::PitchStretcher>& shifter)
{
    // A shifter made for another rate is refused, and the caller keeps ownership.
    if (shifter == nullptr || shifter->getSampleRate() != sampleRate)
        return false;
    const auto place = std::find(stretchers.begin(), stretchers.end(), nullptr);
    if (place == stretchers.end())
        return false;
    stretchLatency = shifter->getLatency();
    // The place is marked free before the pointer lands there, and the new shifter's latency
    // becomes the pool's.
    stretcherHeld[static_cast<size_t>(place - stretchers.begin())].store(false);
    *place = std::move(shifter);
    ++shifterCount;
    return true;
}

std::unique_ptr<platform::PitchStretcher> MixRenderer::surrenderShifter()
{
    // Claiming first means the shifter taken out is held by no one; the place is left empty, and
    // acquireStretcher skips it.
    const int place = acquireStretcher();
    if (place < 0)
        return nullptr;
    stretcherHeld[static_cast<size_t>(place)].store(false);
    --shifterCount;
    return std::move(stretchers[static_cast<size_t>(place)]);
}

void MixRenderer::releaseIdleShifters(const TapeState& tape, Scope scope, int trackId)
{
    const ShifterUses uses = shifterUsesOf(tape, scope, trackId);
    // A voice is stopped only if it holds a shifter the tape no longer needs for it; strips are
    // checked the same way by track id.
    for (size_t v = 0; v < voices.size(); ++v)
        if (voices[v].stretcher >= 0 && !uses.voices[v])
            stopVoice(voices[v]);
    for (auto& strip : strips)
        if (strip.stretcher >= 0 && !uses.hasTrack(strip.trackId))
            stopStrip(strip);
}

bool MixRenderer::ShifterUses::hasTrack(int trackId) const
{
    // Only the first `tracks` entries of trackIds are searched.
    return std::find(trackIds.begin(), trackIds.begin() + tracks, trackId) != trackIds.begin() + tracks;
}

void MixRenderer::stopVoice(Voice& voice)
{
    voice.nextFrame = -1;
    releaseStretcher(voice.stretcher);
}

void MixRenderer::stopStrip(Strip& strip)
{
    strip.nextFrame = -1;
    releaseStretcher(strip.stretcher);
}

void MixRenderer::render(const TapeState& tape, Scope scope, int trackId, int64_t start, int frames, float* left,
                         float* right)
{
    // Frames beyond maxBlock are dropped; the rest goes out in pieces of pieceFrames, each further
    // along both the tape and the buffers.
    frames = std::min(frames, maxBlock);
    for (int done = 0; done < frames; done += pieceFrames)
    {
        const int piece = std::min(pieceFrames, frames - done);
        renderBlock(tape, scope, trackId, start + done, piece, left + done, right + done);
    }
}

void MixRenderer::renderBlock(const TapeState& tape, Scope scope, int trackId, int64_t start, int frames, float* left,
                              float* right)
{
    frames = std::min(frames, maxBlock);
    if (frames < 1)
        return;
    // Clearing first means any early return leaves silence, for example for a missing track, or a
    // track without a take, in the track scope.
    juce::FloatVectorOperations::clear(left, frames);
    juce::FloatVectorOperations::clear(right, frames);
    switch (scope)
    {
        case Scope::take:
            renderTakeScope(tape, start, frames, left, right);
            break;
        case Scope::track:
        {
            const int index = tape.indexOf(trackId);
            if (index < 0 || tape.tracks[static_cast<size_t>(index)].take == nullptr)
                return;
            const Track& track = tape.tracks[static_cast<size_t>(index)];
            // The track scope renders the track audible, whatever its mute and solo, on the
            // calling thread with the first workspace.
            renderStrip(tape, track, stripFor(track.id), true, start, frames, left, right, workspaces.front());
            break;
        }
        case Scope::mix:
            renderMixScope(tape, start, frames, left, right);
            break;
    }
}

void MixRenderer::renderTakeScope(const TapeState& tape, int64_t start, int frames, float* left, float* right)
{
    if (tape.tracks.empty() || tape.tracks.front().take == nullptr)
        return;
    // Only the first track plays, with no eq, compressor, volume or pan: the pitched take, then
    // reverb and the preview gain.
    const Track& track = tape.tracks.front();
    Strip& strip = stripFor(track.id);
    renderPitched(tape, track, strip, start, frames, left, right, true, workspaces.front());
    strip.reverb.setSettings(track.mix.reverb);
    strip.reverb.process(left, right, frames);
    applyPreview(tape, track, start, frames, left, right);
    raisePeak(trackPeaks[0], std::max(largestMagnitude(left, frames), largestMagnitude(right, frames)));
}

void MixRenderer::renderMixScope(const TapeState& tape, int64_t start, int frames, float* left, float* right)
{
    for (auto& strip : strips)
        strip.used = false;
    // renderTrackJob reads the tape, start and frame count from these members, since the worker
    // callback carries only a job index and a lane.
    jobTape = &tape;
    jobStart = start;
    jobFrames = frames;
    // Tracks are summed in their order, so the mix does not depend on which thread
    // rendered which track. (More tracks than jobs come from no Session: they go in turns.)
    for (size_t next = 0; next < tape.tracks.size();)
    {
        // With more tracks than job places, tracks are rendered in batches, each summed before the
        // next is gathered.
        const int jobs = gatherTrackJobs(tape, next);
        renderTrackJobs(jobs);
        for (int k = 0; k < jobs; ++k)
        {
            const TrackJob& job = trackJobs[static_cast<size_t>(k)];
            juce::FloatVectorOperations::add(left, job.left.data(), frames);
            juce::FloatVectorOperations::add(right, job.right.data(), frames);
            // Only tracks with an index below meteredTracks feed the peak and gain reduction
            // meters.
            if (job.index < meteredTracks)
            {
                const auto j = static_cast<size_t>(job.index);
                raisePeak(trackPeaks[j], std::max(largestMagnitude(job.left.data(), frames),
                                                  largestMagnitude(job.right.data(), frames)));
                trackReductions[j].exchange(job.strip->comp.getGainReduction());
            }
        }
    }
    for (auto& strip : strips)
    {
        // A claimed strip whose track got no job this block, because it was removed or has no
        // take, is freed.
        if (!strip.used && strip.trackId != 0)
        {
            strip.trackId = 0;
            stopStrip(strip); // the shifter goes back now; the rest waits for the next claim
        }
    }
    renderMaster(tape, frames, left, right);
}

// One job for every track with a primary take from track `next` on, in track order, as many
// as there are job places; each strip is claimed here, on the renderer's own thread. `next`
// moves past the tracks taken.
int MixRenderer::gatherTrackJobs(const TapeState& tape, size_t& next)
{
    const bool anySolo = tape.anySolo();
    int jobs = 0;
    for (; next < tape.tracks.size() && jobs < static_cast<int>(trackJobs.size()); ++next)
    {
        const size_t j = next;
        const Track& track = tape.tracks[j];
        // Tracks without a take get no job, so their strips stay unused and are freed after the
        // block.
        if (track.take == nullptr)
            continue;
        Strip& strip = stripFor(track.id);
        strip.used = true;
        TrackJob& job = trackJobs[static_cast<size_t>(jobs++)];
        job.track = &track;
        job.strip = &strip;
        job.index = static_cast<int>(j);
        // Audible means not muted and, when any track is soloed, soloed itself.
        job.audible = !track.mix.mute && (!anySolo || track.mix.solo);
    }
    return jobs;
}

// Side by side when there are workers and no two jobs share a strip (only more tracks than
// strips make them share, which the Session never does); else one after the other.
void MixRenderer::renderTrackJobs(int jobs)
{
    bool sharedStrip = false;
    // Every pair of jobs is compared; one shared strip sends all jobs to the calling thread.
    for (int k = 1; k < jobs && !sharedStrip; ++k)
        for (int other = 0; other < k; ++other)
            sharedStrip = sharedStrip || trackJobs[static_cast<size_t>(k)].strip == trackJobs[static_cast<size_t>(other)].strip;
    // Each lane indexes its own workspace, so the workspace count set in prepare must still match
    // the lanes.
    if (workers != nullptr && !sharedStrip && static_cast<int>(workspaces.size()) == workers->getLaneCount())
    {
        workers->run(jobs, &MixRenderer::renderTrackJob, this);
        return;
    }
    // Sequential jobs all use lane 0, and so the first workspace.
    for (int k = 0; k < jobs; ++k)
        renderTrackJob(this, k, 0);
}

void MixRenderer::renderTrackJob(void* context, int job, int lane)
{
    // A plain function with a context pointer, as passed to workers->run; the lane picks the
    // workspace, so lanes never share scratch buffers.
    auto& self = *static_cast<MixRenderer*>(context);
    TrackJob& work = self.trackJobs[static_cast<size_t>(job)];
    self.renderStrip(*self.jobTape, *work.track, *work.strip, work.audible, self.jobStart, self.jobFrames,
                     work.left.data(), work.right.data(), self.workspaces[static_cast<size_t>(lane)]);
}

void MixRenderer::renderMaster(const TapeState& tape, int frames, float* left, float* right)
{
    // The order is eq, compressor, tape character, then the volume ramp; the tape character's
    // delay is what measureMix skips.
    masterEq.setSettings(tape.master.eq);
    masterEq.process(left, right, frames);
    masterComp.setSettings(tape.master.comp);
    masterComp.process(left, right, frames);
    masterTape.setAmount(tape.master.tape);
    masterTape.process(left, right, frames);
    const float gain = volumeGain(tape.master.volume);
    // The first block after a reset gets no ramp; after that, a volume change ramps over one
    // block.
    if (masterGain < 0.0f)
        masterGain = gain;
    applyRamp(left, frames, masterGain, gain);
    applyRamp(right, frames, masterGain, gain);
    masterGain = gain;
}

void MixRenderer::renderStrip(const TapeState& tape, const Track& track, Strip& strip, bool audible, int64_t start,
                              int frames, float* left, float* right, Workspace& work)
{
    const float volume = volumeGain(track.mix.volume);
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    if (audible)
    {
        // Linear pan: at pan 0.5 and unity volume, the left gain is 0.5 and the right 1; the near
        // side keeps full volume.
        const float pan = mixer::panOf(track.mix);
        gainLeft = (pan > 0.0f ? 1.0f - pan : 1.0f) * volume;
        gainRight = (pan < 0.0f ? 1.0f + pan : 1.0f) * volume;
    }
    if (strip.lastGainLeft < 0.0f)
    {
        strip.lastGainLeft = gainLeft;
        strip.lastGainRight = gainRight;
    }
    // A track just muted still renders one block that ramps down to zero; processing is skipped
    // only when the gain is zero both before and after.
    if (gainLeft == 0.0f && gainRight == 0.0f && strip.lastGainLeft == 0.0f && strip.lastGainRight == 0.0f)
    {
        // Silent before and after: nothing runs, so a muted track costs nothing.
        juce::FloatVectorOperations::clear(left, frames);
        juce::FloatVectorOperations::clear(right, frames);
        // Stopping frees the strip's shifter while it is silent; its eq, compressor and reverb are
        // not reset here.
        stopStrip(strip);
        return;
    }
    renderPitched(tape, track, strip, start, frames, left, right, false, work);
    strip.eq.setSettings(track.mix.eq);
    strip.eq.process(left, right, frames);
    strip.comp.setSettings(track.mix.comp);
    strip.comp.process(left, right, frames);
    strip.reverb.setSettings(track.mix.reverb);
    strip.reverb.process(left, right, frames);
    // The volume and pan ramp follows the reverb, so a mute also ramps the reverb tail down.
    applyRamp(left, frames, strip.lastGainLeft, gainLeft);
    applyRamp(right, frames, strip.lastGainRight, gainRight);
    strip.lastGainLeft = gainLeft;
    strip.lastGainRight = gainRight;
    // Preview gain comes last, after volume and pan.
    applyPreview(tape, track, start, frames, left, right);
}

void MixRenderer::applyPreview(const TapeState& tape, const Track& track, int64_t start, int frames, float* left,
                               float* right)
{
    const auto& preview = tape.preview;
    // Only the track the preview names, and only for a non-empty range; gainAt takes the absolute
    // tape frame.
    if (preview.trackId != track.id || preview.start == preview.end)
        return;
    for (int i = 0; i < frames; ++i)
    {
        const float gain = preview.gainAt(start + i);
        left[i] *= gain;
        right[i] *= gain;
    }
}

float MixRenderer::takeTrackPeak(int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= meteredTracks)
        return 0.0f;
    // Reading and zeroing in one exchange means a peak raised between the read and the reset
    // cannot be lost.
    return trackPeaks[static_cast<size_t>(trackIndex)].exchange(0.0f);
}

float MixRenderer::getTrackReduction(int trackIndex) const
{
    // Out-of-range indices give 0 instead of reading past the meters.
    if (trackIndex < 0 || trackIndex >= meteredTracks)
        return 0.0f;
    return trackReductions[static_cast<size_t>(trackIndex)].load();
}
} // namespace wendloft
