/*
 * Shows and edits one mix, either the selected track's or the master's, as a panel of knobs, a
 * low-cut switch, a fader and meters. A track strip adds mute, solo and effects keys; the master
 * adds a second meter and a grip that drags the rendered mix out. Every edit copies the current
 * mix out of the session, changes one field and hands the whole mix back. It is bracketed by
 * gesture calls, so steps can group it as one change. refresh, run each tick, brings the controls
 * back in line with the model, except the control being dragged. It repaints only the title and
 * reduction bands when what they show changes.
 */
#include "ui/deck/ChannelStrip.h"

#include "ui/deck/FileDragOut.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/panels/FxPanel.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
// Pixels the mouse must move from a press in the grip before the mix is rendered and dragged.
constexpr int stripDragThreshold = 6;
constexpr float cornerSize = 9.0f;
// The reduction band refreshBands repaints, around the bar paintReduction draws at y 406.
constexpr int reductionBandY = 404;
constexpr int reductionBandHeight = 18;
constexpr int titleBandHeight = 30;

// The EQ and compressor field a knob shared by both kinds of strip turns.
float& sharedField(StripKnob which, EqSettings& eq, CompSettings& comp)
{
    switch (which)
    {
        case StripKnob::high: return eq.high;
        case StripKnob::mid: return eq.mid;
        case StripKnob::midFreq: return eq.midHz;
        case StripKnob::low: return eq.low;
        case StripKnob::threshold: return comp.threshold;
        case StripKnob::ratio: return comp.ratio;
        case StripKnob::attack: return comp.attack;
        case StripKnob::release: return comp.release;
        case StripKnob::tape:
        case StripKnob::pan:
        case StripKnob::speed: break;
    }
    jassertfalse;
    return comp.release;
}

float& fieldOf(StripKnob which, MasterMix& master)
{
    // The master's own knob is tape; every other knob is shared.
    return which == StripKnob::tape ? master.tape : sharedField(which, master.eq, master.comp);
}

// A track's own knobs are pan and speed; every other knob is shared.
float& fieldOf(StripKnob which, TrackMix& mix)
{
    if (which == StripKnob::pan)
        return mix.pan;
    if (which == StripKnob::speed)
        return mix.speed;
    return sharedField(which, mix.eq, mix.comp);
}

// Two columns at x 19 and 109 on a 180-wide strip, each 52 wide, so they sit symmetric about the
// centre (19 + 161 = 180). Tape at 64 is centred (64 + 26 = 90). Pan, speed and tape share the row
// at 450, but never on the same strip.
juce::Rectangle<int> knobBounds(StripKnob which)
{
    switch (which)
    {
        case StripKnob::high: return { 19, 58, 52, 52 };
        case StripKnob::mid: return { 109, 58, 52, 52 };
        case StripKnob::midFreq: return { 19, 138, 52, 52 };
        case StripKnob::low: return { 109, 138, 52, 52 };
        case StripKnob::threshold: return { 19, 258, 52, 52 };
        case StripKnob::ratio: return { 109, 258, 52, 52 };
        case StripKnob::attack: return { 19, 338, 52, 52 };
        case StripKnob::release: return { 109, 338, 52, 52 };
        case StripKnob::tape: return { 64, 450, 52, 52 };
        case StripKnob::pan: return { 19, 450, 52, 52 };
        case StripKnob::speed: return { 109, 450, 52, 52 };
    }
    return {};
}

float textWidth(const juce::Font& font, const juce::String& text)
{
    // The width of the laid-out glyphs, used to size a heading's plate to its text.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}
} // namespace

ChannelStrip::ChannelStrip(Session& s, Kind k) : session(s), kind(k)
{
    // Sets up each knob of this strip's kind; only track strips get the keys and only the master
    // gets a right meter.
    for (auto which : stripKnobs(isMaster()))
        setUpKnob(which);
    if (! isMaster())
        setUpKeys();
    setUpLowCut();
    setUpFader();
    addAndMakeVisible(meter);
    if (isMaster())
        addAndMakeVisible(meterRight);
}

ChannelStrip::~ChannelStrip() = default;

// --- Setting up -----------------------------------------------------------------------------

