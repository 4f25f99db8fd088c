/*
 * Builds the pitch and slowed + reverb pop-up for one track. Eight knobs each map a 0..1 knob
 * proportion to a value and back, format that value, and write it into the track's TrackMix
 * through change(), which copies the stored mix, edits the copy and hands it back with
 * setTrackMix. Knob gestures go to GestureSteps, timed with the panel's clock. The toggle, the
 * built-in presets and chosen user presets each wrap their write in
 * beginEditGesture/endEditGesture, then call refresh() to pull the stored mix back into the knobs.
 * User presets are read and written through the FxPresets functions on the Session's settings, and
 * each outcome is reported on the Session's status line.
 */
#include "ui/panels/FxPanel.h"

#include "ui/deck/KnobLaws.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/panels/FxPresets.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
// setInputRestrictions stops typing in the name box beyond this many characters.
constexpr int nameLimit = 40;

// Turns a proportion into a whole percentage: 0.85 gives "85 %", 1.0 gives "100 %".
juce::String percentText(double value)
{
    return juce::String(juce::roundToInt(value * 100.0)) + " %";
}

// -12 .. +12 semitones in steps of 0.1, halves away from zero.
double pitchFromProportion(double p)
{
    // Worked example: p = 0.75 gives 24 * 0.75 - 12 = 6.0. p = 0.5021 gives 0.0504, which times 10
    // is 0.504, rounds to 1 and comes back as 0.1.
    const double semitones = std::round((24.0 * p - 12.0) * 10.0) / 10.0;
    // -0.0 compares equal to 0.0, so this one test catches both signed zeros.
    return semitones == 0.0 ? 0.0 : semitones; // no "-0.0"
}

// Positive values get an explicit plus sign, and negatives carry their own minus. One decimal is
// shown: 3 gives "+3.0 st".
juce::String pitchText(double semitones)
{
    return (semitones > 0.0 ? "+" : "") + juce::String(semitones, 1) + " st";
}

// A hall that is on never reads 0 %: from 0.005 up the text is at least 1 %.
juce::String reverbText(double mix)
{
    // Anything under the threshold shows as OFF rather than as a percentage.
    if (mix < 0.005)
        return "OFF";
    return juce::String(std::max(1, juce::roundToInt(mix * 100.0))) + " %";
}

// Thresholds on the 0..1 size: 0.2 reads ROOM, 0.4 reads HALL, and the default 0.7 reads
// CATHEDRAL.
juce::String sizeText(double size)
{
    return size < 0.25 ? "ROOM" : size < 0.6 ? "HALL" : "CATHEDRAL";
}

// Splits 0..1 into rough thirds, so the default 0.5 reads NATURAL.
juce::String dampingText(double damping)
{
    return damping < 0.33 ? "BRIGHT" : damping < 0.66 ? "NATURAL" : "DARK";
}

// Shared by status lines and the MY PRESETS menu: speed 0.85 and reverb 0.3 give "85 % speed, 30 %
// reverb".
juce::String speedAndReverb(float speed, float reverb)
{
    return percentText(speed) + " speed, " + percentText(reverb) + " reverb";
}

juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}

// The mapping for knobs whose value already is their 0..1 proportion.
double identity(double v)
{
    return v;
}
} // namespace

// Rows follow Preset's field order. Width is not in a row, so a built-in preset leaves the track's
// width as it was. OFF's reverb of 0 is what applyPreset reads as the full-speed case. The
// tooltips in setUpTooltips repeat these numbers, so a changed row needs its tooltip changed too.
const std::array<FxPanel::Preset, 4> FxPanel::builtInPresets { {
    { "OFF", 1.0f, 0.0f, 0.7f, 3.5f, 30.0f, 0.5f },
    { "SUBTLE", 0.92f, 0.2f, 0.65f, 2.6f, 25.0f, 0.55f },
    { "CLASSIC", 0.85f, 0.3f, 0.8f, 3.8f, 35.0f, 0.5f },
    { "HEAVY", 0.78f, 0.42f, 0.95f, 5.5f, 45.0f, 0.4f },
} };

