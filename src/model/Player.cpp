#include "model/Player.h"

#include "model/SignalLevels.h"

#include "model/Biquad.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace wendloft
{
Player::Player(int renderHelpers)
    : workers(renderHelpers), leftScratch(chunkFrames, 0.0f), rightScratch(chunkFrames, 0.0f)
{
}

Player::~Player() = default;

// --- Message thread -------------------------------------------------------------------

double Player::renderRateOf(const TapeState* tape, MixRenderer::Scope scope)
{
    if (tape == nullptr)
        return 48000.0;
    if (scope == MixRenderer::Scope::take && !tape->tracks.empty() && tape->tracks.front().take != nullptr)
        return usableSampleRate(tape->tracks.front().take->sampleRate);
    return usableSampleRate(tape->rate);
}

void Player::setTape(std::shared_ptr<const TapeState> tape, MixRenderer::Scope scope)
{
    const int needed = tape != nullptr ? MixRenderer::shiftersNeeded(*tape, scope, 0) : 0;
    std::unique_ptr<MixRenderer> made;
    const double rate = renderRateOf(tape.get(), scope);
    if (!juce::approximatelyEqual(rate, renderRate))
    {
        made = std::make_unique<MixRenderer>();
        made->setWorkers(&workers);
        made->prepare(rate, chunkFrames);
        if (tape != nullptr)
            made->fitShifters(*tape, scope, 0);
        renderRate = rate;
    }

    // Shifters are made before the lock: the audio thread only moves them between the
    // renderer and the spares, so what the two hold together stays as read here.
    std::vector<std::unique_ptr<platform::PitchStretcher>> fresh;
    if (made == nullptr)
        for (int held = getShifterCount(); held < needed; ++held)
            fresh.push_back(MixRenderer::makeShifter(renderRate));

    // Whatever leaves the hand-over is moved out under the lock and freed after it, so the
    // lock is held only for pointer moves and the audio thread's one attempt rarely misses.
    std::shared_ptr<const TapeState> replacedTape;
    std::unique_ptr<MixRenderer> unusedRenderer;
    std::vector<std::unique_ptr<platform::PitchStretcher>> unusedShifters;
    {
        const juce::SpinLock::ScopedLockType lock(handoverLock);
        replacedTape = std::exchange(pendingTape, std::move(tape));
        pendingScope = scope;
        shifterTarget = needed;
        if (made != nullptr)
        {
            // Spares of the old rate would not fit the new renderer, which comes with its own.
            rendererShifters = made->getShifterCount();
            unusedRenderer = std::exchange(pendingRenderer, std::move(made));
            while (spareCount > 0)
                unusedShifters.push_back(std::move(spareShifters[static_cast<size_t>(--spareCount)]));
        }
        for (auto& shifter : fresh)
            if (spareCount < static_cast<int>(spareShifters.size()))
                spareShifters[static_cast<size_t>(spareCount++)] = std::move(shifter);
    }
    freeRetired();
}

void Player::freeRetired()
{
    std::unique_ptr<MixRenderer> replacedRenderer;
    std::array<std::shared_ptr<const TapeState>, retiredTapeSlots> replacedTapes;
    std::vector<std::unique_ptr<platform::PitchStretcher>> unusedShifters;
    {
        const juce::SpinLock::ScopedLockType lock(handoverLock);
        replacedRenderer = std::move(retiredRenderer);
        for (size_t i = 0; i < retiredTapes.size(); ++i)
            replacedTapes[i] = std::move(retiredTapes[i]);
        // Spares the pending tape does not need; the renderer keeps what it holds.
        while (spareCount > 0 && rendererShifters + spareCount > shifterTarget)
            unusedShifters.push_back(std::move(spareShifters[static_cast<size_t>(--spareCount)]));
    }
}

int Player::getShifterCount() const
{
    const juce::SpinLock::ScopedLockType lock(handoverLock);
    return rendererShifters + spareCount;
}

void Player::play(int64_t start, int64_t stopAt)
{
    reachedEnd.store(false);
    start = std::max<int64_t>(start, 0);
    if (playing.load())
    {
        pendingEnd.store(stopAt);
        pendingJump.store(start);
        return;
    }
    end.store(stopAt);
    pendingEnd.store(-1);
    pendingJump.store(start);
    restart.store(true);
    playing.store(true); // last: the audio thread then sees the whole request
}

void Player::stop()
{
    playing.store(false);
}

void Player::setEnd(int64_t stopAt)
{
    const uint64_t seen = landings.load();
    if (pendingEnd.load() >= 0 || pendingJump.load() >= 0)
    {
        // An end already travelling with a jump (waiting, or taken by the audio thread and not
        // yet applied) would overwrite `end` when the jump lands, so the new end goes with it.
        pendingEnd.store(stopAt);
        if (landings.load() == seen && (seen & 1) == 0)
            return; // no landing since the check: the jump takes this end when it lands
        // A landing may have taken the earlier end just before this one was stored: unless it
        // took this one, take it back and apply it here.
        int64_t stored = stopAt;
        if (!pendingEnd.compare_exchange_strong(stored, -1))
            return;
    }
    waitOutLanding();
    end.store(stopAt);
}

// A landing the audio thread is in the middle of (a few instructions) could still store the
// end it took over a newer one; the message thread lets it finish first.
void Player::waitOutLanding() const
{
    while ((landings.load() & 1) != 0)
        std::this_thread::yield();
}

void Player::jumpTo(int64_t frame)
{
    frame = std::max<int64_t>(frame, 0);
    if (playing.load())
    {
        pendingEnd.store(-1);
        pendingJump.store(frame);
        return;
    }
    position.store(frame);
}

void Player::setLoop(bool on, juce::Range<int64_t> range)
{
    loopStart.store(range.getStart());
    loopEnd.store(range.getEnd());
    loopOn.store(on && range.getLength() >= shortestLoop);
}

float Player::takeTrackPeak(int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= meteredTracks)
        return 0.0f;
    return trackPeaks[static_cast<size_t>(trackIndex)].exchange(0.0f);
}

