// How one track's clips become audio at the render rate: clip groups, one voice per group,
// the edits read at the take rate, resampling to the render rate, and pitch shifting with
// kept tempo per clip group and per track.

#include "model/EditRender.h"
#include "model/Mixer.h"
#include "model/MixerSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wendloft
{
namespace
{
constexpr uint64_t fnvPrime = 1099511628211ull;
constexpr uint64_t keySeed = 0x14650fb0739d0383ull;
constexpr double interpolatorLatency = PolyphaseResampler::latency;
constexpr double unityTolerance = 1e-12;
constexpr int64_t driftLimit = 5;

uint64_t mix(uint64_t hash, uint64_t value)
{
    return (hash ^ value) * fnvPrime;
}

uint64_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t bitsOf(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t signExtended(int64_t value)
{
    return static_cast<uint64_t>(value);
}

// A hash of everything that decides what a clip renders: equal keys, same audio.
uint64_t clipRenderKey(const Clip& clip, double ratio)
{
    uint64_t h = keySeed;
    h = mix(h, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(clip.take.get())));
    h = mix(h, signExtended(clip.offset));
    h = mix(h, bitsOf(ratio));
    h = mix(h, signExtended(clip.channels.leftSource));
    h = mix(h, signExtended(clip.channels.rightSource));
    const EditState& e = clip.edit;
    for (int64_t v : { e.trimIn, e.trimOut, e.fadeIn, e.fadeOut, e.fadeInOrigin, e.fadeOutOrigin })
        h = mix(h, signExtended(v));
    h = mix(h, signExtended(static_cast<int>(e.fadeInShape)));
    h = mix(h, signExtended(static_cast<int>(e.fadeOutShape)));
    h = mix(h, bitsOf(e.gain));
    for (const Segment& s : e.segments)
    {
        h = mix(h, signExtended(s.start));
        h = mix(h, signExtended(s.end));
        h = mix(h, s.reversed ? 1u : 0u);
    }
    for (const GainRegion& g : e.gains)
    {
        h = mix(h, signExtended(g.from));
        h = mix(h, signExtended(g.to));
        h = mix(h, bitsOf(g.db));
    }
    return h;
}

// Clips of one track that share take, offset, playback and channel routing play as one
// continuous stream (the pieces of a split clip); only their edits differ.
bool sameGroup(const Clip& a, const Clip& b)
{
    return a.take == b.take && a.offset == b.offset && a.playback == b.playback && a.channels == b.channels;
}

int clipTotal(const Track& track)
{
    return static_cast<int>(track.clips.size()) + 1;
}

// Clip j starts a clip group unless an earlier clip of the track is in the same group.
bool startsGroup(const Track& track, int j)
{
    for (int k = 0; k < j; ++k)
        if (sameGroup(track.clip(k), track.clip(j)))
            return false;
    return true;
}

// The voice number of a track's primary clip: the clips of the tracks with a take before it.
int firstVoiceOf(const TapeState& tape, const Track& track)
{
    int first = 0;
    for (const Track& other : tape.tracks)
    {
        if (&other == &track)
            break;
        if (other.take != nullptr)
            first += clipTotal(other);
    }
    return first;
}

bool shifts(float semitones)
{
    return std::abs(semitones) >= mixer::smallestPitch;
}

// Take frames per output frame: track factor x take rate x clip factor / render rate;
// 1 without a take; 0 when the take's rate is unusable.
double clipRatio(const Clip& clip, float trackFactor, double renderRate)
{
    if (clip.take == nullptr)
        return 1.0;
    const double ratio = static_cast<double>(trackFactor) * clip.take->sampleRate
                         * static_cast<double>(mixer::clipFactorOf(clip.playback)) / renderRate;
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : 0.0;
}

int64_t ceilToClampedFrame(double value)
{
    constexpr double limit = 9.0e18;
    return static_cast<int64_t>(std::ceil(std::clamp(value, -limit, limit)));
}

void clearBoth(float* left, float* right, int frames)
{
    juce::FloatVectorOperations::clear(left, frames);
    juce::FloatVectorOperations::clear(right, frames);
}

// NaN and infinity (a damaged file, a faulty input) play as silence: once inside a filter,
// the compressor's detector or the hall's lines, one such sample would stay there for good.
void flushNonFinite(float* samples, int frames)
{
    for (int i = 0; i < frames; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
}

void routeChannels(const ClipChannels& channels, float* left, float* right, int frames)
{
    const bool leftFromRight = channels.leftSource == 1;
    const bool rightFromRight = channels.rightSource != 0;
    if (leftFromRight == rightFromRight)
    {
        if (leftFromRight)
            juce::FloatVectorOperations::copy(left, right, frames);
        else
            juce::FloatVectorOperations::copy(right, left, frames);
    }
    else if (leftFromRight)
    {
        std::swap_ranges(left, left + frames, right);
    }
}
} // namespace

// A track's kept-tempo pitch. The shifter's engine works in bursts, and tracks whose streams
// start together burst in the same block; so each strip's shifter runs ahead of the block by a
// lead of its own, which moves its bursts into other blocks, and hands its output out later.
// The engine is always fed the same steps from the start of its stream (the pre-roll, then
// shifterStep frames at a time), whatever the block size and the lead, so the sound depends
// on neither.
static_assert(MixRenderer::shifterStep <= MixRenderer::pieceFrames, "a step fits the strip's input scratch");
static_assert(MixRenderer::pieceFrames + (MixRenderer::leadCount - 1) * MixRenderer::leadSpacing
                      + MixRenderer::shifterStep - 1
                  <= platform::PitchStretcher::aheadCapacity,
              "the most a shifter makes ahead fits what it can keep");

void MixRenderer::renderPitched(const TapeState& tape, const Track& track, Strip& strip, int64_t start, int frames,
                                float* left, float* right, bool takeScope, Workspace& work)
{
    const float pitch = mixer::keptTrackPitchOf(track.mix);
    if (shifts(pitch))
    {
        if (strip.stretcher < 0 || start != strip.nextFrame || pitch != strip.pitch)
            startStripStream(tape, track, strip, pitch, start, takeScope, work);
        if (strip.stretcher >= 0)
        {
            feedStripShifter(tape, track, strip, start + frames + strip.lead, takeScope, work);
            float* out[2] = { left, right };
            stretchers[static_cast<size_t>(strip.stretcher)]->takeAhead(out, frames);
            strip.nextFrame = start + frames;
            return;
        }
        // No shifter to spare (the owner did not fit the renderer to this tape): the track
        // plays at its own pitch rather than not at all.
    }
    stopStrip(strip);
    renderTrackInput(tape, track, start, frames, left, right, takeScope, work);
}

// Restarts the strip's shifter at `start`: the pre-roll fills its latency, then output frame
// `start` is the next it makes.
void MixRenderer::startStripStream(const TapeState& tape, const Track& track, Strip& strip, float pitch, int64_t start,
                                   bool takeScope, Workspace& work)
{
    if (strip.stretcher < 0)
        strip.stretcher = acquireStretcher();
    if (strip.stretcher < 0)
        return;
    auto& stretcher = *stretchers[static_cast<size_t>(strip.stretcher)];
    stretcher.reset();
    stretcher.setTransposeFactor(mixer::pitchRatioOf(pitch));
    strip.pitch = pitch;
    const auto place = static_cast<int>(&strip - strips.data());
    strip.lead = leadSpacing * (place % leadCount);
    strip.fedFrame = start;
    float* discard[2] = { work.clipLeft.data(), work.clipRight.data() };
    for (int done = 0; done < stretchLatency; done += pieceFrames)
    {
        const int piece = std::min(pieceFrames, stretchLatency - done);
        renderTrackInput(tape, track, start + done, piece, work.stripInLeft.data(), work.stripInRight.data(), takeScope,
                         work);
        const float* in[2] = { work.stripInLeft.data(), work.stripInRight.data() };
        stretcher.process(in, discard, piece);
    }
}

// Feeds the strip's shifter step by step until it has made every output frame before `through`.
void MixRenderer::feedStripShifter(const TapeState& tape, const Track& track, Strip& strip, int64_t through,
                                   bool takeScope, Workspace& work)
{
    auto& stretcher = *stretchers[static_cast<size_t>(strip.stretcher)];
    while (strip.fedFrame < through)
    {
        renderTrackInput(tape, track, strip.fedFrame + stretchLatency, shifterStep, work.stripInLeft.data(),
                         work.stripInRight.data(), takeScope, work);
        const float* in[2] = { work.stripInLeft.data(), work.stripInRight.data() };
        stretcher.processAhead(in, shifterStep);
        strip.fedFrame += shifterStep;
    }
}

void MixRenderer::renderTrackInput(const TapeState& tape, const Track& track, int64_t start, int frames, float* left,
                                   float* right, bool takeScope, Workspace& work)
{
    if (takeScope)
        renderClipPitched(track, mixer::trackFactorOf(track.mix), voices.front(), start + track.offset, frames, left,
                          right, nullptr, 0, work);
    else
        renderTrackRaw(tape, track, start, frames, left, right, work);
}

void MixRenderer::renderTrackRaw(const TapeState& tape, const Track& track, int64_t start, int frames, float* left,
                                 float* right, Workspace& work)
{
    clearBoth(left, right, frames);
    if (track.take == nullptr)
        return;
    const int firstVoice = firstVoiceOf(tape, track);
    const float trackFactor = mixer::trackFactorOf(track.mix);
    for (int j = 0; j < clipTotal(track); ++j)
    {
        const int voiceNumber = firstVoice + j;
        if (voiceNumber >= voiceCount)
            break;
        if (!startsGroup(track, j))
            continue; // its group is already rendered
        renderClipPitched(track.clip(j), trackFactor, voices[static_cast<size_t>(voiceNumber)], start, frames,
                          work.clipLeft.data(), work.clipRight.data(), &track, j, work);
        juce::FloatVectorOperations::add(left, work.clipLeft.data(), frames);
        juce::FloatVectorOperations::add(right, work.clipRight.data(), frames);
    }
}

void MixRenderer::renderClipPitched(const Clip& clip, float trackFactor, Voice& voice, int64_t start, int frames,
                                    float* left, float* right, const Track* track, int clipIndex, Workspace& work)
{
    const float pitch = mixer::keptClipPitchOf(clip.playback);
    if (!shifts(pitch))
    {
        stopVoice(voice);
        renderRaw(clip, trackFactor, voice, start, frames, left, right, track, clipIndex, work);
        return;
    }

    // The stretch of tape the group sounds over; outside it the shifter rests.
    const double ratio = clipRatio(clip, trackFactor, sampleRate);
    if (ratio <= 0.0)
    {
        stopVoice(voice);
        clearBoth(left, right, frames);
        return;
    }
    int64_t first = ceilToClampedFrame(static_cast<double>(clip.edit.trimIn) / ratio + static_cast<double>(clip.offset));
    int64_t end = ceilToClampedFrame(static_cast<double>(clip.edit.trimOut) / ratio + static_cast<double>(clip.offset));
    if (track != nullptr)
    {
        for (int k = clipIndex + 1; k < clipTotal(*track); ++k)
        {
            const Clip& member = track->clip(k);
            if (!sameGroup(member, clip))
                continue;
            first = std::min(first, ceilToClampedFrame(static_cast<double>(member.edit.trimIn) / ratio + static_cast<double>(member.offset)));
            end = std::max(end, ceilToClampedFrame(static_cast<double>(member.edit.trimOut) / ratio + static_cast<double>(member.offset)));
        }
    }
    if (start + frames <= first || start >= end)
    {
        stopVoice(voice);
        clearBoth(left, right, frames);
        return;
    }

    if (voice.stretcher < 0 || start != voice.nextFrame || pitch != voice.pitch || !(clip.channels == voice.channels))
    {
        if (voice.stretcher < 0)
            voice.stretcher = acquireStretcher();
        if (voice.stretcher < 0)
        {
            // No shifter to spare: the group plays at its own pitch rather than not at all.
            voice.nextFrame = -1;
            renderRaw(clip, trackFactor, voice, start, frames, left, right, track, clipIndex, work);
            return;
        }
        auto& stretcher = *stretchers[static_cast<size_t>(voice.stretcher)];
        stretcher.reset();
        stretcher.setTransposeFactor(mixer::pitchRatioOf(pitch));
        voice.pitch = pitch;
        voice.channels = clip.channels;
        float* discard[2] = { work.voiceOutLeft.data(), work.voiceOutRight.data() };
        for (int done = 0; done < stretchLatency; done += pieceFrames)
        {
            const int piece = std::min(pieceFrames, stretchLatency - done);
            renderRaw(clip, trackFactor, voice, start + done, piece, work.voiceInLeft.data(), work.voiceInRight.data(),
                      track, clipIndex, work);
            const float* in[2] = { work.voiceInLeft.data(), work.voiceInRight.data() };
            stretcher.process(in, discard, piece);
        }
    }

    renderRaw(clip, trackFactor, voice, start + stretchLatency, frames, work.voiceInLeft.data(), work.voiceInRight.data(),
              track, clipIndex, work);
    const float* in[2] = { work.voiceInLeft.data(), work.voiceInRight.data() };
    float* out[2] = { left, right };
    stretchers[static_cast<size_t>(voice.stretcher)]->process(in, out, frames);

    // The shifter's smearing never sounds before the group starts or after it ends.
    for (int i = 0; i < frames; ++i)
    {
        const int64_t frame = start + i;
        if (frame < first || frame >= end)
            left[i] = right[i] = 0.0f;
    }
    voice.nextFrame = start + frames;
}

void MixRenderer::renderRaw(const Clip& clip, float trackFactor, Voice& voice, int64_t start, int frames, float* left,
                            float* right, const Track* track, int clipIndex, Workspace& work)
{
    auto& inputLeft = work.inputLeft;
    auto& inputRight = work.inputRight;
    const double ratioWanted = clipRatio(clip, trackFactor, sampleRate);
    if (ratioWanted <= 0.0)
    {
        voice.primed = false;
        clearBoth(left, right, frames);
        return;
    }
    if (std::abs(ratioWanted - 1.0) < unityTolerance)
    {
        // At the render rate: the edit itself, no interpolation and no delay.
        voice.primed = false;
        renderClips(clip, track, clipIndex, start - clip.offset, frames, left, right, work);
        return;
    }

    const double ratio = std::min(ratioWanted, largestRatio);
    uint64_t key = clipRenderKey(clip, ratio);
    if (track != nullptr)
        for (int k = clipIndex + 1; k < clipTotal(*track); ++k)
            if (sameGroup(track->clip(k), clip))
                key = mix(key, clipRenderKey(track->clip(k), ratio));

    if (clip.take.get() != voice.sourceTake || clip.offset != voice.sourceOffset || ratio != voice.sourceRatio)
    {
        voice.sourceTake = clip.take.get();
        voice.sourceOffset = clip.offset;
        voice.sourceRatio = ratio;
        voice.primed = false;
    }
    // The history and the frames still waiting go in front of the new input.
    constexpr int history = PolyphaseResampler::historyFrames;
    float* inLeft = inputLeft.data() + history;
    float* inRight = inputRight.data() + history;
    if (voice.primed)
    {
        std::copy_n(voice.tailLeft.begin(), history + voice.buffered, inputLeft.begin());
        std::copy_n(voice.tailRight.begin(), history + voice.buffered, inputRight.begin());
    }
    if (key != voice.key)
    {
        // An edit made while playing is heard from the next block, without a restart.
        voice.key = key;
        if (voice.primed)
            refillBuffered(clip, track, clipIndex, voice, work);
    }

    const auto target = static_cast<int64_t>(interpolatorLatency
                                             + std::floor(static_cast<double>(start - clip.offset) * ratioWanted));
    if (!voice.primed || start != voice.nextOutputFrame || std::abs(voice.readFrame - voice.buffered - target) >= driftLimit)
        resynchronise(voice, target, ratio, work);

    const int need = static_cast<int>(std::min<double>(std::ceil(frames * ratio) + 4.0, inputCapacity));
    while (voice.buffered < need)
    {
        const int piece = std::min({ inputCapacity - voice.buffered, pieceFrames, need - voice.buffered });
        renderClips(clip, track, clipIndex, voice.readFrame, piece, inLeft + voice.buffered, inRight + voice.buffered,
                    work);
        voice.buffered += piece;
        voice.readFrame += piece;
    }
    std::fill_n(inLeft + voice.buffered, PolyphaseResampler::padFrames, 0.0f);
    std::fill_n(inRight + voice.buffered, PolyphaseResampler::padFrames, 0.0f);

    const float* input[2] = { inLeft, inRight };
    float* output[2] = { left, right };
    keepTail(voice, voice.resampler.process(input, voice.buffered, output, frames, work.stretchedRows), work);
    voice.nextOutputFrame = start + frames;
}

// What the voice carries to its next block: the resampler's history and the frames it has
// not reached yet.
void MixRenderer::keepTail(Voice& voice, int consumed, const Workspace& work)
{
    const int leftover = voice.buffered - consumed;
    if (leftover > carryFrames)
    {
        voice.primed = false; // cannot carry it: start cleanly at the next block
        voice.buffered = 0;
        return;
    }
    const int kept = PolyphaseResampler::historyFrames + leftover;
    std::copy_n(work.inputLeft.begin() + consumed, kept, voice.tailLeft.begin());
    std::copy_n(work.inputRight.begin() + consumed, kept, voice.tailRight.begin());
    voice.buffered = leftover;
}

void MixRenderer::resynchronise(Voice& voice, int64_t target, double ratio, Workspace& work)
{
    voice.readFrame = target;
    voice.buffered = 0;
    std::fill_n(work.inputLeft.begin(), PolyphaseResampler::historyFrames, 0.0f);
    std::fill_n(work.inputRight.begin(), PolyphaseResampler::historyFrames, 0.0f);
    voice.resampler.reset(ratio);
    voice.primed = true;
}

void MixRenderer::refillBuffered(const Clip& clip, const Track* track, int clipIndex, Voice& voice, Workspace& work)
{
    const int64_t from = voice.readFrame - voice.buffered;
    float* inLeft = work.inputLeft.data() + PolyphaseResampler::historyFrames;
    float* inRight = work.inputRight.data() + PolyphaseResampler::historyFrames;
    for (int done = 0; done < voice.buffered; done += pieceFrames)
    {
        const int piece = std::min(pieceFrames, voice.buffered - done);
        renderClips(clip, track, clipIndex, from + done, piece, inLeft + done, inRight + done, work);
    }
}

void MixRenderer::renderClips(const Clip& clip, const Track* track, int clipIndex, int64_t editStart, int frames,
                              float* left, float* right, Workspace& work)
{
    clearBoth(left, right, frames);
    if (clip.take == nullptr)
        return;
    float* destination[2] = { left, right };
    renderEdit(*clip.take, clip.edit, editStart, frames, destination, 2);
    if (track != nullptr)
    {
        for (int k = clipIndex + 1; k < clipTotal(*track); ++k)
        {
            const Clip& member = track->clip(k);
            if (!sameGroup(member, clip))
                continue;
            float* group[2] = { work.groupLeft.data(), work.groupRight.data() };
            renderEdit(*member.take, member.edit, editStart, frames, group, 2);
            juce::FloatVectorOperations::add(left, work.groupLeft.data(), frames);
            juce::FloatVectorOperations::add(right, work.groupRight.data(), frames);
        }
    }
    routeChannels(clip.channels, left, right, frames);
    flushNonFinite(left, frames);
    flushNonFinite(right, frames);
}

MixRenderer::ShifterUses MixRenderer::shifterUsesOf(const TapeState& tape, Scope scope, int trackId)
{
    ShifterUses uses;
    switch (scope)
    {
        case Scope::take:
        {
            if (tape.tracks.empty() || tape.tracks.front().take == nullptr)
                break;
            const Track& first = tape.tracks.front();
            uses.voices[0] = shifts(mixer::keptClipPitchOf(first.playback));
            if (shifts(mixer::keptTrackPitchOf(first.mix)))
                uses.trackIds[static_cast<size_t>(uses.tracks++)] = first.id;
            break;
        }
        case Scope::track:
        {
            const int index = tape.indexOf(trackId);
            if (index >= 0)
                addTrackUses(uses, tape, tape.tracks[static_cast<size_t>(index)]);
            break;
        }
        case Scope::mix:
            for (const Track& track : tape.tracks)
                addTrackUses(uses, tape, track);
            break;
    }
    return uses;
}

// The uses of one track as renderTrackRaw and renderPitched make them.
void MixRenderer::addTrackUses(ShifterUses& uses, const TapeState& tape, const Track& track)
{
    if (track.take == nullptr)
        return;
    if (shifts(mixer::keptTrackPitchOf(track.mix)) && uses.tracks < stripCount)
        uses.trackIds[static_cast<size_t>(uses.tracks++)] = track.id;
    const int firstVoice = firstVoiceOf(tape, track);
    for (int j = 0; j < clipTotal(track) && firstVoice + j < voiceCount; ++j)
        if (startsGroup(track, j) && shifts(mixer::keptClipPitchOf(track.clip(j).playback)))
            uses.voices[static_cast<size_t>(firstVoice + j)] = true;
}

} // namespace wendloft