// The panel is sized to the design size before it moves into the call-out box, which takes
// ownership of it from here.
juce::CallOutBox& FxPanel::show(Session& session, int track, juce::Component& anchor)
{
    auto panel = std::make_unique<FxPanel>(session, track);
    panel->setSize(designWidth, designHeight);
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), anchor.getScreenBounds(), nullptr);
    box.setDismissalMouseClicksAreAlwaysConsumed(true);
    return box;
}

int FxPanel::trackFor(const Session& session)
{
    return session.getView() == Session::View::advanced ? session.getSelectedTrack() : 0;
}

// Each knob gets its mappings, default and writer first. specs then lists them for paint.
// refresh() runs last, so the knobs show the track's stored mix rather than the defaults that
// setUpKnob set.
FxPanel::FxPanel(Session& s, int trackIndex) : session(s), track(trackIndex)
{
    // (v + 12) / 24 undoes pitchFromProportion apart from its 0.1 rounding: +6 maps back to 0.75.
    setUpKnob(pitchKnob, pitchFromProportion, [](double v) { return (v + 12.0) / 24.0; }, 0.0, pitchText,
              [](TrackMix& m, double v) { m.pitch = (float) v; });
    // Speed covers only 0.5..1.0 on the knob: p = 0.7 gives 0.85, and (0.85 - 0.5) * 2 maps it
    // back to 0.7.
    setUpKnob(speedKnob, [](double p) { return 0.5 + 0.5 * p; }, [](double v) { return (v - 0.5) * 2.0; }, 1.0,
              percentText, [](TrackMix& m, double v) { m.speed = (float) v; });
    setUpKnob(reverbKnob, identity, identity, 0.0,
              reverbText, [](TrackMix& m, double v) { m.reverb.mix = (float) v; });
    setUpKnob(sizeKnob, identity, identity, 0.7, sizeText, [](TrackMix& m, double v) { m.reverb.size = (float) v; });
    // Decay runs from 0.4 s to 12 s through logScale and logInverse, and shows one decimal. The
    // default is 3.5 s.
    setUpKnob(decayKnob, logScale(0.4, 12.0), logInverse(0.4, 12.0), 3.5,
              [](double v) { return juce::String(v, 1) + " s"; },
              [](TrackMix& m, double v) { m.reverb.decay = (float) v; });
    // Pre-delay is quadratic over 0..150 ms, which gives fine steps at the short end: p = 0.5
    // gives 37.5 ms. The inverse clamps to 0..150 before the square root, so a stored value out of
    // range still lands on the knob. The default of 30 ms sits at about 0.447.
    setUpKnob(preDelayKnob, [](double p) { return 150.0 * p * p; },
              [](double v) { return v < 0.0 ? 0.0 : std::sqrt(std::min(v, 150.0) / 150.0); }, 30.0,
              [](double v) { return juce::String(juce::roundToInt(v)) + " ms"; },
              [](TrackMix& m, double v) { m.reverb.preDelay = (float) v; });
    setUpKnob(dampingKnob, identity, identity, 0.5, dampingText,
              [](TrackMix& m, double v) { m.reverb.damping = (float) v; });
    // Widths under 0.05 read MONO; anything wider shows as a percentage.
    setUpKnob(widthKnob, identity, identity, 1.0,
              [](double v) { return v < 0.05 ? juce::String("MONO") : percentText(v); },
              [](TrackMix& m, double v) { m.reverb.width = (float) v; });
    // Pairs each knob with its caption; paint walks this list to draw the caption above each knob
    // and the value below it.
    specs = { { &pitchKnob, "PITCH" },  { &speedKnob, "SPEED" },         { &reverbKnob, "REVERB" },
              { &sizeKnob, "SIZE" },    { &decayKnob, "DECAY" },         { &preDelayKnob, "PRE-DELAY" },
              { &dampingKnob, "DAMPING" }, { &widthKnob, "WIDTH" } };

    addAndMakeVisible(keepTiming);
    keepTiming.onClick = [this] { keepTimingClicked(); };
    setUpKeys();
    setUpNameBox();
    setUpTooltips();
    setSize(designWidth, designHeight);
    refresh();
}