float Player::getTrackReduction(int trackIndex) const
{
    if (trackIndex < 0 || trackIndex >= meteredTracks)
        return 0.0f;
    return trackReductions[static_cast<size_t>(trackIndex)].load();
}

// --- Audio thread ---------------------------------------------------------------------

void Player::prepareToPlay(int samplesPerBlock, double sampleRate)
{
    if (sampleRate > 0.0)
        deviceRate = sampleRate;
    resampler.prepare(samplesPerBlock);
    ratio = 0.0; // not followed yet: the next block sets the resampler's rates
}

void Player::releaseResources()
{
    resampler.release();
}

void Player::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    takeHandOver();
    info.clearActiveBufferRegion();
    if (currentTape == nullptr || renderer == nullptr)
    {
        declickGain = 0.0f;
        return;
    }
    if (!startOrStayQuiet())
        return;
    followRenderRate();
    if (needsReset)
    {
        renderer->reset();
        needsReset = false;
    }
    const bool playingAtStart = playing.load();
    takenJump = pendingJump.exchange(-1);
    renderBlock(info);
    declick(info, playingAtStart && takenJump < 0 ? 1.0f : 0.0f);
    if (takenJump >= 0)
        settleJump(std::exchange(takenJump, -1));
    meter(info);
}

// One attempt at the lock. The new tape, its scope and its renderer are taken together or
// not at all: a renderer for another rate must not play the old tape, nor the old renderer
// the new one.
void Player::takeHandOver()
{
    if (!handoverLock.tryEnter())
        return;
    const bool newTape = currentTape != pendingTape;
    auto freeTapeSlot = std::find(retiredTapes.begin(), retiredTapes.end(), nullptr);
    const bool tapeFits = !newTape || currentTape == nullptr || freeTapeSlot != retiredTapes.end();
    const bool rendererFits = pendingRenderer == nullptr || retiredRenderer == nullptr;
    if (tapeFits && rendererFits)
    {
        if (newTape)
        {
            if (currentTape != nullptr)
                *freeTapeSlot = std::move(currentTape);
            currentTape = pendingTape; // a copy: the pending tape stays held for the message thread
        }
        const bool scopeChanged = activeScope != pendingScope;
        activeScope = pendingScope;
        const bool newRenderer = pendingRenderer != nullptr;
        if (newRenderer)
        {
            retiredRenderer = std::move(renderer);
            renderer = std::move(pendingRenderer);
            needsReset = true;
        }
        balanceShifters(newTape || scopeChanged || newRenderer);
    }
    handoverLock.exit();
}