TapeKnob& ChannelStrip::knobFor(StripKnob which)
{
    switch (which)
    {
        case StripKnob::high: return highKnob;
        case StripKnob::mid: return midKnob;
        case StripKnob::midFreq: return midFreqKnob;
        case StripKnob::low: return lowKnob;
        case StripKnob::threshold: return thresholdKnob;
        case StripKnob::ratio: return ratioKnob;
        case StripKnob::attack: return attackKnob;
        case StripKnob::release: return releaseKnob;
        case StripKnob::tape: return tapeKnob;
        case StripKnob::pan: return panKnob;
        case StripKnob::speed: return speedKnob;
    }
    jassertfalse;
    return highKnob;
}

void ChannelStrip::setUpKnob(StripKnob which)
{
    auto& knob = knobFor(which);
    const auto law = knobLaw(which);
    addAndMakeVisible(knob);
    // The law is applied and the default set before onChange is assigned, so setting up a knob
    // writes nothing into the session.
    applyKnobLaw(knob, law);
    knob.setValue(law.defaultValue);
    knob.onGestureStart = [this, &knob] { gesture(&knob, true); };
    knob.onGestureEnd = [this, &knob] { gesture(&knob, false); };
    knob.onChange = [this, which](double value) {
        changeKnob(which, value);
        repaint();
    };
    // The knob, its caption and which field it turns; layout, painting and refresh all go through
    // this list.
    knobs.push_back({ &knob, law.caption, which });
}

void ChannelStrip::setUpKeys()
{
    addAndMakeVisible(muteKey);
    addAndMakeVisible(soloKey);
    addAndMakeVisible(fxKey);
    fxKey.setTooltip("Slow the track and put it in a hall: the slowed + reverb sound, with presets");
    // The effects panel is reached through this member; the click checks that it is set before
    // calling it.
    showEffects = [](Session& s, int index, juce::Component& anchor) { FxPanel::show(s, index, anchor); };
    fxKey.onClick = [this] {
        if (showEffects)
            showEffects(session, track(), fxKey);
    };
    muteKey.setTooltip("Mute the track");
    soloKey.setTooltip("Solo: hear only the soloed tracks");
    muteKey.onClick = [this] {
        // clickToggle hands over the key's toggle state as it stands when onClick runs.
        clickToggle(muteKey, [this](bool on) { changeTrack([on](TrackMix& mix) { mix.mute = on; }); });
    };
    soloKey.onClick = [this] {
        clickToggle(soloKey, [this](bool on) { changeTrack([on](TrackMix& mix) { mix.solo = on; }); });
    };
}

void ChannelStrip::setUpLowCut()
{
    addAndMakeVisible(lowCutSwitch);
    lowCutSwitch.setTooltip("Cut everything below 80 Hz");
    lowCutSwitch.onClick = [this] {
        clickToggle(lowCutSwitch, [this](bool on) { changeEq([on](EqSettings& eq) { eq.lowCut = on; }); });
    };
}

void ChannelStrip::setUpFader()
{
    addAndMakeVisible(fader);
    fader.setTooltip(isMaster() ? "The level of the whole mix. Double-click for 0 dB."
                                : "The track's level in the mix. Double-click for 0 dB.");
    fader.onGestureStart = [this] { gesture(&fader, true); };
    fader.onGestureEnd = [this] { gesture(&fader, false); };
    // The fader's dB value is stored as the volume, for the master or the selected track.
    fader.onChange = [this](double dB) {
        const auto volume = (float) dB;
        if (isMaster())
            changeMaster([volume](MasterMix& master) { master.volume = volume; });
        else
            changeTrack([volume](TrackMix& mix) { mix.volume = volume; });
    };
}

// --- Changing the mix -------------------------------------------------------------------------

void ChannelStrip::gesture(const void* control, bool starting)
{
    // The control's address tells steps which control a gesture belongs to, with the time from
    // clock().
    steps.gesture(control, starting, clock());
}

int ChannelStrip::track() const
{
    const int selected = session.getSelectedTrack();
    // -1 when nothing is selected or the selection is past the tape's tracks; changeTrack then
    // drops the change.
    return selected >= 0 && selected < (int) session.getTape().tracks.size() ? selected : -1;
}

void ChannelStrip::changeTrack(const std::function<void(TrackMix&)>& change)
{
    const int index = track();
    if (index < 0)
        return;
    // A copy of the whole mix is changed and handed back, so only the one field differs from what
    // the session held.
    auto mix = session.getTape().tracks[(size_t) index].mix;
    change(mix);
    session.setTrackMix(index, mix);
}

void ChannelStrip::changeMaster(const std::function<void(MasterMix&)>& change)
{
    auto master = session.getTape().master;
    change(master);
    session.setMaster(master);
}