FxPanel::~FxPanel() = default;

// Both gesture callbacks pass the knob's address as its identity for GestureSteps. setValue runs
// before onChange is assigned, so setting the default cannot write to the tape.
void FxPanel::setUpKnob(TapeKnob& knob, std::function<double(double)> fromProportion,
                        std::function<double(double)> toProportion, double defaultValue,
                        std::function<juce::String(double)> valueText, std::function<void(TrackMix&, double)> apply)
{
    addAndMakeVisible(knob);
    knob.fromProportion = std::move(fromProportion);
    knob.toProportion = std::move(toProportion);
    knob.valueText = std::move(valueText);
    knob.defaultValue = defaultValue;
    knob.setValue(defaultValue);
    knob.onGestureStart = [this, &knob] { gesture(&knob, true); };
    knob.onGestureEnd = [this, &knob] { gesture(&knob, false); };
    // apply is moved into the callback. The inner lambda captures v by reference, and change()
    // runs that lambda before returning. The repaint redraws the value text, which paint draws
    // rather than the knob.
    knob.onChange = [this, apply = std::move(apply)](double v) {
        change([&](TrackMix& mix) { apply(mix, v); });
        repaint();
    };
}

void FxPanel::setUpKeys()
{
    // Key i applies builtInPresets[i], so the labels in presetKeys must stay in the table's order.
    // i is captured by value.
    for (size_t i = 0; i < presetKeys.size(); ++i)
    {
        addAndMakeVisible(presetKeys[i]);
        presetKeys[i].onClick = [this, i] { applyPreset(builtInPresets[i]); };
    }
    addAndMakeVisible(myPresetsKey);
    myPresetsKey.onClick = [this] { showMyPresets(); };
    addAndMakeVisible(saveKey);
    saveKey.onClick = [this] { saveMyPreset(); };
}

void FxPanel::setUpNameBox()
{
    const auto& colours = skin();
    addAndMakeVisible(nameBox);
    nameBox.setFont(fonts::label(13.0f, false));
    nameBox.setTextToShowWhenEmpty("Name this sound", colours.bandText.withAlpha(0.4f));
    nameBox.setInputRestrictions(nameLimit);
    nameBox.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff0e0d0c));
    nameBox.setColour(juce::TextEditor::textColourId, colours.vfd);
    nameBox.setColour(juce::TextEditor::outlineColourId, colours.wave.withAlpha(0.35f));
    nameBox.setColour(juce::TextEditor::focusedOutlineColourId, colours.wave);
    // Return in the name box saves, the same as the SAVE key.
    nameBox.onReturnKey = [this] { saveMyPreset(); };
}

void FxPanel::setUpTooltips()
{
    pitchKnob.setTooltip("Pitch in semitones, -12 to +12. Double-click: original pitch. Keep timing preserves clip "
                         "length; untick for tape-style pitch and speed together.");
    keepTiming.setTooltip("Change pitch without changing playback speed or clip length. Untick for tape-style pitch "
                          "and speed together.");
    speedKnob.setTooltip("How fast the take plays: 85 % is the classic slowed sound. The pitch drops with it, as on "
                         "tape. Double-click: 100 %.");
    reverbKnob.setTooltip("How much of the sound is hall. 20-40 % is the usual range. Double-click: off.");
    sizeKnob.setTooltip("The size of the hall");
    decayKnob.setTooltip("How long the hall rings on");
    preDelayKnob.setTooltip("The gap before the hall answers - more keeps the words clear");
    dampingKnob.setTooltip("How quickly the highs die away in the tail - darker is warmer");
    widthKnob.setTooltip("How wide the hall spreads, mono to full stereo");
    presetKeys[0].setTooltip("Full speed, no reverb");
    presetKeys[1].setTooltip("92 % speed, 20 % reverb");
    presetKeys[2].setTooltip("85 % speed, 30 % reverb - the usual slowed + reverb edit");
    presetKeys[3].setTooltip("78 % speed, 42 % reverb, a bigger hall");
    myPresetsKey.setTooltip("Your own presets: choose one, or delete one");
    saveKey.setTooltip("Keeps these settings under the name in the box, for any take (the same name replaces it)");
}