// The renderer now plays the pending tape: voices and strips the tape no longer shifts let
// go of their shifters, the renderer takes spares until it holds what the tape needs, and
// gives back what it holds beyond that. Pointer moves only.
void Player::balanceShifters(bool tapeOrScopeChanged)
{
    if (renderer == nullptr)
        return;
    if (tapeOrScopeChanged && currentTape != nullptr)
        renderer->releaseIdleShifters(*currentTape, activeScope, 0);
    while (renderer->getShifterCount() < shifterTarget && spareCount > 0
           && renderer->adoptShifter(spareShifters[static_cast<size_t>(spareCount - 1)]))
        --spareCount;
    while (renderer->getShifterCount() > shifterTarget && spareCount < static_cast<int>(spareShifters.size()))
    {
        auto unused = renderer->surrenderShifter();
        if (unused == nullptr)
            break;
        spareShifters[static_cast<size_t>(spareCount++)] = std::move(unused);
    }
    rendererShifters = renderer->getShifterCount();
}

// Decides whether this block renders. A start from silence begins at the start frame with
// fresh state; a play that arrives while a stop is still fading out lets the waiting jump
// fade the old sound out first, so the gain never drops to 0 in one step.
bool Player::startOrStayQuiet()
{
    if (restart.exchange(false))
    {
        if (declickGain > 0.0f)
            return true;
        resampler.flush();
        needsReset = true;
        // The start lands here at once, so an end sent after play (which travels with the
        // start) lands with it.
        const int64_t start = pendingJump.exchange(-1);
        landPendingEnd();
        if (start >= 0)
            position.store(start);
        return true;
    }
    return playing.load() || declickGain > 0.0f;
}

void Player::followRenderRate()
{
    const double wanted = renderer->getSampleRate() / deviceRate;
    if (juce::approximatelyEqual(wanted, ratio))
        return;
    ratio = wanted;
    resampler.setRates(renderer->getSampleRate(), deviceRate);
    resampler.flush();
}

void Player::renderBlock(const juce::AudioSourceChannelInfo& info)
{
    if (juce::approximatelyEqual(ratio, 1.0))
        renderAtTapeRate(info);
    else
        resampler.process(info);
}

void Player::renderAtTapeRate(const juce::AudioSourceChannelInfo& info)
{
    auto& out = *info.buffer;
    for (int channel = 2; channel < out.getNumChannels(); ++channel)
        out.clear(channel, info.startSample, info.numSamples);

    const int64_t from = position.load();
    const int64_t stopPoint = end.load();
    const bool loopWanted = loopOn.load();
    const int64_t firstLooped = loopStart.load();
    const int64_t pastLoop = loopEnd.load();
    const bool looping = loopWanted && firstLooped <= from && from <= pastLoop;
    const int64_t stopAt = looping ? pastLoop : stopPoint;

    int64_t at = from;
    int done = 0;
    bool ended = false;
    while (done < info.numSamples)
    {
        if (looping && at >= pastLoop)
            at = firstLooped;
        const int64_t left = std::max<int64_t>(stopAt - at, 0);
        const int frames = static_cast<int>(std::min<int64_t>({ info.numSamples - done, chunkFrames, left }));
        if (frames <= 0)
        {
            ended = pendingJump.load() < 0 && takenJump < 0;
            break;
        }
        renderer->render(*currentTape, activeScope, 0, at, frames, leftScratch.data(), rightScratch.data());
        if (looping)
            fadeLoopEdges(at, frames, firstLooped, pastLoop);
        copyChunk(info, done, frames);
        at += frames;
        done += frames;
    }
    for (int channel = 0; channel < std::min(out.getNumChannels(), 2); ++channel)
        out.clear(channel, info.startSample + done, info.numSamples - done);

    storePosition(from, at);
    if (ended && playing.exchange(false))
        reachedEnd.store(true);
    meterTracks();
}