void ChannelStrip::changeEq(const std::function<void(EqSettings&)>& change)
{
    // `change` is taken by reference; that is sound because changeMaster and changeTrack call it
    // before they return.
    if (isMaster())
        changeMaster([&change](MasterMix& master) { change(master.eq); });
    else
        changeTrack([&change](TrackMix& mix) { change(mix.eq); });
}

void ChannelStrip::changeKnob(StripKnob which, double value)
{
    const auto v = (float) value;
    if (isMaster())
        changeMaster([which, v](MasterMix& master) { fieldOf(which, master) = v; });
    else
        changeTrack([which, v](TrackMix& mix) { fieldOf(which, mix) = v; });
}

void ChannelStrip::clickToggle(juce::Button& key, const std::function<void(bool)>& change)
{
    // One click is bracketed as a complete gesture, so it counts as a single step.
    gesture(&key, true);
    change(key.getToggleState());
    gesture(&key, false);
}

EqSettings ChannelStrip::eq() const
{
    if (isMaster())
        return session.getTape().master.eq;
    const int index = track();
    // Without a valid track the defaults are shown.
    return index < 0 ? EqSettings {} : session.getTape().tracks[(size_t) index].mix.eq;
}

CompSettings ChannelStrip::comp() const
{
    if (isMaster())
        return session.getTape().master.comp;
    const int index = track();
    return index < 0 ? CompSettings {} : session.getTape().tracks[(size_t) index].mix.comp;
}

// --- Following the model ----------------------------------------------------------------------

void ChannelStrip::refresh(double seconds)
{
    // Old steps are dropped first. The low-cut switch is set without notification, so following
    // the model does not run its onClick.
    steps.forgetOldStep(clock());
    refreshKnobs();
    lowCutSwitch.setToggleState(eq().lowCut, juce::dontSendNotification);
    if (isMaster())
        refreshMaster(seconds);
    else
        refreshTrack(seconds);
    // followKnob skips the knob being turned, so its value text is repainted here instead.
    for (const auto& spec : knobs)
        if (spec.knob == steps.activeControl())
            repaint(valueArea(*spec.knob).expanded(2.0f).getSmallestIntegerContainer());
}

void ChannelStrip::followKnob(TapeKnob& knob, double modelValue)
{
    // The control under the user's hand is left alone, and a value already shown needs no repaint.
    if (&knob == steps.activeControl() || juce::approximatelyEqual(knob.getValue(), modelValue))
        return;
    // Only the value text under the knob is repainted, not the whole strip.
    knob.setValue(modelValue);
    repaint(valueArea(knob).expanded(2.0f).getSmallestIntegerContainer());
}

void ChannelStrip::refreshKnobs()
{
    if (isMaster())
    {
        // A copy, because fieldOf needs a writable mix.
        auto master = session.getTape().master;
        for (const auto& spec : knobs)
            followKnob(*spec.knob, fieldOf(spec.which, master));
        return;
    }
    const int index = track();
    auto mix = index < 0 ? TrackMix {} : session.getTape().tracks[(size_t) index].mix;
    // With no track the EQ and compressor knobs show a default mix, while pan and speed keep what
    // they showed.
    for (const auto& spec : knobs)
        if (index >= 0 || (spec.which != StripKnob::pan && spec.which != StripKnob::speed))
            followKnob(*spec.knob, fieldOf(spec.which, mix));
}

void ChannelStrip::refreshMaster(double seconds)
{
    // The fader follows the model unless it is being dragged.
    if (steps.activeControl() != &fader)
        fader.setValue(session.getTape().master.volume);
    const auto& levels = session.getLastLevels();
    meter.update(levels.peakLeft, seconds);
    meterRight.update(levels.peakRight, seconds);
    refreshBands("MASTER", session.getPlayer().getMasterReduction());
}

void ChannelStrip::refreshTrack(double seconds)
{
    const int index = track();
    juce::String title;
    // With no valid track the title becomes empty, and the fader, mute and solo keep what they
    // showed.
    if (index >= 0)
    {
        const auto& shown = session.getTape().tracks[(size_t) index];
        if (steps.activeControl() != &fader)
            fader.setValue(shown.mix.volume);
        muteKey.setToggleState(shown.mix.mute, juce::dontSendNotification);
        soloKey.setToggleState(shown.mix.solo, juce::dontSendNotification);
        title = shown.name;
    }
    const int selected = session.getSelectedTrack();
    // Uses the index as the session gives it, not the one track() checked.
    meter.update(session.getTrackMeter(selected), seconds);
    refreshBands(title, session.getPlayer().getTrackReduction(selected));
}