bool FxPanel::trackExists() const
{
    // The index is fixed at construction, so it is compared with the tape's current track count on
    // every call.
    return track >= 0 && track < (int) session.getTape().tracks.size();
}

TrackMix FxPanel::currentMix() const
{
    // A track that is gone gives a default TrackMix instead of an out-of-range read.
    return trackExists() ? session.getTape().tracks[(size_t) track].mix : TrackMix {};
}

void FxPanel::refresh()
{
    // The knobs are loaded only while the track exists; otherwise they keep what they show.
    if (trackExists())
    {
        const TrackMix mix = currentMix();
        pitchKnob.setValue(mix.pitch);
        // dontSendNotification keeps this refresh from firing keepTimingClicked and writing an
        // edit.
        keepTiming.setToggleState(mix.pitchKeepTempo, juce::dontSendNotification);
        speedKnob.setValue(mix.speed);
        reverbKnob.setValue(mix.reverb.mix);
        sizeKnob.setValue(mix.reverb.size);
        decayKnob.setValue(mix.reverb.decay);
        preDelayKnob.setValue(mix.reverb.preDelay);
        dampingKnob.setValue(mix.reverb.damping);
        widthKnob.setValue(mix.reverb.width);
    }
    repaint();
}

void FxPanel::gesture(void* knob, bool starting)
{
    // The clock's milliseconds let GestureSteps decide whether this gesture joins the last step on
    // the same knob.
    steps.gesture(knob, starting, clock());
}

// A read-modify-write on the whole mix: fields that fn leaves alone are stored back unchanged.
// Nothing happens for a track that is gone.
void FxPanel::change(const std::function<void(TrackMix&)>& fn)
{
    if (! trackExists())
        return;
    TrackMix mix = currentMix();
    fn(mix);
    session.setTrackMix(track, mix);
}

// The toggle write is bracketed by begin/endEditGesture itself, since it does not go through
// GestureSteps as the knob gestures do.
void FxPanel::keepTimingClicked()
{
    const bool keep = keepTiming.getToggleState();
    session.beginEditGesture();
    change([keep](TrackMix& mix) { mix.pitchKeepTempo = keep; });
    session.endEditGesture();
}

// Pitch returns to 0 with keep timing on, and the six fields of the row are written. refresh()
// follows endEditGesture so the knobs jump to the new values. For CLASSIC the status reads
// "classic: 85 % speed, 30 % reverb. SAVE writes it this way."
void FxPanel::applyPreset(const Preset& preset)
{
    session.beginEditGesture();
    change([&preset](TrackMix& mix) {
        mix.pitch = 0.0f;
        mix.pitchKeepTempo = true;
        mix.speed = preset.speed;
        mix.reverb.mix = preset.reverb;
        mix.reverb.size = preset.size;
        mix.reverb.decay = preset.decay;
        mix.reverb.preDelay = preset.preDelay;
        mix.reverb.damping = preset.damping;
    });
    session.endEditGesture();
    refresh();
    if (preset.reverb <= 0.0f)
        session.setStatus("Back to full speed, no reverb.", false);
    else
        session.setStatus(juce::String(preset.name).toLowerCase() + ": " + speedAndReverb(preset.speed, preset.reverb)
                              + ". SAVE writes it this way.",
                          false);
}

// It is static, so a menu can be built from any list. With 3 presets, applying uses ids 1..3 and
// deleting uses 4..6 (deleteId(0, 3) = 4). A preset is ticked when matches() holds for the mix, so
// several presets with the same values can be ticked at once.
juce::PopupMenu FxPanel::presetsMenu(const std::vector<FxPreset>& presets, const TrackMix& mix)
{
    juce::PopupMenu menu;
    if (presets.empty())
    {
        // The item is disabled, so it cannot be chosen.
        menu.addItem(noPresetsId, "None yet: set the knobs, type a name, press SAVE", false);
        return menu;
    }
    const int count = (int) presets.size();
    juce::PopupMenu deletions;
    for (int i = 0; i < count; ++i)
    {
        const auto& preset = presets[(size_t) i];
        menu.addItem(applyId(i), preset.name + "   (" + speedAndReverb(preset.speed, preset.reverb.mix) + ")", true,
                     preset.matches(mix));
        deletions.addItem(deleteId(i, count), preset.name);
    }
    menu.addSeparator();
    menu.addSubMenu("Delete", deletions);
    return menu;
}