// A 96-frame fade-in after the loop start and a 96-frame fade-out before the loop end, on
// every pass, so the wrap does not click.
void Player::fadeLoopEdges(int64_t from, int frames, int64_t firstLooped, int64_t pastLoop)
{
    for (int i = 0; i < frames; ++i)
    {
        const int64_t f = from + i;
        const int64_t distance = std::min({ f - firstLooped + 1, pastLoop - f, int64_t { loopFadeFrames } });
        if (distance >= loopFadeFrames)
            continue;
        const float gain = static_cast<float>(distance) / loopFadeFrames;
        leftScratch[static_cast<size_t>(i)] *= gain;
        rightScratch[static_cast<size_t>(i)] *= gain;
    }
}

void Player::copyChunk(const juce::AudioSourceChannelInfo& info, int offset, int frames)
{
    auto& out = *info.buffer;
    if (out.getNumChannels() > 0)
        out.copyFrom(0, info.startSample + offset, leftScratch.data(), frames);
    if (out.getNumChannels() > 1)
        out.copyFrom(1, info.startSample + offset, rightScratch.data(), frames);
}

// The message thread may move the position while play is stopped; its move wins over the
// frames this call rendered, and the renderer starts afresh there.
void Player::storePosition(int64_t from, int64_t to)
{
    if (!position.compare_exchange_strong(from, to))
        needsReset = true;
}

void Player::meterTracks()
{
    const int tracks = std::min(static_cast<int>(currentTape->tracks.size()), meteredTracks);
    for (int i = 0; i < tracks; ++i)
    {
        raisePeak(trackPeaks[static_cast<size_t>(i)], renderer->takeTrackPeak(i));
        trackReductions[static_cast<size_t>(i)].store(renderer->getTrackReduction(i));
    }
    masterReduction.store(renderer->masterComp.getGainReduction());
}

// Moves the gain toward the target by one step per frame (a full ramp lasts 4 ms) and
// scales every channel of that frame by it.
void Player::declick(const juce::AudioSourceChannelInfo& info, float target)
{
    auto& out = *info.buffer;
    if (declickGain == target && target == 1.0f)
        return;
    const float step = static_cast<float>(1.0 / (deviceRate * declickSeconds));
    for (int i = 0; i < info.numSamples; ++i)
    {
        if (std::abs(target - declickGain) <= step * 1.001f)
            declickGain = target;
        else
            declickGain += target > declickGain ? step : -step;
        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            out.getWritePointer(channel, info.startSample)[i] *= declickGain;
    }
}

// A jump lands once the fade-out has reached silence; until then it waits, unless a newer
// jump has arrived meanwhile.
void Player::settleJump(int64_t jump)
{
    if (declickGain <= 0.0f)
    {
        landPendingEnd();
        position.store(jump);
        resampler.flush();
        needsReset = true;
        return;
    }
    int64_t none = -1;
    pendingJump.compare_exchange_strong(none, jump);
}

// The end travelling with a start or jump becomes the end. The count is odd while this runs,
// so a setEnd that raced it sees the landing and applies its own end after it.
void Player::landPendingEnd()
{
    landings.fetch_add(1);
    const int64_t newEnd = pendingEnd.exchange(-1);
    if (newEnd >= 0)
        end.store(newEnd);
    landings.fetch_add(1);
}

void Player::meter(const juce::AudioSourceChannelInfo& info)
{
    const auto& out = *info.buffer;
    if (out.getNumChannels() < 1 || info.numSamples <= 0)
        return;
    const float* left = out.getReadPointer(0, info.startSample);
    const float* right = out.getReadPointer(out.getNumChannels() > 1 ? 1 : 0, info.startSample);
    raisePeak(peakLeft, largestMagnitude(left, info.numSamples));
    raisePeak(peakRight, largestMagnitude(right, info.numSamples));
    sumSquaresLeft.fetch_add(sumOfSquares(left, info.numSamples));
    sumSquaresRight.fetch_add(sumOfSquares(right, info.numSamples));
    meterFrames.fetch_add(info.numSamples);
}
} // namespace wendloft