void ChannelStrip::refreshBands(const juce::String& title, float reduction)
{
    // Each band is repainted only when its content changes: the title band is the top 30 rows.
    if (title != shownTitle)
    {
        shownTitle = title;
        repaint(0, 0, getWidth(), titleBandHeight);
    }
    // Ignores moves of 0.1 dB or less: 3.0 to 3.05 repaints nothing, 3.0 to 3.2 repaints the band.
    if (std::abs(reduction - shownReduction) > 0.1f)
    {
        shownReduction = reduction;
        repaint(0, reductionBandY, getWidth(), reductionBandHeight);
    }
}

// --- Layout and painting ------------------------------------------------------------------------

juce::Rectangle<int> ChannelStrip::gripArea() const
{
    // An 18 margin on each side, rows 736 to 759; mouseDrag tests a press against the same
    // rectangle.
    return { 18, 736, getWidth() - 36, 24 };
}

juce::Rectangle<float> ChannelStrip::valueArea(const TapeKnob& knob) const
{
    // The knob's width plus 22 on each side, in the 12 rows under the knob; used both to paint the
    // value and to repaint it.
    return { (float) knob.getX() - 22.0f, (float) knob.getBottom(), (float) knob.getWidth() + 44.0f, 12.0f };
}

void ChannelStrip::resized()
{
    for (const auto& spec : knobs)
        spec.knob->setBounds(knobBounds(spec.which));
    lowCutSwitch.setBounds(30, 206, 120, 20);
    // The master's fader and meters run longer, because no effects, mute or solo keys sit below
    // them.
    if (isMaster())
    {
        fader.setBounds(34, 520, 80, 210);
        meter.setBounds(122, 534, 9, 182);
        meterRight.setBounds(134, 534, 9, 182);
        return;
    }
    fader.setBounds(34, 516, 80, 186);
    meter.setBounds(124, 530, 10, 158);
    fxKey.setBounds(18, 706, 144, 22);
    muteKey.setBounds(34, 736, 52, 24);
    soloKey.setBounds(94, 736, 52, 24);
}

void ChannelStrip::paint(juce::Graphics& g)
{
    const auto& sk = skin();
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth();

    g.setColour(juce::Colours::black.withAlpha(0.4f));
    // The same shape, 2 lower in translucent black, shows as a shadow under the panel.
    g.fillRoundedRectangle(bounds.translated(0.0f, 2.0f), cornerSize);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff27272a), juce::Colour(0xff121213), bounds));
    g.fillRoundedRectangle(bounds, cornerSize);
    drawRecess(g, bounds, cornerSize);

    g.setColour(isMaster() ? sk.wave : sk.cream);
    g.setFont(fonts::label(isMaster() ? 14.0f : 13.0f, true));
    // shownTitle is the text refreshBands last set.
    drawVisibleText(g, shownTitle, { 10.0f, 6.0f, w - 20.0f, 22.0f }, juce::Justification::centred);

    paintHeading(g, "EQ", 30.0f);
    paintHeading(g, "COMPRESSOR", 230.0f);
    paintHeading(g, isMaster() ? "TAPE" : "MIX", 422.0f);
    paintKnobTexts(g);
    paintReduction(g);
    if (isMaster())
        paintGrip(g);
}

void ChannelStrip::paintHeading(juce::Graphics& g, const juce::String& heading, float y) const
{
    const auto& sk = skin();
    const float w = (float) getWidth();
    // Skipped when the repaint does not reach the heading's row, which happens on every band-only
    // repaint.
    if (! g.clipRegionIntersects(juce::Rectangle<float>(0.0f, y, w, 12.0f).getSmallestIntegerContainer()))
        return;
    g.setColour(sk.wave.withAlpha(0.25f));
    g.drawHorizontalLine((int) (y + 6.0f), 12.0f, w - 12.0f);

    const auto font = fonts::label(9.5f, true);
    // The plate is the text's width plus 6 on each side, centred and filled over the line, so the
    // line appears to break around the heading.
    const float plateWidth = textWidth(font, heading) + 12.0f;
    const juce::Rectangle<float> plate((w - plateWidth) / 2.0f, y, plateWidth, 12.0f);
    g.setColour(juce::Colour(0xff1d1d1f));
    g.fillRect(plate);
    g.setColour(sk.wave.withAlpha(0.8f));
    g.setFont(font);
    drawVisibleText(g, heading, plate, juce::Justification::centred);
}