// Warns when the stored text is present but unreadable. loadFxPresets gives an empty list for that
// same text, and SAVE then writes a new list over it.
std::vector<FxPreset> FxPanel::presetsToShow()
{
    auto& settings = session.getSettings();
    // Another window may have stored or deleted presets since.
    settings.takeInOtherWindowsChanges();
    if (fxPresetsDamaged(settings))
        session.setStatus("Your presets in the settings file cannot be read, so none are listed. SAVE starts a new "
                          "list.",
                          false);
    return loadFxPresets(settings);
}

void FxPanel::showMyPresets()
{
    auto presets = presetsToShow();
    auto menu = presetsMenu(presets, currentMix());
    // If the panel closes while the menu is open, the SafePointer becomes null and the callback
    // does nothing.
    juce::Component::SafePointer<FxPanel> panel(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&myPresetsKey),
                       [panel, presets = std::move(presets)](int result) {
                           if (panel != nullptr)
                               panel->presetChosen(result, presets);
                       });
}

void FxPanel::presetChosen(int result, const std::vector<FxPreset>& shown)
{
    const int count = (int) shown.size();
    // A dismissed menu gives 0, and for an empty list noPresetsId (1000) exceeds 2 * 0; both
    // return here. With 3 shown, result 5 deletes shown[1] and result 2 applies shown[1].
    if (result <= 0 || result > 2 * count)
        return;
    if (result > count)
    {
        // Deletion goes by name, ignoring case, in the list as it is stored now.
        const auto& name = shown[(size_t) (result - count - 1)].name;
        deleteFxPreset(session.getSettings(), name);
        session.setStatus("Deleted the preset " + quoted(name) + ".", false);
        return;
    }
    const auto& preset = shown[(size_t) (result - 1)];
    session.beginEditGesture();
    // appliedTo writes every pitch, speed and reverb field, width included, unlike a built-in
    // preset.
    change([&preset](TrackMix& mix) { mix = preset.appliedTo(mix); });
    session.endEditGesture();
    // Putting the name in the box means a SAVE right after writes over this same preset.
    nameBox.setText(preset.name, false);
    refresh();
    session.setStatus(preset.name + ": " + speedAndReverb(preset.speed, preset.reverb.mix) + ". SAVE writes it this way.",
                      false);
}

void FxPanel::saveMyPreset()
{
    if (! trackExists())
        return;
    // A name that is empty after trimming focuses the box and asks for one instead of saving.
    const juce::String name = nameBox.getText().trim();
    if (name.isEmpty())
    {
        nameBox.grabKeyboardFocus();
        session.setStatus("Type a name for this sound in the box, then press SAVE.", false);
        return;
    }
    auto& settings = session.getSettings();
    // Other windows' writes are taken in first, so replacing is judged against the latest stored
    // list.
    settings.takeInOtherWindowsChanges();
    const auto stored = loadFxPresets(settings);
    // This uses the same case-insensitive test as saveFxPreset, so "Classic" is reported as saving
    // over a stored "CLASSIC".
    const bool replacing = std::any_of(stored.begin(), stored.end(),
                                       [&name](const FxPreset& p) { return p.name.equalsIgnoreCase(name); });
    saveFxPreset(settings, FxPreset::of(name, currentMix()));
    // A preset that could not be written stays under MY PRESETS until Wendloft quits: the
    // status says why, where a success would hide it.
    if (settings.getWriteProblem().isNotEmpty())
    {
        session.setStatus(settings.getWriteProblem(), true);
        return;
    }
    session.setStatus(juce::String(replacing ? "Saved over the preset " : "Saved the preset ") + quoted(name)
                          + ". It is under MY PRESETS, for any take.",
                      false);
}

