/*
 * Lays out the simple deck at a fixed design size and runs its three knobs, fade in, volume and
 * fade out, against the Session's edit. Each knob writes a changed copy of the edit back through
 * setEdit. refreshParts reads the edit back into every knob except the one the steps object
 * reports as being turned. Painting is split between a cached static face and the value texts
 * under the knobs, which are repainted only where they change.
 */
#include "ui/deck/SimpleDeck.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
// Knob x centres, in the order fade in, volume, fade out. The value areas and captions are 104 px
// wide and centred on them.
constexpr std::array<int, 3> knobCentres { 905, 1010, 1115 };
const juce::Rectangle<float> keyBand { 34.0f, 652.0f, 1132.0f, 118.0f };

struct SmallKeyPlace
{
    SmallKey* key;
    int x, width;
};
} // namespace

SimpleDeck::SimpleDeck(Session& s) : DeckBase(s, width, height), waveform(s)
{
    addAndMakeVisible(waveform);
    reverseKey.setVisible(false);
    autoRecSwitch.setVisible(false);
    loopSwitch.setVisible(false);
    setUpKnobs();
    resized();
}

SimpleDeck::~SimpleDeck() = default;

juce::Rectangle<int> SimpleDeck::knobValueArea(int index)
{
    return { knobCentres[(size_t) index] - 52, 748, 104, 16 };
}

double SimpleDeck::maxFadeSeconds() const
{
    const auto& edit = session.getEdit();
    const double rate = session.getSampleRate();
    // Fades can run the whole trimmed length, kept between 0.01 s and 30 s. The lower bound keeps
    // the fade knob's inverse from dividing by zero when nothing is trimmed in.
    const double seconds = rate > 0.0 ? (double) (edit.trimOut - edit.trimIn) / rate : 0.0;
    return std::clamp(seconds, 0.01, 30.0);
}

void SimpleDeck::setUpKnobs()
{
    for (auto* knob : knobs)
        addAndMakeVisible(*knob);

    // Maps 0..1 to -40..+24 dB, so p 0.625 is 0 dB.
    volumeKnob.fromProportion = [](double p) { return 64.0 * p - 40.0; };
    volumeKnob.toProportion = [](double value) { return (value + 40.0) / 64.0; };
    volumeKnob.valueText = [](double value) { return volumeText(value); };
    volumeKnob.setTooltip("VOLUME of the take, heard at once - also while it plays. Double-click for 0 dB.");
    volumeKnob.onChange = [this](double value) {
        auto edit = session.getEdit();
        edit.gain = (float) value;
        session.setEdit(edit);
    };
    setUpFadeKnob(fadeInKnob, true);
    setUpFadeKnob(fadeOutKnob, false);
    fadeInKnob.setTooltip("FADE IN length. Or drag the square at the waveform's top left. Double-click for none.");
    fadeOutKnob.setTooltip("FADE OUT length. Or drag the square at the waveform's top right. Double-click for none.");

    for (auto* knob : knobs)
    {
        // Each knob reports the start and end of a drag, so refreshParts can leave the knob being
        // turned alone.
        knob->onGestureStart = [this, knob] { knobGesture(knob, true); };
        knob->onGestureEnd = [this, knob] { knobGesture(knob, false); };
    }
}

void SimpleDeck::setUpFadeKnob(TapeKnob& knob, bool fadeIn)
{
    // A squared law gives fine control over short fades. With a 10 s maximum, p 0.5 is 2.5 s, and
    // the inverse gives sqrt(2.5 / 10) = 0.5. The maximum is read on every call, so the range
    // follows the trim.
    knob.fromProportion = [this](double p) { return maxFadeSeconds() * p * p; };
    knob.toProportion = [this](double value) { return std::sqrt(std::max(value, 0.0) / maxFadeSeconds()); };
    knob.valueText = [](double value) { return fadeText(value); };
    knob.onChange = [this, fadeIn](double value) { changeFade(value, fadeIn); };
}

void SimpleDeck::changeFade(double seconds, bool fadeIn)
{
    auto edit = session.getEdit();
    const auto frames = (int64_t) std::llround(seconds * session.getSampleRate());
    // The other fade's length is kept out of the room, so the fades never overlap. With 480000
    // frames trimmed and a 100000-frame fade out, a fade in asked for at 400000 becomes 380000.
    const int64_t room = edit.trimOut - edit.trimIn - (fadeIn ? edit.fadeOut : edit.fadeIn);
    (fadeIn ? edit.fadeIn : edit.fadeOut) = std::clamp(frames, int64_t { 0 }, std::max(room, int64_t { 0 }));
    session.setEdit(edit);
}

void SimpleDeck::knobGesture(TapeKnob* knob, bool starting)
{
    steps.gesture(knob, starting, clock());
}