void ChannelStrip::paintKnobTexts(juce::Graphics& g) const
{
    const auto& sk = skin();
    const auto captionFont = fonts::label(9.5f, true);
    const auto valueFont = fonts::label(10.0f, false);
    for (const auto& spec : knobs)
    {
        const auto knob = spec.knob->getBounds().toFloat();
        g.setColour(sk.bandText.withAlpha(0.85f));
        g.setFont(captionFont);
        drawVisibleText(g, spec.label, { knob.getX() - 22.0f, knob.getY() - 12.0f, knob.getWidth() + 44.0f, 12.0f },
                        juce::Justification::centred);
        g.setColour(sk.wave);
        g.setFont(valueFont);
        drawVisibleText(g, spec.knob->valueText(spec.knob->getValue()), valueArea(*spec.knob),
                        juce::Justification::centred);
    }
}

void ChannelStrip::paintReduction(juce::Graphics& g) const
{
    const auto& sk = skin();
    const float w = (float) getWidth();
    const float barWidth = w - 80.0f;
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle({ 20.0f, 406.0f, barWidth, 8.0f }, 2.0f);
    // 20 dB of reduction lights the whole bar, and the lit part grows leftward from the bar's
    // right end. On a 180 strip (bar width 100), 5 dB lights 25, from 95 to 120.
    const float lit = juce::jlimit(0.0f, 1.0f, shownReduction / 20.0f) * barWidth;
    if (lit > 0.0f)
    {
        g.setColour(sk.red.withAlpha(0.85f));
        g.fillRoundedRectangle({ w - 60.0f - lit, 406.0f, lit, 8.0f }, 2.0f);
    }
    g.setColour(sk.bandText.withAlpha(0.7f));
    g.setFont(fonts::label(9.5f, false));
    // Reductions above 0.05 dB show as, say, "-5.0 dB"; smaller ones show "GR 0".
    const auto text = shownReduction > 0.05f ? "-" + juce::String(shownReduction, 1) + " dB" : juce::String("GR 0");
    drawVisibleText(g, text, { w - 56.0f, 402.0f, 54.0f, 16.0f }, juce::Justification::centredLeft);
}

void ChannelStrip::paintGrip(juce::Graphics& g) const
{
    const auto& sk = skin();
    const bool has = session.getTape().hasAudio();
    const float w = (float) getWidth();
    // Dimmed while the tape has no audio.
    g.setColour(juce::Colour(0xff3a342b).withAlpha(has ? 1.0f : 0.4f));
    g.fillRoundedRectangle(gripArea().toFloat(), 4.0f);
    const auto ink = sk.cream.withAlpha(has ? 0.85f : 0.3f);
    g.setColour(ink);
    for (float y : { 744.0f, 747.5f, 751.0f })
        g.fillRect(juce::Rectangle<float>(26.0f, y, 10.0f, 1.2f));
    g.setFont(fonts::label(10.0f, true));
    // The text width is kept from going negative on a very narrow strip.
    drawVisibleText(g, "DRAG THE MIX", { 42.0f, 736.0f, std::max(0.0f, w - 60.0f), 24.0f },
                    juce::Justification::centredLeft);
}

// --- Dragging the mix out -----------------------------------------------------------------------

void ChannelStrip::mouseDown(const juce::MouseEvent&)
{
    // Each press may start at most one drag.
    dragStarted = false;
}

void ChannelStrip::mouseDrag(const juce::MouseEvent& e)
{
    // Only the master strip drags, and only once per press.
    if (! isMaster() || dragStarted)
        return;
    const auto press = e.getMouseDownPosition();
    // The press, not the current position, must lie in the grip; the same rows and margins as
    // gripArea.
    const bool inGrip = press.x >= 18 && press.x < getWidth() - 18 && press.y >= 736 && press.y <= 759;
    if (! inGrip || e.getDistanceFromDragStart() < stripDragThreshold)
        return;
    dragStarted = true;
    dragMixOut();
}

void ChannelStrip::dragMixOut()
{
    juce::String error;
    // Whatever renderForDrag returns, together with its error text, goes to dragRenderedFileOut.
    const auto file = session.renderForDrag(-1, error);
    dragRenderedFileOut(session, file, error, *this);
}
} // namespace wendloft::ui