juce::Rectangle<float> FxPanel::valueArea(const TapeKnob& knob) const
{
    // A strip 13 px tall under the knob, 24 px wider on each side, so long texts such as CATHEDRAL
    // fit.
    return { (float) knob.getX() - 24.0f, (float) knob.getBottom(), (float) knob.getWidth() + 48.0f, 13.0f };
}

juce::String FxPanel::title() const
{
    juce::String text = "PITCH / SLOWED + REVERB";
    if (session.getView() == Session::View::advanced)
        text << "  -  " << (trackExists() ? session.getTape().tracks[(size_t) track].name : juce::String());
    return text;
}

void FxPanel::resized()
{
    // Fixed coordinates for the 420 x 372 design size. The keys step 98 px from 16, giving x = 16,
    // 114, 212 and 310.
    for (size_t i = 0; i < presetKeys.size(); ++i)
        presetKeys[i].setBounds(16 + 98 * (int) i, 44, 92, 26);
    speedKnob.setBounds(40, 104, 72, 72);
    reverbKnob.setBounds(40, 216, 72, 72);
    sizeKnob.setBounds(169, 108, 54, 54);
    decayKnob.setBounds(255, 108, 54, 54);
    preDelayKnob.setBounds(341, 108, 54, 54);
    dampingKnob.setBounds(169, 208, 54, 54);
    widthKnob.setBounds(255, 208, 54, 54);
    pitchKnob.setBounds(341, 208, 54, 54);
    keepTiming.setBounds(310, 280, 102, 22);
    myPresetsKey.setBounds(16, 310, 112, 26);
    nameBox.setBounds(136, 310, 170, 26);
    saveKey.setBounds(314, 310, 90, 26);
}

void FxPanel::paint(juce::Graphics& g)
{
    const auto& colours = skin();
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill(juce::ColourGradient(colours.bandLight, 0.0f, 0.0f, colours.band, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle(bounds, 8.0f);
    g.setColour(colours.wave.withAlpha(0.4f));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 8.0f, 1.0f);

    g.setColour(colours.wave);
    g.setFont(fonts::label(14.0f, true));
    g.drawText(title(), juce::Rectangle<int>(16, 12, getWidth() - 32, 20), juce::Justification::centredLeft, true);

    g.setColour(colours.wave.withAlpha(0.25f));
    // Two rules at y 90 flank the THE HALL caption, which is drawn between them at x 250..310.
    g.drawHorizontalLine(90, 160.0f, 250.0f);
    g.drawHorizontalLine(90, 310.0f, 400.0f);
    g.setColour(colours.bandText.withAlpha(0.5f));
    g.setFont(fonts::label(9.5f, false));
    g.drawText("THE HALL", juce::Rectangle<int>(250, 84, 60, 12), juce::Justification::centred, false);

    for (const auto& spec : specs)
    {
        const auto& knob = *spec.knob;
        g.setColour(colours.bandText.withAlpha(0.85f));
        g.setFont(fonts::label(9.5f, true));
        g.drawText(spec.caption, juce::Rectangle<int>(knob.getX() - 24, knob.getY() - 13, knob.getWidth() + 48, 12),
                   juce::Justification::centred, false);
        g.setColour(colours.wave);
        g.setFont(fonts::label(10.5f, false));
        // Value texts come from each knob's valueText and are drawn here, which is why a knob
        // change repaints the whole panel.
        g.drawText(knob.valueText(knob.getValue()), valueArea(knob), juce::Justification::centred, false);
    }

    g.setColour(colours.bandText.withAlpha(0.45f));
    g.setFont(fonts::label(9.0f, false));
    g.drawText("Heard at once. The take grows longer as it slows, and rings on for the hall's tail. SAVE writes it "
               "this way.",
               juce::Rectangle<int>(16, getHeight() - 20, getWidth() - 32, 14), juce::Justification::centredLeft, true);
}
} // namespace wendloft::ui
