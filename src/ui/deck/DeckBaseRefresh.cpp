/*
 * Keeps the deck in step with the Session while it is shown. Becoming visible lists the sources,
 * refreshes the tooltips, resets the tick clock and starts a 60 Hz timer; hiding stops it. Each
 * tick reads a DeckFace snapshot, feeds the meters and reels every second tick, applies enabled
 * states, latches and captions to the controls, refreshes the tooltips about once a second,
 * reports title changes through onTitle, and ends with the subclass's refreshParts.
 */
#include "ui/deck/DeckBase.h"

namespace wendloft::ui
{
namespace
{
// One tick never advances the needles and reels by more than this, however long the gap.
constexpr double maxStepSeconds = 0.25;
constexpr int tipRefreshTicks = 60;
} // namespace

void DeckBase::visibilityChanged()
{
    if (isVisible())
    {
        refreshSources();
        updateFullLevelTip();
        // Resetting the clock here keeps the hidden time out of the first dt.
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        startTimerHz(60);
    }
    else
        stopTimer();
}

void DeckBase::timerCallback()
{
    refreshTick();
}

void DeckBase::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Session changes repaint only a shown deck.
    if (isVisible())
        repaint();
}

void DeckBase::refreshTick()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A stall of 2 s gives dt = 0.25, not 2.0; a clock that seems to run backward gives 0.
    const double dt = juce::jlimit(0.0, maxStepSeconds, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    const auto face = DeckFace::read(session, now);
    meterTime += dt;
    feedMeters(face);
    applyFace(face);

    // At 60 ticks per second this runs about once a second.
    if (++tipTicks >= tipRefreshTicks)
    {
        tipTicks = 0;
        updateFullLevelTip();
    }
    if (face.title != title)
    {
        title = face.title;
        if (onTitle)
            onTitle(title);
    }
    refreshParts(dt);
}

// Every second tick: the needles and the reels, with the time gathered since the last time.
void DeckBase::feedMeters(const DeckFace& face)
{
    // meterTick flips each tick and feeding happens when it was false, so meterTime holds the time
    // of two ticks, about 1/30 s at 60 Hz.
    const bool feed = ! meterTick;
    meterTick = ! meterTick;
    if (! feed)
        return;
    const auto levels = session.takeLevels();
    const auto mode = session.getMode();
    const bool running = face.recording || mode == Session::Mode::playing;
    // While recording or playing with no frames gathered, the needles are left as they are; the
    // reels still advance.
    if (! (running && levels.frames <= 0))
    {
        leftMeter.update(levels.rmsLeft, levels.peakLeft, meterTime);
        rightMeter.update(levels.rmsRight, levels.peakRight, meterTime);
    }
    cassette.advance(face.cassettePosition, face.tapeSpeed, meterTime);
    // Starts gathering time again for the next feed.
    meterTime = 0.0;
}

void DeckBase::applyFace(const DeckFace& face)
{
    cassette.setLabel(face.takeName, face.hasTake, face.recording);

    counter.setState(face.counter);

    if (playKey.getButtonText() != face.playCaption)
    {
        // Clearing faceCache makes the next paint rebuild the cached face with the new caption.
        playKey.setButtonText(face.playCaption);
        faceCache = {};
        repaint();
    }
    recKey.setLatched(face.recLatched);
    playKey.setLatched(face.playLatched);
    pauseKey.setLatched(face.pauseLatched);

    const auto& e = face.enabled;
    // The play, start, end and zoom keys all follow the one transport flag; the selection edits
    // and the grip follow selectionEdit.
    for (auto* c2 : std::initializer_list<juce::Component*> { &playKey, &startKey, &endKey, &zoomOutKey, &zoomInKey, &fitKey })
        c2->setEnabled(e.transport);
    ejectKey.setEnabled(e.eject);
    loadKey.setEnabled(e.load);
    saveKey.setEnabled(e.save);
    for (auto* c2 : std::initializer_list<juce::Component*> { &cutKey, &keepKey, &louderKey, &quieterKey, &reverseKey, &grip })
        c2->setEnabled(e.selectionEdit);
    normalizeKey.setEnabled(e.normalize);
    undoKey.setEnabled(e.undo);
    redoKey.setEnabled(e.redo);
    sourceBox.setEnabled(e.source);
    batchKey.setEnabled(e.unblocked);

    fullLevelSwitch.setEnabled(e.fullLevel);
    fullLevelSwitch.setAlpha(face.fullLevelAlpha);
    autoRecSwitch.setToggleState(face.autoRecord, juce::dontSendNotification);
    autoRecSwitch.setEnabled(e.source);
    // Toggle state and tooltip are written only when they differ from the face.
    if (timerKey.getToggleState() != face.timerLit)
        timerKey.setToggleState(face.timerLit, juce::dontSendNotification);
    if (timerKey.getTooltip() != face.timerTip)
        timerKey.setTooltip(face.timerTip);
    loopSwitch.setToggleState(face.loopOn, juce::dontSendNotification);
    modeSwitch.setAdvanced(face.advanced);
    modeSwitch.setEnabled(e.unblocked);
}

void DeckBase::updateFullLevelTip()
{
    fullLevelSwitch.setVisible(false);
    // The tooltips depend on whether the source is an audio input or system output.
    if (session.getSource().kind == RecordSource::audioInput)
    {
        sourceBox.setTooltip("Records the selected mic/interface channel or stereo pair. Set input gain on your device. "
                             "No live monitoring; use headphones for backing tracks.");
        fullLevelSwitch.setTooltip("Input gain comes from the microphone or interface. FULL LEVEL only applies to system "
                                   "outputs.");
    }
    else
    {
        sourceBox.setTooltip("Record system audio or choose a microphone/interface input.");
        fullLevelSwitch.setTooltip("Record what your computer plays. Full level adjustment is unavailable on Linux.");
    }
}

void DeckBase::showLevels(float level, float peak)
{
    // Runs 90 updates of 1/60 s each, so 1.5 s of meter time, with the right meter at 0.8 of the
    // left level and peak.
    for (int i = 0; i < 90; ++i)
    {
        leftMeter.update(level, peak, 1.0 / 60.0);
        rightMeter.update(0.8f * level, 0.8f * peak, 1.0 / 60.0);
    }
}
} // namespace wendloft::ui