juce::String SimpleDeck::fadeText(double seconds)
{
    // Under 5 ms reads OFF. Under 10 s shows two decimals (2.345 gives "2.35 s"), and above that
    // one decimal.
    if (seconds < 0.005)
        return "OFF";
    return juce::String(seconds, seconds < 10.0 ? 2 : 1) + " s";
}

juce::String SimpleDeck::volumeText(double db)
{
    return (db > 0.0 ? "+" : "") + juce::String(db, 1) + " dB";
}

void SimpleDeck::resized()
{
    modeSwitch.setBounds(400, 24, 180, 26);
    colorsKey.setBounds(592, 24, 66, 26);
    grip.setBounds(664, 24, 100, 26);
    batchKey.setBounds(770, 24, 104, 26);
    sourceBox.setBounds(882, 26, 202, 26);
    fullLevelSwitch.setBounds(1092, 26, 85, 26);
    cassette.setBounds(40, 76, 430, 276);
    leftMeter.setBounds(500, 76, 322, 152);
    rightMeter.setBounds(838, 76, 322, 152);
    counter.setBounds(500, 242, 660, 110);
    waveform.setBounds(40, 366, 1120, 236);

    // One row at y 612. Each entry gives the key's x and width.
    const SmallKeyPlace smallKeys[] = { { &cutKey, 40, 56 },       { &keepKey, 100, 56 },    { &normalizeKey, 160, 92 },
                                   { &louderKey, 256, 70 },   { &quieterKey, 330, 74 }, { &undoKey, 410, 56 },
                                   { &redoKey, 470, 56 },     { &zoomOutKey, 536, 64 }, { &zoomInKey, 604, 64 },
                                   { &fitKey, 672, 46 },      { &pitchKey, 740, 96 },   { &albumKey, 842, 62 },
                                   { &cleanUpKey, 910, 84 },  { &timerKey, 1000, 62 },  { &recSetupKey, 1068, 92 } };
    for (const auto& place : smallKeys)
        place.key->setBounds(place.x, 612, place.width, 28);

    placeKeys(48, 678, 66, 5, 86);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds(knobCentres[i] - 38, 674, 76, 76);

    // The cached face is dropped so the next paint redraws it with the new layout.
    faceCache = {};
    repaint();
}

void SimpleDeck::paintStatic(juce::Graphics& g)
{
    paintBody(g);
    const auto box = sourceBox.getBounds().toFloat();
    drawEngraved(g, "RECORD FROM", { box.getX(), 10.0f, box.getWidth(), 14.0f },
                 juce::Justification::centredLeft, fonts::label(10.5f, true));

    drawKeyBand(g, keyBand);

    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawVerticalLine(842, keyBand.getY() + 10.0f, keyBand.getBottom() - 10.0f);

    paintKeyLabels(g);

    g.setColour(skin().bandText);
    g.setFont(fonts::label(11.5f, true));
    const char* captions[] = { "FADE IN", "VOLUME", "FADE OUT" };
    for (size_t i = 0; i < knobs.size(); ++i)
        g.drawText(captions[i], juce::Rectangle<int>(knobCentres[i] - 52, 656, 104, 16),
                   juce::Justification::centred);
}

void SimpleDeck::paintDynamic(juce::Graphics& g)
{
    const juce::String texts[] = { fadeText(fadeInKnob.getValue()), volumeText(volumeKnob.getValue()),
                                   fadeText(fadeOutKnob.getValue()) };
    g.setColour(skin().wave);
    g.setFont(fonts::label(12.0f, true));
    for (int i = 0; i < 3; ++i)
        if (g.clipRegionIntersects(knobValueArea(i)))
            g.drawText(texts[i], knobValueArea(i), juce::Justification::centred);
}

void SimpleDeck::refreshParts(double)
{
    waveform.refresh();
    steps.forgetOldStep(clock());
    const auto edit = session.getEdit();
    const double rate = session.getSampleRate();
    const bool editable = session.canEdit();
    // Fades are held in frames and shown in seconds. An unknown rate shows 0.
    const double modelValues[] = { rate > 0.0 ? (double) edit.fadeIn / rate : 0.0, (double) edit.gain,
                                   rate > 0.0 ? (double) edit.fadeOut / rate : 0.0 };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto* knob = knobs[i];
        const double before = knob->getValue();
        // The knob being turned is not reset from the model, so the model cannot pull it away from
        // the mouse.
        if (knob != steps.activeControl())
            knob->setValue(modelValues[i]);
        knob->setEnabled(editable);
        knob->setAlpha(editable ? 1.0f : 0.55f);
        // The value text is repainted while its knob is being turned, or when the value changed.
        if (knob == steps.activeControl() || ! juce::approximatelyEqual(before, knob->getValue()))
            repaint(knobValueArea((int) i).expanded(2));
    }
}

void SimpleDeck::zoomBy(double factor)
{
    waveform.zoomBy(factor, -1.0);
}

void SimpleDeck::zoomToFit()
{
    waveform.zoomToFit();
}
} // namespace wendloft::ui
